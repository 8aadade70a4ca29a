// What the program needs of the operating system besides the file writer:
// the executable's folder, the user's home and default layout file, the
// system's error codes and their texts, the console (password without echo,
// messages in the console's characters) and the command line. One file per
// platform, platform/posix/plataforma.cpp and platform/windows/plataforma.cpp,
// chosen by the build; no type of a platform shows here.
//
// Texts and paths are UTF-8 everywhere in the program; only the platform
// files turn them into what the system takes (wide paths on Windows).
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/erros.h"

namespace ximbra::plataforma {

// The folder of the running executable, ending with its separator (never the
// current directory). Throws Erro when the system does not say.
std::string PastaExecutavel();

// Called first thing in each program: a library that the program, or a
// library it uses, loads by name comes only from the system's folder or the
// program's own (on Windows SetDefaultDllDirectories: never from the current
// folder or PATH, where a download may have left one). Elsewhere nothing:
// the system's loader looks only in the system's folders. Throws
// ErroEntradaSaida when the system refuses.
void ProtegeCargaDeBibliotecas();

// Called first thing in each program, before anything opens a file: each
// standard descriptor (input, output, error) that is closed gets /dev/null,
// so that no file, socket or connection the program opens later takes its
// number and gets what is written there; which were closed is remembered
// (Escreve). On Windows nothing: no handle takes a standard handle's place.
// Throws ErroEntradaSaida when /dev/null cannot be opened.
void ProtegeDescritoresPadrao();

// The folder the client library loads a login method's module from when a
// server names one it does not have built in, in the form it opens with the
// narrow calls: elsewhere `daBiblioteca`, the folder the library was built
// for (the system's, which only root writes), whatever the environment says;
// on Windows a folder of the program's own that holds none (the methods that
// are allowed are built into the library).
std::string PastaDeModulos(std::string_view daBiblioteca);

// The user's home folder without a trailing separator; empty when unknown.
std::string PastaPessoal();

// The layout file's name before the user gives one: "c:\varzelina.txt" on
// Windows, varzelina.txt in the home folder elsewhere.
std::string ArquivoPadrao();

// The local calendar time of `instante` (thread-safe localtime).
std::tm HoraLocal(std::time_t instante);

// The code of the calling thread's last failed system call: errno, or
// GetLastError() on Windows. ErroDoSistema() gives its text.
int UltimoErro();

// Turns a system error code (UltimoErro(): errno, or Windows' GetLastError())
// into the run-time library's text: "File access denied" when the user may
// not write (EACCES, EPERM, EROFS; Windows 5), "I/O error %d" with the code
// otherwise.
ErroEntradaSaida ErroDoSistema(int codigo);

// True when `codigo` says that the file, or a folder on its path, is missing.
bool Inexistente(int codigo);

// Why a file could not be opened, read or written, in a few Portuguese words
// for a message about `caminho`: "a pasta não existe", "acesso negado", "o
// arquivo está sendo usado por outro programa", "o disco está cheio", "o nome
// é longo demais", "nome reservado do Windows" (on Windows, a device name
// such as NUL or CON that gave none of those), else the system's own text for
// the code.
std::string MotivoDoErro(int codigo, std::string_view caminho);

// "Não foi possível gravar <arquivo>: <motivo>." for a system error code
// (MotivoDoErro gives the reason).
std::string FraseGravacao(const std::string& arquivo, int codigo);

// What the window's error box and ximbra-cli show for an error: TextoDoErro()
// of its text and, for a file that could not be written, below it the
// sentence that names the file and the reason (the error's Motivo() where it
// has one); for a conversion, its note; for a database error, its Frase().
std::string TextoParaUsuario(const std::exception& erro);

// The whole content of a regular file. Throws ErroEntradaSaida with the
// system's code when it cannot be opened or read (ENOENT for a missing one).
std::string LeArquivoInteiro(const std::string& caminho);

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

// What the socket shows among `eventos`: 1 it has something to read, 2 it
// takes more to send, 4 it is in an exceptional state (the values of the
// database layer's steps, db/passo.h), as select() gives them; waits for one
// of them at most prazoMs milliseconds (0: not at all, -1: without a limit),
// and gives 0 when none came. On Windows a non-blocking connect that failed
// shows only as the exception (exceptfds), which the event loop's socket
// notifiers never report; elsewhere a failed connect shows as readable and
// writable. 0 for -1 at once.
int EventosDoSoquete(std::intptr_t soquete, int eventos, int prazoMs = 0);

// Shuts the socket down both ways, so that a call blocked on it returns now.
// Does nothing for -1.
void CortaSoquete(std::intptr_t soquete);

// Sets the calling thread's last socket error to "timed out" (ETIMEDOUT, or
// WSAETIMEDOUT on Windows). The client library's non-blocking calls report a
// timeout that their caller waited out with whatever code was last left
// there; set just before, it is the code a blocking call reports.
void MarcaPrazoEsgotado();

enum class Saida { kPadrao, kErro };

// Writes UTF-8 text to standard output or standard error and flushes it. On
// Windows a console gets the characters themselves; a file or a pipe gets
// them in the ANSI code page, as a Windows program writes text. Elsewhere
// the bytes go out as they are. Throws ErroEntradaSaida (util/erros.h) when
// they cannot all be written (a full disk): "A saída padrão
// não pôde ser escrita: " (or "A saída de erros ...") and the system's text,
// as ErroDoSistema() gives it. Standard output or error that was closed when
// the program started (ProtegeDescritoresPadrao) fails as a closed
// descriptor does ("I/O error 9"), though /dev/null holds its place.
void Escreve(Saida saida, std::string_view texto);

// The error of a failed Escreve(); `codigo` as UltimoErro() gives it.
inline ErroEntradaSaida ErroDeSaida(Saida saida, int codigo) {
  return ErroEntradaSaida(
      codigo, std::string(saida == Saida::kPadrao ? "A saída padrão" : "A saída de erros") +
                  " não pôde ser escrita: " + ErroDoSistema(codigo).what());
}

// The characters of the settings files and the bytes of the password and of
// a path handed to a C library: on Windows the ANSI code page (GetACP()), as
// the profile functions, the window and the narrow system calls take them;
// elsewhere UTF-8, as the program's texts are.
// DoCodigoLocal turns such bytes into UTF-8 (every byte is a character of the
// code page). ParaCodigoLocal turns UTF-8 into them; nothing when the text has
// a character the code page lacks (which would become "?").
std::string DoCodigoLocal(std::string_view bytes);
std::optional<std::string> ParaCodigoLocal(std::string_view utf8);

// Where a user finds how to make the connection settings file, as the end
// of "veja ... como criá-lo": the LEIA-ME.txt beside the program on Windows,
// the manual page elsewhere.
std::string_view AjudaDaConfiguracao();

// The line end of a new text file: CR LF on Windows, LF elsewhere.
std::string_view FimDeLinha();

// One line of standard input without its line end (LF or CR LF), in the code
// page above: from a console, the characters typed (on Windows read as
// characters, not as the console's own code page); from a file or a pipe, its
// bytes, except that a leading UTF-8 byte-order mark is dropped and on Windows
// says that the rest is UTF-8, which is turned into the code page. Throws Erro
// when a character has no byte in the code page.
std::string LeLinha();

// `caminho` in the form a C library opens with the narrow (ANSI) calls: as
// it is elsewhere; on Windows in the ANSI code page, or where that lacks one
// of its characters, its short (8.3) name. Where it has neither form, throws
// Erro(nome + " não pôde ser aberto pela biblioteca do cliente: " + the
// reason); `nome` names the file and what it is for.
std::string CaminhoParaBiblioteca(const std::string& caminho, std::string_view nome);

// The program's arguments, argv[0] included, in UTF-8: argv as it is, or on
// Windows the wide command line (so that a name with "ç" arrives whole
// whatever the code page).
std::vector<std::string> Argumentos(int argc, char** argv);

}  // namespace ximbra::plataforma
