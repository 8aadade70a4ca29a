// Inside platform/interrupcao: where the generation is, as the interruption's
// handler and the writer's Adiamento see it. The same on both platforms
// (platform/interrupcao.cpp); each half only installs and removes its handler
// (a signal handler, a console control handler) and says how to wait.
// Lock-free atomics only: a POSIX signal handler may call Interrompe, on any
// thread, also while the generating thread is inside an Adiamento.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace ximbra::plataforma {

// A Guarda's message after the name DefineAutor gave (platform/interrupcao.cpp).
std::string ComAutor(const std::string& mensagem);

// The steps of the phase (the phase itself is in platform/interrupcao.cpp).
class Fase final {
 public:
  // Waits a moment. Each platform's own; async-signal-safe on POSIX.
  static void Espera();

  // For the handler. True: it is the one interruption and undoes what there is.
  // False: the new content is in place and there is nothing to undo. Waits
  // while a step that must not be cut runs, and forever while another handler
  // is ending the program.
  static bool Interrompe();

  // For an Adiamento's start: a step that must not be cut runs. Returns the
  // phase to give back at its end; waits forever when a handler is ending the
  // program.
  static int Adia();

  // For an Adiamento's end: the phase before it, or the new content in place.
  static void Retoma(int antes, bool feito);

  // For a Limite whose time ran out, on its own thread: does what the
  // handler does (Interrompe first) and ends the program with `status` after
  // `mensagem` (the author's name in front already), from the start of a
  // blanked line on a terminal. Returns only when the new content is in place.
  // Each platform's own.
  static void EncerraPorLimite(const std::string& mensagem, int status);

  // A thread for a Limite that takes none of the signals (POSIX), so that each
  // reaches the thread it interrupts.
  static std::thread FioSemSinais(std::function<void()> corpo);

  // For a Guarda's start: an interruption undoes what there is, unless one is
  // ending the program already (waits forever then). A Guarda's end leaves the
  // phase as it is: a Limite that runs out after the new content was put in
  // place still sees it there.
  static void Comeca();

  // For a Guarda's end where the handler runs on a thread of its own
  // (Windows), and for an AoInterromper's end (a Limite runs out on a thread
  // of its own): waits forever while a handler is ending the program, so that
  // the generation's failure (its statement killed by that handler) never
  // speaks or exits before it, and the action it runs stays in place.
  static void EsperaOFimDeUmaInterrupcao();
};

}  // namespace ximbra::plataforma
