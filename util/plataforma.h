// What the program needs of the operating system besides the file writer:
// the executable's folder, the user's home and default layout file, the
// system's error codes and their texts, the console (password without echo,
// messages in the console's characters) and the command line. One file per
// platform, util/plataforma_posix.cpp and util/plataforma_windows.cpp,
// chosen by the build; no type of a platform shows here.
//
// Texts and paths are UTF-8 everywhere in the program; only the platform
// files turn them into what the system takes (wide paths on Windows).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/erros.h"

namespace ximbra::plataforma {

// The folder of the running executable, ending with its separator (never the
// current directory). Throws Erro when the system does not say.
std::string PastaExecutavel();

// The user's home folder without a trailing separator; empty when unknown.
std::string PastaPessoal();

// The layout file's name before the user gives one: "c:\varzelina.txt" on
// Windows, varzelina.txt in the home folder elsewhere.
std::string ArquivoPadrao();

// The local calendar time of `instante` (thread-safe localtime).
std::tm HoraLocal(std::time_t instante);

// The code of the calling thread's last failed system call: errno, or
// GetLastError() on Windows. ErroDoSistema() (util/erros.h) gives its text.
int UltimoErro();

// True when `codigo` says that the file, or a folder on its path, is missing.
bool Inexistente(int codigo);

// 0 when the file at `caminho` can be opened for reading (it is closed
// again at once); otherwise the system's code, as UltimoErro() gives it.
int ErroAoAbrir(const std::string& caminho);

// Turns the echo of the terminal or console on standard input off for as
// long as it lives; does nothing when standard input is neither.
class SemEco final {
 public:
  SemEco();
  ~SemEco();
  SemEco(const SemEco&) = delete;
  SemEco& operator=(const SemEco&) = delete;
  // True when standard input is a terminal or console whose echo is off.
  bool Terminal() const { return estado_ != nullptr; }

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

// True when the socket of an idle database connection has something to read
// or was closed by the peer, or is no socket at all: either way the next
// statement would not reach the server. -1 stands for no socket.
bool SoqueteSinaliza(std::intptr_t soquete);

// Shuts the socket down both ways, so that a call blocked on it returns now.
// Does nothing for -1.
void CortaSoquete(std::intptr_t soquete);

enum class Saida { Padrao, Erro };

// Writes UTF-8 text to standard output or standard error and flushes it. On
// Windows a console gets the characters themselves; a file or a pipe gets
// them in the ANSI code page, as a Windows program writes text. Elsewhere
// the bytes go out as they are. Throws ErroEntradaSaida (util/erros.h) when
// they cannot all be written (a full disk): "A saída padrão
// não pôde ser escrita: " (or "A saída de erros ...") and the system's text,
// as ErroDoSistema() gives it.
void Escreve(Saida saida, std::string_view texto);

// The error of a failed Escreve(); `codigo` as UltimoErro() gives it.
inline ErroEntradaSaida ErroDeSaida(Saida saida, int codigo) {
  return ErroEntradaSaida(
      codigo, std::string(saida == Saida::Padrao ? "A saída padrão" : "A saída de erros") +
                  " não pôde ser escrita: " + ErroDoSistema(codigo).what());
}

// The program's arguments, argv[0] included, in UTF-8: argv as it is, or on
// Windows the wide command line (so that a name with "ç" arrives whole
// whatever the code page).
std::vector<std::string> Argumentos(int argc, char** argv);

}  // namespace ximbra::plataforma
