// What SIGINT, SIGTERM and SIGHUP (Ctrl-C, a scheduler stopping a job, the
// terminal closed) do while a generation runs, and the file writer's part in
// it. The generation's phase is shared (platform/interrupcao.cpp); the handler is
// each platform's own: platform/posix/interrupcao.cpp, and
// platform/windows/interrupcao.cpp, where a console's Ctrl-C, Ctrl-Break and
// close stand for the three signals and the program ends with
// STATUS_CONTROL_C_EXIT (0xC000013A) as Ctrl-C ends a Windows program.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ximbra::plataforma {

// While it lives, each of those signals that the program's parent did not set
// to be ignored ends the program this way: the temporary file the writer
// registered (if any) is removed, the message is written to standard error
// (from the start of a blanked line when that is a terminal), and the
// program ends as that signal ends it: its parent sees the signal, a shell
// shows status 128 + its number. A signal that comes while the writer runs a
// step that must not be cut waits for the step to end (Adiamento). When it is
// gone, the signals have the effect they had before. One at a time.
class Guarda final {
 public:
  // The message goes out after the program's name when DefineAutor gave one.
  explicit Guarda(const std::string& mensagem);
  ~Guarda();
  Guarda(const Guarda&) = delete;
  Guarda& operator=(const Guarda&) = delete;
};

// What a command-line program puts before the message of every Guarda made
// after the call, its name ("ximbra-cli: "), so that a log or a scheduler's
// mail says who spoke. Nothing until it is called.
void DefineAutor(const std::string& autor);

// For what an interruption would leave running elsewhere (the statement a
// generation waits for on a server): while it lives, an interruption that a
// Guarda handles runs `acao` first, on a thread of its own (never inside a
// signal handler), and waits for it for at most `limiteMs` milliseconds
// before it goes on as the Guarda says; the program ends all the same. What
// `acao` throws is dropped: the program is ending, with its message. One at a
// time.
class AoInterromper final {
 public:
  AoInterromper(std::function<void()> acao, int limiteMs);
  ~AoInterromper();
  AoInterromper(const AoInterromper&) = delete;
  AoInterromper& operator=(const AoInterromper&) = delete;

  struct Estado;

 private:
  std::unique_ptr<Estado> estado_;
};

// A bound on a run's time (a schedule's run that waits on a locked table
// would wait for ever): while it lives, once `segundos` have passed since it
// was made, the program ends as an interruption ends it (the temporary file
// and the lock's file removed, the AoInterromper action run first), with the
// message after the program's name on standard error (from the start of a
// blanked line when that is a terminal) and exit status `status`, from a
// thread of its own. When the new content is already in place by then,
// nothing is done and the run goes on to its end. Its end waits for that
// thread when time has run out. One at a time.
class Limite final {
 public:
  Limite(int segundos, const std::string& mensagem, int status);
  ~Limite();
  Limite(const Limite&) = delete;
  Limite& operator=(const Limite&) = delete;

  struct Estado;

 private:
  std::unique_ptr<Estado> estado_;
};

// For a program that keeps a line of its own on the terminal (a progress
// line): while it lives, each of those signals that the parent did not set to
// be ignored first blanks that line, when standard error is a terminal, and
// then has the effect it had before (by default the end of the program, as
// that signal ends it). A Guarda made while it lives takes the signals over
// for the generation (its message starts on a blanked line too) and gives
// them back. One at a time.
class LinhaLimpa final {
 public:
  LinhaLimpa();
  ~LinhaLimpa();
  LinhaLimpa(const LinhaLimpa&) = delete;
  LinhaLimpa& operator=(const LinhaLimpa&) = delete;
};

// The writer's side. Registra names the temporary file that an interruption
// removes (the path is copied); Esquece says it is gone or in its place. Both
// belong inside an Adiamento together with the step that creates or removes
// the file, so that no signal falls between the two.
void Registra(const std::string& temporario);
void Esquece();

// The lock's file of a target that is not there yet (.<name>.trava), which
// its holder removes when it lets go: RegistraTrava names it once the lock
// is held, EsqueceTrava once the name is gone, each inside an Adiamento with
// that step. An interruption removes it too, also after the new content is
// in place (the target then has its own lock).
void RegistraTrava(const std::string& trava);
void EsqueceTrava();

// Holds the signals back for a step that must not be cut: creating or
// removing the temporary file, the rename that puts it in the target's place,
// or copying it over the target.
// Feito() says the step put the new content in place: a signal held back is
// then no interruption of anything, and only ends the program.
class Adiamento final {
 public:
  Adiamento();
  ~Adiamento();
  Adiamento(const Adiamento&) = delete;
  Adiamento& operator=(const Adiamento&) = delete;

  void Feito() { feito_ = true; }

 private:
  bool feito_ = false;
  int faseAntes_ = 0;
  alignas(8) unsigned char antes_[128];  // the thread's signal mask before
};

}  // namespace ximbra::plataforma
