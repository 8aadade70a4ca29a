// The harness's POSIX half (testing/banco.cpp holds the shared part): the
// server script run as a child, children as other users, temporary folders.
#include "testing/suporte.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "testing/suporte_interno.h"

namespace ximbra::teste {

namespace {

// Turns the current errno into the exception's text, such as "fork: " and the system's message. It
// never returns, so callers go on to use the pid or descriptor without a further check.
[[noreturn]] void FalhaSistema(const std::string& oque) {
  throw std::runtime_error(oque + ": " + std::strerror(errno));
}

// Reads everything from both descriptors until both are at end of file.
void LeAteOFim(int saida, std::string& textoSaida, int erro, std::string& textoErro) {
  // Both pipes are watched at once: reading one to its end first would leave a child that fills
  // the other blocked, and neither process would move.
  pollfd fds[2] = {{saida, POLLIN, 0}, {erro, POLLIN, 0}};
  std::string* destinos[2] = {&textoSaida, &textoErro};
  int abertos = 2;
  while (abertos > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      FalhaSistema("poll");
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a write end that was closed may show as POLLHUP alone,
      // and the read below then gives the 0 that marks the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char bloco[4096];
      const ssize_t lidos = read(fds[i].fd, bloco, sizeof bloco);
      if (lidos < 0 && errno == EINTR) continue;
      if (lidos <= 0) {
        // poll skips a negative descriptor, so the entry stays in place and i still matches
        // destinos. A read error ends the stream just as end of file does.
        fds[i].fd = -1;
        --abertos;
      } else {
        destinos[i]->append(bloco, static_cast<std::size_t>(lidos));
      }
    }
  }
}

// Goes on after a partial write: if 4 of 10 bytes are taken, the other 6 are sent next. An error
// other than EINTR ends it silently, since its callers are children about to exit.
void EscreveTudo(int fd, std::string_view texto) {
  while (!texto.empty()) {
    const ssize_t escritos = write(fd, texto.data(), texto.size());
    if (escritos < 0) {
      if (errno == EINTR) continue;
      return;
    }
    texto.remove_prefix(static_cast<std::size_t>(escritos));
  }
}

}  // namespace

const char* const kConexaoRecusada = "111";

// An error ends the loop as end of file does, and what was read so far is returned. Roda() depends
// on that when it reads a terminal.
std::string LeTudo(int fd) {
  std::string texto;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    texto.append(buf, static_cast<std::size_t>(n));
  return texto;
}

Terminal::Terminal() {
  mestre = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The other side of the pair can be opened by name only after grantpt and unlockpt.
  if (mestre < 0 || ::grantpt(mestre) != 0 || ::unlockpt(mestre) != 0)
    throw std::runtime_error("posix_openpt");
  nome = ::ptsname(mestre);
}

Terminal::~Terminal() { ::close(mestre); }

