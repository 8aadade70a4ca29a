/*
 * Answers the program's questions to the operating system with POSIX calls: folders, errors,
 * sockets, terminal, console text and arguments. The functions stand mostly alone, but
 * PastaPessoal feeds ArquivoPadrao and SemEco ends through Escreve. The local-code conversions
 * return their bytes unchanged.
 */
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "util/erros.h"
#include "util/plataforma.h"

namespace ximbra {

ErroEntradaSaida ErroDoSistema(int codigo) {
  if (codigo == EACCES || codigo == EPERM || codigo == EROFS) {
    return ErroEntradaSaida(codigo, "File access denied");
  }
  return ErroEntradaSaida(codigo, "I/O error " + std::to_string(codigo));
}

namespace plataforma {

std::string PastaExecutavel() {
  std::string caminho(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", caminho.data(), caminho.size());
    if (n < 0) throw Erro("Unable to find the folder of the program");
    // readlink neither ends the text with a zero nor reports a cut, so a result that fills the
    // buffer may be incomplete and is read again at twice the size, 256 then 512.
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

// A HOME that is set and not empty wins over the user database. Trailing slashes go, so /home/u/
// becomes /home/u, but the root stays /.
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

bool SoqueteSinaliza(std::intptr_t soquete) {
  // poll ignores a negative descriptor and would report nothing, so this case is answered first.
  if (soquete < 0) return true;
  pollfd p{static_cast<int>(soquete), POLLIN, 0};
  // With no wait, 0 means a quiet socket; errors, hang-up and an invalid descriptor count too,
  // since poll reports them unasked.
  return ::poll(&p, 1, 0) != 0;
}

void CortaSoquete(std::intptr_t soquete) {
  if (soquete >= 0) ::shutdown(static_cast<int>(soquete), SHUT_RDWR);
}

struct SemEco::Estado {
  termios antes{};
};

SemEco::SemEco() {
  auto estado = std::make_unique<Estado>();
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &estado->antes) != 0) return;
  termios sem = estado->antes;
  sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Only a change that succeeded stores the old settings, so Terminal() and the destructor can
  // rely on estado_ alone. TCSAFLUSH also discards input typed earlier but not yet read.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem) == 0) estado_ = std::move(estado);
}

SemEco::~SemEco() {
  if (!estado_) return;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &estado_->antes);
  // The user's Enter was not echoed either.
  Escreve(Saida::Erro, "\n");
}

std::string DoCodigoLocal(std::string_view bytes) { return std::string(bytes); }

std::optional<std::string> ParaCodigoLocal(std::string_view utf8) { return std::string(utf8); }

std::string_view FimDeLinha() { return "\n"; }

std::string LeLinha() {
  std::string linha;
  std::getline(std::cin, linha);
  // getline leaves the carriage return of a CRLF line. At the end of input the result is empty,
  // just like a blank line.
  if (linha.ends_with('\r')) linha.pop_back();
  if (linha.starts_with("\xEF\xBB\xBF")) linha.erase(0, 3);
  return linha;
}

std::string CaminhoParaBiblioteca(const std::string& caminho, std::string_view) { return caminho; }

void Escreve(Saida saida, std::string_view texto) {
  std::FILE* destino = saida == Saida::Padrao ? stdout : stderr;
  std::fwrite(texto.data(), 1, texto.size(), destino);
  std::fflush(destino);
}

// A char** cannot become a string, so the braces pick the vector's range constructor.
std::vector<std::string> Argumentos(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace plataforma
}  // namespace ximbra
