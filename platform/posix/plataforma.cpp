#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "platform/plataforma.h"
#include "platform/posix/sinais.h"
#include "util/erros.h"

namespace ximbra::plataforma {

ErroEntradaSaida ErroDoSistema(int codigo) {
  if (codigo == EACCES || codigo == EPERM || codigo == EROFS) {
    return ErroEntradaSaida(codigo, "File access denied");
  }
  return ErroEntradaSaida(codigo, "I/O error " + std::to_string(codigo));
}

std::string PastaExecutavel() {
  std::string caminho(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", caminho.data(), caminho.size());
    if (n < 0) throw Erro("Unable to find the folder of the program");
    if (static_cast<std::size_t>(n) < caminho.size()) {
      caminho.resize(static_cast<std::size_t>(n));
      break;
    }
    caminho.resize(caminho.size() * 2);
  }
  const std::size_t barra = caminho.rfind('/');
  if (barra == std::string::npos) throw Erro("Unable to find the folder of the program");
  return caminho.substr(0, barra + 1);
}

std::string PastaPessoal() {
  std::string pasta;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    pasta = home;
  } else if (const passwd* usuario = ::getpwuid(::getuid());
             usuario != nullptr && usuario->pw_dir != nullptr) {
    pasta = usuario->pw_dir;
  }
  while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
  return pasta;
}

std::string ArquivoPadrao() {
  const std::string pasta = PastaPessoal();
  if (pasta.empty()) return "varzelina.txt";
  return pasta + (pasta.back() == '/' ? "" : "/") + "varzelina.txt";
}

std::tm HoraLocal(std::time_t instante) {
  std::tm tm{};
  ::localtime_r(&instante, &tm);
  return tm;
}

int UltimoErro() { return errno; }

bool Inexistente(int codigo) { return codigo == ENOENT; }

std::string MotivoDoErro(int codigo, std::string_view) {
  switch (codigo) {
    case ENOENT:
    case ENOTDIR:
      return "a pasta não existe";
    case EACCES:
    case EPERM:
    case EROFS:
      return "acesso negado";
    case ETXTBSY:
    case EBUSY:
      return "o arquivo está sendo usado por outro programa";
    case ENOSPC:
    case EDQUOT:
      return "o disco está cheio";
    case ENAMETOOLONG:
      return "o nome é longo demais";
    default:
      return std::generic_category().message(codigo);
  }
}

namespace {

// The standard descriptors that were closed when the program started.
bool fechadoAoIniciar[3] = {};

}  // namespace

void ProtegeDescritoresPadrao() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, this one: those below it are open by now.
    // Inherited, as a standard descriptor is.
    if (::open("/dev/null", O_RDWR) < 0) throw ErroDoSistema(errno);
    fechadoAoIniciar[fd] = true;
  }
}

void ProtegeCargaDeBibliotecas() {}

std::string PastaDeModulos(std::string_view daBiblioteca) { return std::string(daBiblioteca); }

std::string LeArquivoInteiro(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw ErroDoSistema(errno);
  struct Fecha {
    int fd;
    ~Fecha() { ::close(fd); }
  } fecha{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw ErroDoSistema(errno);
  if (!S_ISREG(info.st_mode)) throw ErroDoSistema(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  std::string texto;
  char bloco[65536];
  for (;;) {
    const ssize_t n = ::read(fd, bloco, sizeof bloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ErroDoSistema(errno);
    }
    if (n == 0) break;
    texto.append(bloco, static_cast<std::size_t>(n));
  }
  return texto;
}

int ErroAoAbrir(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool SoqueteSinaliza(std::intptr_t soquete) {
  if (soquete < 0) return true;
  pollfd p{static_cast<int>(soquete), POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

int EventosDoSoquete(std::intptr_t soquete, int eventos, int prazoMs) {
  if (soquete < 0) return 0;
  pollfd p{static_cast<int>(soquete), 0, 0};
  if (eventos & 1) p.events |= POLLIN;
  if (eventos & 2) p.events |= POLLOUT;
  if (eventos & 4) p.events |= POLLPRI;
  int n;
  do {
    n = ::poll(&p, 1, prazoMs);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  // An error or a hang-up makes the socket readable and writable, as select()
  // says.
  const bool falha = (p.revents & (POLLERR | POLLHUP)) != 0;
  int saida = 0;
  if ((p.revents & POLLIN) || falha) saida |= eventos & 1;
  if ((p.revents & POLLOUT) || falha) saida |= eventos & 2;
  if (p.revents & POLLPRI) saida |= eventos & 4;
  return saida;
}

void MarcaPrazoEsgotado() { errno = ETIMEDOUT; }

void CortaSoquete(std::intptr_t soquete) {
  if (soquete >= 0) ::shutdown(static_cast<int>(soquete), SHUT_RDWR);
}

namespace {

// What a signal must put back while the echo is off. Only one SemEco at a
// time turns it off.
termios ecoAntes;
plataforma::Anteriores antesDoEco;

// Only async-signal-safe calls: the terminal as it was, the line the
// unechoed Enter would have ended, then the signal's effect before
// (usually the end of the program, as that signal ends it).
void EcoDeVolta(int sinal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &ecoAntes);
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "\n", 1);
  plataforma::Repete(antesDoEco, sinal);
}

}  // namespace

struct SemEco::Estado {
  termios antes{};
};

SemEco::SemEco() {
  auto estado = std::make_unique<Estado>();
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &estado->antes) != 0) return;
  ecoAntes = estado->antes;
  // Ctrl-C at the prompt must not leave the terminal without echo (a shell
  // such as dash does not put it back).
  plataforma::Toma(antesDoEco, EcoDeVolta);
  termios sem = estado->antes;
  sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem) == 0) estado_ = std::move(estado);
}

SemEco::~SemEco() {
  if (estado_) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &estado_->antes);
    // The user's Enter was not echoed either. A destructor cannot report a
    // failure: where standard error cannot be written, the line is lost.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "\n", 1);
  }
  plataforma::Devolve(antesDoEco);
}

std::string DoCodigoLocal(std::string_view bytes) { return std::string(bytes); }

std::optional<std::string> ParaCodigoLocal(std::string_view utf8) { return std::string(utf8); }

std::string_view AjudaDaConfiguracao() {
  return "na página de manual de ximbra-cli (man ximbra-cli; na pasta portátil, man -l "
         "ximbra-cli.1)";
}

std::string_view FimDeLinha() { return "\n"; }

std::string LeLinha() {
  std::string linha;
  std::getline(std::cin, linha);
  if (linha.ends_with('\r')) linha.pop_back();
  if (linha.starts_with("\xEF\xBB\xBF")) linha.erase(0, 3);
  return linha;
}

std::string CaminhoParaBiblioteca(const std::string& caminho, std::string_view) { return caminho; }

void Escreve(Saida saida, std::string_view texto) {
  // Closed at the start: nobody reads what goes to /dev/null in its place.
  if (fechadoAoIniciar[saida == Saida::kPadrao ? STDOUT_FILENO : STDERR_FILENO]) {
    throw ErroDeSaida(saida, EBADF);
  }
  std::FILE* destino = saida == Saida::kPadrao ? stdout : stderr;
  errno = 0;
  if (std::fwrite(texto.data(), 1, texto.size(), destino) != texto.size() ||
      std::fflush(destino) != 0) {
    std::clearerr(destino);
    throw ErroDeSaida(saida, errno != 0 ? errno : EIO);
  }
}

std::vector<std::string> Argumentos(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace ximbra::plataforma