// Status 127 means that execv failed and 126 that the child could not open the terminal, unless
// the program itself ends with those codes.
Saida Roda(const std::string& programa, std::vector<std::string> args,
           std::vector<std::string> ambiente, const std::string& entrada,
           const Terminal* terminal) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (terminal) {
      const int fd = ::open(terminal->nome.c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 2);
      ::close(fd);
    } else {
      ::dup2(err[1], 2);
    }
    // The child must drop its copy of in[1] above all: with a write end of its own still open, it
    // would never see the end of its standard input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    // putenv keeps the pointer instead of copying, which is fine here because the strings last
    // until execv. Only the child's environment changes.
    for (auto& a : ambiente) ::putenv(a.data());
    std::vector<char*> argv{const_cast<char*>(programa.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(programa.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // With an empty entrada nothing is written, and the close that follows gives the program end of
  // file at once.
  if (!entrada.empty()) (void)!::write(in[1], entrada.data(), entrada.size());
  ::close(in[1]);
  Saida s;
  // Standard error is drained on a second thread so that a program that fills one pipe cannot
  // stall while the other is read. With a terminal nobody writes to this pipe, and s.err is
  // replaced further down.
  std::thread leErr([&] { s.err = LeTudo(err[0]); });
  s.out = LeTudo(out[0]);
  leErr.join();
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // What the program wrote to the terminal waits there (a few hundred bytes);
  // once the program is gone, reading it ends with an error.
  if (terminal) s.err = LeTudo(terminal->mestre);
  // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

// Throws on every call, so no object of this class ever exists on POSIX.
ArquivoPreso::ArquivoPreso(const std::string& caminho) : alca_(nullptr) {
  throw std::runtime_error("holding " + caminho + " against every reader is a Windows facility");
}

ArquivoPreso::~ArquivoPreso() = default;

void DefineFusoHorario(const std::string& regra) {
  ::setenv("TZ", regra.c_str(), 1);
  ::tzset();
}

std::string SoqueteDoServidor(const std::string& dir) { return dir + "/sock"; }

unsigned long IdDoProcesso() { return static_cast<unsigned long>(getpid()); }

void RodaScriptServidor(const std::string& acao, const std::string& dir) {
  // Sends out what the tests have printed before the script adds its own lines to the same
  // standard output.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t filho = fork();
  if (filho < 0) FalhaSistema("fork");
  if (filho == 0) {
    execl(XIMBRA_SCRIPT_SERVIDOR, XIMBRA_SCRIPT_SERVIDOR, acao.c_str(), dir.c_str(),
          static_cast<char*>(nullptr));
    std::perror("exec " XIMBRA_SCRIPT_SERVIDOR);
    _exit(127);
  }
  int status = 0;
  while (waitpid(filho, &status, 0) < 0) {
    if (errno != EINTR) FalhaSistema("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The number shown is the raw wait status, not the exit code: on Linux an exit code of 1
    // appears as 256.
    throw std::runtime_error("scripts/servidor " + acao + " " + dir + " failed (status " +
                             std::to_string(status) + ")");
  }
}

namespace {

// Who a child becomes; nothing for a child that keeps the parent's user.
struct Identidade {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> grupos;  // supplementary
  std::string nome;
};

// Forks the child that becomes `quem` and runs corpo; gives its pid and the
// read ends of its standard output and of the exception's text.
struct Iniciado {
  // Whoever holds this owns the child and both descriptors, and must hand it to EsperaIniciado()
  // exactly once, which closes them and reaps the pid.
  pid_t pid;
  int saida, erro;
};

Iniciado IniciaComo(const std::optional<Identidade>& quem, const std::function<int()>& corpo) {
  int saida[2];
  int erro[2];
  // Close-on-exec keeps these ends out of programs started meanwhile; a stray copy of a write end
  // would hold back the end of file that LeAteOFim() waits for.
  if (pipe2(saida, O_CLOEXEC) != 0) FalhaSistema("pipe");
  if (pipe2(erro, O_CLOEXEC) != 0) {
    close(saida[0]);
    close(saida[1]);
    FalhaSistema("pipe");
  }
  // The child inherits unwritten buffers and flushes them before it ends, so text left here would
  // turn up in the captured output as well as in the parent's.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t filho = fork();
  if (filho < 0) {
    for (int fd : {saida[0], saida[1], erro[0], erro[1]}) close(fd);
    FalhaSistema("fork");
  }
  if (filho == 0) {
    close(saida[0]);
    close(erro[0]);
    // The copy made by dup2 has no close-on-exec flag, so programs that corpo starts write into
    // the same pipe.
    if (dup2(saida[1], STDOUT_FILENO) < 0) _exit(255);
    close(saida[1]);
    int status = 255;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. An empty grupos clears the supplementary ones.
    if (quem && (setgroups(quem->grupos.size(), quem->grupos.data()) != 0 ||
                 setgid(quem->gid) != 0 || setuid(quem->uid) != 0)) {
      EscreveTudo(erro[1], "cannot become " + quem->nome + ": " + std::strerror(errno));
      _exit(255);
    }
    // No exception may leave this block: it would unwind into the child's copy of the test's
    // stack, and the test would go on in two processes.
    try {
      // Only the low 8 bits are kept, so 256 becomes 0 and -1 becomes 255.
      status = corpo() & 0xff;
    } catch (const std::exception& e) {
      EscreveTudo(erro[1], e.what());
      status = 255;
    } catch (...) {
      EscreveTudo(erro[1], "an exception that is not a std::exception");
      status = 255;
    }
    // _exit flushes nothing, so what corpo left in the buffers would be lost without this.
    std::cout.flush();
    std::fflush(nullptr);
    _exit(status);
  }
  // While the parent held a write end, its own reads would never reach end of file.
  close(saida[1]);
  close(erro[1]);
  return {filho, saida[0], erro[0]};
}

ResultadoFilho EsperaIniciado(const Iniciado& filho) {
  ResultadoFilho resultado;
  try {
    // Reading comes before waiting: a child with more output than a pipe holds ends only if
    // someone empties it.
    LeAteOFim(filho.saida, resultado.saida, filho.erro, resultado.excecao);
  } catch (...) {
    // The read ends are closed before the wait, so a child blocked on a full pipe fails its write
    // instead of hanging both processes.
    close(filho.saida);
    close(filho.erro);
    waitpid(filho.pid, nullptr, 0);
    throw;
  }
  close(filho.saida);
  close(filho.erro);
  int status = 0;
  while (waitpid(filho.pid, &status, 0) < 0) {
    if (errno != EINTR) FalhaSistema("waitpid");
  }
  resultado.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return resultado;
}

ResultadoFilho RodaComo(const std::optional<Identidade>& quem, const std::function<int()>& corpo) {
  return EsperaIniciado(IniciaComo(quem, corpo));
}

// Runs the command and gives its exit status; its output goes nowhere.
int Roda(const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  for (const std::string& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t filho = fork();
  if (filho < 0) FalhaSistema("fork");
  if (filho == 0) {
    const int nulo = open("/dev/null", O_WRONLY);
    if (nulo >= 0) {
      dup2(nulo, STDOUT_FILENO);
      dup2(nulo, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(filho, &status, 0) < 0) {
    if (errno != EINTR) FalhaSistema("waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the command until `feito` holds: another run of the tests may be
// making the same account, or hold the lock of the account files.
template <typename Feito>
void FazAte(const std::vector<std::string>& comando, Feito feito) {
  // feito is tested before each run, so an account that exists already starts no command. After 20
  // runs it is tested once more, and then this throws. Failed runs are followed by 100 ms each,
  // about 2 s of pauses at most.
  for (int tentativa = 0; !feito(); ++tentativa) {
    if (tentativa == 20) {
      throw std::runtime_error("'" + comando[0] + " ... " + comando.back() +
                               "' failed (the tests must run as root to make accounts)");
    }
    if (Roda(comando) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Looks at the group's member list alone, where a user's primary group normally does not name the
// user. An unknown group gives false.
bool EMembro(const std::string& usuario, const std::string& grupo) {
  const group* g = getgrnam(grupo.c_str());
  if (g == nullptr) return false;
  for (char** membro = g->gr_mem; *membro != nullptr; ++membro) {
    if (usuario == *membro) return true;
  }
  return false;
}

}  // namespace

namespace {

// The test processes change the account files one at a time: on a new
// machine, where the suite's first tests make the accounts in parallel, a
// member was seen to lose a group it had been given, and its file could not
// be written.
class TravaDasContas {
 public:
  // The file stays in /tmp after use, so that every process locks the same one. O_NOFOLLOW refuses
  // a symbolic link put under that name.
  TravaDasContas()
      : fd_(open("/tmp/ximbra-teste-contas.trava", O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW,
                 0600)) {
    if (fd_ < 0) throw std::runtime_error("cannot open the accounts' lock of the tests");
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw std::runtime_error("cannot take the accounts' lock of the tests");
    }
  }
  // Closing releases the lock, because no other copy of the descriptor is left: the commands run
  // meanwhile drop theirs at exec. The system does the same for a run that dies.
  ~TravaDasContas() { close(fd_); }
  TravaDasContas(const TravaDasContas&) = delete;
  TravaDasContas& operator=(const TravaDasContas&) = delete;

 private:
  int fd_;
};

// The caller must hold TravaDasContas. ContaDeTeste() uses this and not GrupoDeTeste(), which
// would open the file again and wait forever for the lock its own process holds.
unsigned GrupoSemTrava(const std::string& nome) {
  FazAte({"/usr/sbin/groupadd", nome}, [&] { return getgrnam(nome.c_str()) != nullptr; });
  return getgrnam(nome.c_str())->gr_gid;
}

}  // namespace

unsigned GrupoDeTeste(const std::string& nome) {
  const TravaDasContas trava;
  return GrupoSemTrava(nome);
}

Conta ContaDeTeste(const std::string& nome, const std::vector<std::string>& grupos) {
  const TravaDasContas trava;
  FazAte({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", nome},
         [&] { return getpwnam(nome.c_str()) != nullptr; });
  for (const std::string& grupo : grupos) {
    GrupoSemTrava(grupo);
    // Without -a, -G would replace the supplementary groups, and each turn of the loop would undo
    // the one before.
    FazAte({"/usr/sbin/usermod", "-a", "-G", grupo, nome}, [&] { return EMembro(nome, grupo); });
  }
  // All of them still hold once every change is made.
  for (const std::string& grupo : grupos) {
    FazAte({"/usr/sbin/usermod", "-a", "-G", grupo, nome}, [&] { return EMembro(nome, grupo); });
  }
  // Not checked for null because FazAte() returned only once this lookup had succeeded.
  const passwd* conta = getpwnam(nome.c_str());
  return Conta{nome, conta->pw_uid, conta->pw_gid};
}

namespace {

std::optional<Identidade> Ninguem() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* ninguem = getpwnam("nobody");
  if (ninguem == nullptr) throw std::runtime_error("There is no user \"nobody\" on this machine");
  return Identidade{ninguem->pw_uid, ninguem->pw_gid, {}, "nobody"};
}

Identidade Usuario(const std::string& nome) {
  if (geteuid() != 0) throw std::runtime_error("Only root can act as user " + nome);
  const passwd* conta = getpwnam(nome.c_str());
  if (conta == nullptr) throw std::runtime_error("There is no user \"" + nome + "\"");
  Identidade quem{conta->pw_uid, conta->pw_gid, {}, nome};
  int quantos = 0;
  // With no room given, this call just stores the number needed in quantos: a primary group and
  // two others give 3. The second call fills the list.
  getgrouplist(nome.c_str(), conta->pw_gid, nullptr, &quantos);
  quem.grupos.resize(static_cast<std::size_t>(quantos));
  if (getgrouplist(nome.c_str(), conta->pw_gid, quem.grupos.data(), &quantos) < 0) {
    throw std::runtime_error("cannot list the groups of " + nome);
  }
  quem.grupos.resize(static_cast<std::size_t>(quantos));
  return quem;
}

}  // namespace

// The account is looked up here in the parent, so a missing user throws in the test and no child
// is started.
ResultadoFilho ComoNinguem(std::function<int()> corpo) { return RodaComo(Ninguem(), corpo); }

ResultadoFilho ComoUsuario(const std::string& nome, std::function<int()> corpo) {
  return RodaComo(Usuario(nome), corpo);
}

// A null estado_ means that the child was already collected; each method checks for it.
struct FilhoEmCurso::Estado {
  Iniciado iniciado;
};

FilhoEmCurso::FilhoEmCurso(const std::string& usuario, std::function<int()> corpo)
    : estado_(new Estado{IniciaComo(usuario.empty() ? Ninguem() : Usuario(usuario), corpo)}) {}

FilhoEmCurso::~FilhoEmCurso() {
  if (estado_ == nullptr) return;
  // The kill comes first because EsperaIniciado() lasts until the child ends. Its result is
  // dropped, but the call still closes the pipes and leaves no zombie.
  kill(estado_->iniciado.pid, SIGKILL);
  EsperaIniciado(estado_->iniciado);
}

ResultadoFilho FilhoEmCurso::Espera() {
  if (estado_ == nullptr) throw std::logic_error("the child was waited for already");
  // Ownership leaves the member before the wait, so even if that throws, the destructor and
  // Sinal() cannot signal a pid that may since belong to another process.
  const std::unique_ptr<Estado> estado = std::move(estado_);
  return EsperaIniciado(estado->iniciado);
}

void FilhoEmCurso::Sinal(int sinal) {
  if (estado_ != nullptr) kill(estado_->iniciado.pid, sinal);
}

Parada::Parada() {
  // chegou_ carries a byte from the child to the test and solta_ one back. The child gets its ends
  // through fork, so both pipes must exist before it.
  if (pipe2(chegou_, O_CLOEXEC) != 0) FalhaSistema("pipe");
  if (pipe2(solta_, O_CLOEXEC) != 0) {
    close(chegou_[0]);
    close(chegou_[1]);
    FalhaSistema("pipe");
  }
}

Parada::~Parada() {
  for (int fd : {chegou_[0], chegou_[1], solta_[0], solta_[1]}) {
    // EsperaChegar() leaves -1 for the end that it has closed already.
    if (fd >= 0) close(fd);
  }
}

void Parada::Chega() {
  const char c = 1;
  if (write(chegou_[1], &c, 1) != 1) return;
  char lido;
  while (read(solta_[0], &lido, 1) < 0 && errno == EINTR) {
  }
}

void Parada::EsperaChegar() {
  // Only the child's copy of the write end is left: a child that ends
  // before it gets there gives the end of the file.
  if (chegou_[1] >= 0) {
    close(chegou_[1]);
    chegou_[1] = -1;
  }
  char c;
  ssize_t lidos;
  while ((lidos = read(chegou_[0], &c, 1)) < 0 && errno == EINTR) {
  }
  if (lidos != 1) throw std::runtime_error("the child ended before it reached the hold point");
}

void Parada::Solta() {
  const char c = 1;
  // The byte stays in the pipe until it is read, so letting go before the child has begun to wait
  // is not lost.
  if (write(solta_[1], &c, 1) != 1) FalhaSistema("write");
}

PastaTemporaria::PastaTemporaria() {
  std::string modelo = "/tmp/ximbra-teste-XXXXXX";
  if (mkdtemp(modelo.data()) == nullptr) FalhaSistema("mkdtemp");
  caminho_ = modelo;
  // mkdtemp makes the folder with mode 0700; chmod, unlike a mode given at creation, is not
  // reduced by the umask.
  if (chmod(caminho_.c_str(), 0777) != 0) FalhaSistema("chmod " + caminho_);
}

int EsperaSoquete(std::intptr_t soquete, int eventos, int prazoMs) {
  pollfd espera{static_cast<int>(soquete), 0, 0};
  if (eventos & 1) espera.events |= POLLIN;
  if (eventos & 2) espera.events |= POLLOUT;
  if (eventos & 4) espera.events |= POLLPRI;
  int n;
  do {
    // A signal restarts the wait with the whole prazoMs again.
    n = poll(&espera, 1, prazoMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
  if (n == 0) return 8;
  int chegou = 0;
  // Hang-ups and errors count as readable, so that the caller's next read finds them. poll reports
  // these unasked: with eventos 2, an error gives 3.
  if (espera.revents & (POLLIN | POLLHUP | POLLERR)) chegou |= 1;
  if (espera.revents & (POLLOUT | POLLERR)) chegou |= 2;
  if (espera.revents & POLLPRI) chegou |= 4;
  return chegou;
}

ParDeSoquetes::ParDeSoquetes() {
  int lados[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, lados) != 0) {
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  }
  lados_[0] = lados[0];
  lados_[1] = lados[1];
}

ParDeSoquetes::~ParDeSoquetes() {
  // The cast is exact, as the values came from int descriptors.
  for (const std::intptr_t lado : lados_) ::close(static_cast<int>(lado));
}

void ParDeSoquetes::Envia() {
  const char byte = 1;
  if (::write(static_cast<int>(lados_[1]), &byte, 1) != 1) {
    throw std::runtime_error(std::string("write: ") + std::strerror(errno));
  }
}

void ParDeSoquetes::Recebe() {
  char byte;
  // Takes one byte and blocks if there is none: after two Envia() the socket stays readable until
  // the second Recebe().
  if (::read(static_cast<int>(lados_[0]), &byte, 1) != 1) {
    throw std::runtime_error(std::string("read: ") + std::strerror(errno));
  }
}

}  // namespace ximbra::teste
