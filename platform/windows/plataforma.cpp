// winsock2.h must come before windows.h, and shellapi.h after it.
#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "platform/plataforma.h"
#include "platform/windows/texto.h"
#include "util/erros.h"

namespace ximbra::plataforma {

// Takes a Windows error code, not an errno value: 32 gives "I/O error 32".
ErroEntradaSaida ErroDoSistema(int codigo) {
  if (codigo == ERROR_ACCESS_DENIED) return ErroEntradaSaida(codigo, "File access denied");
  return ErroEntradaSaida(codigo, "I/O error " + std::to_string(codigo));
}

// The result keeps its final backslash, so callers append a name directly, as PastaDeModulos does
// with "plugin".
std::string PastaExecutavel() {
  std::wstring caminho(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
    if (n == 0) throw Erro("Unable to find the folder of the program");
    // A result as long as the buffer means the path was cut. Starting from 260 characters, the
    // buffer doubles to 520 and the call is repeated; a shorter n is the length without the
    // terminator.
    if (n < caminho.size()) {
      caminho.resize(n);
      break;
    }
    caminho.resize(caminho.size() * 2);
  }
  const std::size_t barra = caminho.find_last_of(L"\\/");
  if (barra == std::wstring::npos) throw Erro("Unable to find the folder of the program");
  return plataforma::Utf8(caminho.substr(0, barra + 1));
}

std::string PastaPessoal() {
  wchar_t pasta[32768];
  const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", pasta, 32768);
  // Zero covers a variable that is missing or empty; 32768 or more means the value did not fit.
  // Either way the caller gets an empty string. Below, trailing separators go, but a root such as
  // "C:\" keeps its own, being three characters long.
  if (n == 0 || n >= 32768) return {};
  std::string texto = plataforma::Utf8(std::wstring(pasta, n));
  while (texto.size() > 3 && (texto.back() == '\\' || texto.back() == '/')) texto.pop_back();
  return texto;
}

std::string ArquivoPadrao() { return "c:\\varzelina.txt"; }

std::tm HoraLocal(std::time_t instante) {
  std::tm tm{};
  ::localtime_s(&tm, &instante);
  return tm;
}

// Any later system call on this thread may replace the code, so it has to be read right after the
// failure.
int UltimoErro() { return static_cast<int>(::GetLastError()); }

// The first code is for a missing last name, the second for a missing folder on the way to it.
bool Inexistente(int codigo) {
  return codigo == ERROR_FILE_NOT_FOUND || codigo == ERROR_PATH_NOT_FOUND;
}

namespace {

// The last name of the path names a device (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, CONIN$, CONOUT$), with any extension and trailing blanks.
bool NomeReservado(std::string_view caminho) {
  // The colon counts as a separator too, so "c:con" is examined as "con". For "C:\tmp\nul .txt"
  // the steps leave "nul .txt", then "nul ", then "nul", compared as "NUL".
  const std::size_t barra = caminho.find_last_of("\\/:");
  std::string_view nome = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
  nome = nome.substr(0, nome.find('.'));
  while (!nome.empty() && nome.back() == ' ') nome.remove_suffix(1);
  std::string maiusculo;
  for (const char c : nome) {
    maiusculo += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (maiusculo == "CON" || maiusculo == "PRN" || maiusculo == "AUX" || maiusculo == "NUL" ||
      maiusculo == "CONIN$" || maiusculo == "CONOUT$") {
    return true;
  }
  // The length check leaves out "COM10", and the digit range leaves out "COM0".
  return maiusculo.size() == 4 && (maiusculo.starts_with("COM") || maiusculo.starts_with("LPT")) &&
         maiusculo[3] >= '1' && maiusculo[3] <= '9';
}

// The system's own text for the code, without its line end and full stop.
std::string TextoDoSistema(int codigo) {
  wchar_t* texto = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in texto, hence the
  // cast and the LocalFree after the copy. IGNORE_INSERTS leaves marks such as %1 alone, as no
  // arguments are given for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(codigo), 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
  if (n == 0 || texto == nullptr) return "erro " + std::to_string(codigo) + " do sistema";
  std::wstring largo(texto, n);
  ::LocalFree(texto);
  while (!largo.empty() && (largo.back() == L'\r' || largo.back() == L'\n' ||
                            largo.back() == L' ' || largo.back() == L'.')) {
    largo.pop_back();
  }
  return plataforma::Utf8(largo);
}

}  // namespace

// The code decides first, and the path matters only for codes without a case: "con" with
// ERROR_ACCESS_DENIED still gives "acesso negado".
std::string MotivoDoErro(int codigo, std::string_view caminho) {
  // A device's name gives codes of its own (NUL: 87; CON: 6); where the
  // system takes such a name for a file (Windows 11 "con.txt"), the file's
  // own reason stands.
  switch (codigo) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return "a pasta não existe";
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return "acesso negado";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return "o arquivo está sendo usado por outro programa";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "o disco está cheio";
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return "o nome é longo demais";
    default:
      if (NomeReservado(caminho)) return "nome reservado do Windows";
      return TextoDoSistema(codigo);
  }
}

// A Windows socket is a handle, not the lowest free descriptor number, so it cannot take the place
// of a closed standard stream.
void ProtegeDescritoresPadrao() {}

// Limits the process's default DLL search to System32 and the program's folder, leaving out the
// current folder and PATH. It affects only later loads, so it must run before them.
void ProtegeCargaDeBibliotecas() {
  if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                  LOAD_LIBRARY_SEARCH_APPLICATION_DIR)) {
    throw ErroDoSistema(static_cast<int>(::GetLastError()));
  }
}

// The argument is ignored. The result is in the ANSI code page, not in UTF-8 like
// PastaExecutavel's.
std::string PastaDeModulos(std::string_view) {
  const std::string pasta = PastaExecutavel() + "plugin";
  if (auto ansi = ParaCodigoLocal(pasta)) return *std::move(ansi);
  // "?" where the code page lacks a character: no folder has such a name,
  // and nothing is loaded from it.
  return plataforma::Ansi(pasta);
}

// Returns the bytes as they are, with no change of encoding or line ends. Sharing deletion lets
// another program rename or delete the file during the read.
std::string LeArquivoInteiro(const std::string& caminho) {
  const HANDLE h = ::CreateFileW(CaminhoLargo(caminho).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw ErroDoSistema(static_cast<int>(::GetLastError()));
  // Closes the handle on the normal return and on each throw below.
  struct Fecha {
    HANDLE h;
    ~Fecha() { ::CloseHandle(h); }
  } fecha{h};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    throw ErroDoSistema(static_cast<int>(::GetLastError()));
  }
  // A folder is reported with the same error as a refused file.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw ErroDoSistema(ERROR_ACCESS_DENIED);
  }
  std::string texto;
  char bloco[65536];
  for (;;) {
    DWORD lidos = 0;
    if (!::ReadFile(h, bloco, sizeof bloco, &lidos, nullptr)) {
      throw ErroDoSistema(static_cast<int>(::GetLastError()));
    }
    // At the end of a file ReadFile succeeds with zero bytes; that is not an error.
    if (lidos == 0) break;
    texto.append(bloco, lidos);
  }
  return texto;
}

// Tries to open an existing file for reading and returns the code instead of throwing, 0 when it
// opens. Deletion is not shared here, so a file that another program holds open with delete access
// gives ERROR_SHARING_VIOLATION.
int ErroAoAbrir(const std::string& caminho) {
  const HANDLE arquivo = ::CreateFileW(plataforma::CaminhoLargo(caminho).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (arquivo == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  ::CloseHandle(arquivo);
  return 0;
}

// Polls without waiting. A failed poll returns -1 and so counts as a signal, as does a negative
// socket; true therefore does not promise that there is data to read.
bool SoqueteSinaliza(std::intptr_t soquete) {
  if (soquete < 0) return true;
  WSAPOLLFD p{static_cast<SOCKET>(soquete), POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, 0) != 0;
}

// Both eventos and the result use the bits 1 for reading, 2 for writing and 4 for exceptions: 5
// asks for reading and exceptions. A timeout and a failed select both give 0.
int EventosDoSoquete(std::intptr_t soquete, int eventos, int prazoMs) {
  if (soquete < 0) return 0;
  if ((eventos & 7) == 0) {  // select() takes no empty sets
    if (prazoMs > 0) ::Sleep(static_cast<DWORD>(prazoMs));
    return 0;
  }
  const auto s = static_cast<SOCKET>(soquete);
  fd_set leitura, escrita, excecao;
  FD_ZERO(&leitura);
  FD_ZERO(&escrita);
  FD_ZERO(&excecao);
  if (eventos & 1) FD_SET(s, &leitura);
  if (eventos & 2) FD_SET(s, &escrita);
  // Windows reports a failed non-blocking connect in this set, not in the one for writing.
  if (eventos & 4) FD_SET(s, &excecao);
  // 2500 ms becomes 2 s and 500000 µs. A negative prazoMs passes no timeout at all, and select
  // waits until something happens.
  timeval prazo{prazoMs / 1000, (prazoMs % 1000) * 1000};
  // The first argument is ignored on Windows.
  if (::select(0, &leitura, &escrita, &excecao, prazoMs < 0 ? nullptr : &prazo) <= 0) return 0;
  return (FD_ISSET(s, &leitura) ? 1 : 0) | (FD_ISSET(s, &escrita) ? 2 : 0) |
         (FD_ISSET(s, &excecao) ? 4 : 0);
}

// Sets this thread's Winsock error, so whoever reads WSAGetLastError next on it finds a timeout.
void MarcaPrazoEsgotado() { ::WSASetLastError(WSAETIMEDOUT); }

// Ends traffic both ways but does not release the socket, which still needs closesocket.
void CortaSoquete(std::intptr_t soquete) {
  if (soquete >= 0) ::shutdown(static_cast<SOCKET>(soquete), SD_BOTH);
}

struct SemEco::Estado {
  HANDLE entrada;
  DWORD antes;
};

SemEco::SemEco() {
  const HANDLE entrada = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD modo = 0;
  // GetConsoleMode fails on anything but a console: a file or a pipe.
  if (entrada == INVALID_HANDLE_VALUE || !::GetConsoleMode(entrada, &modo)) return;
  // Only the echo bit is cleared; line editing and the other modes stay as they were.
  if (!::SetConsoleMode(entrada, modo & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) return;
  // Created only once echo is off, so an empty estado_ tells the destructor that there is nothing
  // to restore.
  estado_ = std::make_unique<Estado>(Estado{entrada, modo});
}

SemEco::~SemEco() {
  if (!estado_) return;
  ::SetConsoleMode(estado_->entrada, estado_->antes);
  // The user's Enter was not echoed either. A destructor cannot report a
  // failure: where standard error cannot be written, the line is lost.
  try {
    Escreve(Saida::kErro, "\n");
  } catch (const ErroEntradaSaida&) {
  }
}

void Escreve(Saida saida, std::string_view texto) {
  std::FILE* fluxo = saida == Saida::kPadrao ? stdout : stderr;
  // WriteConsoleW bypasses the C library's buffer, so text already waiting there must go out first
  // to keep the order.
  std::fflush(fluxo);
  const HANDLE destino =
      ::GetStdHandle(saida == Saida::kPadrao ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD modo = 0;
  if (destino != INVALID_HANDLE_VALUE && destino != nullptr && ::GetConsoleMode(destino, &modo)) {
    const std::wstring largo = plataforma::Largo(texto);
    DWORD escritos = 0;
    // The count is in UTF-16 units, as is largo.size(); a partial write is treated as a failure.
    if (!::WriteConsoleW(destino, largo.data(), static_cast<DWORD>(largo.size()), &escritos,
                         nullptr) ||
        escritos != largo.size()) {
      throw ErroDeSaida(saida, static_cast<int>(::GetLastError()));
    }
    return;
  }
  // A file or a pipe: the ANSI code page; the C library's text mode turns
  // each line end into CR LF.
  const std::string ansi = plataforma::Ansi(texto);
  ::SetLastError(0);
  // The flush brings out failures that buffering would hide until later, such as a full disk.
  if (std::fwrite(ansi.data(), 1, ansi.size(), fluxo) != ansi.size() || std::fflush(fluxo) != 0) {
    // Read before clearerr, which might change it.
    const DWORD codigo = ::GetLastError();
    std::clearerr(fluxo);
    // The C library's own failures set no system code.
    throw ErroDeSaida(saida, codigo != 0 ? static_cast<int>(codigo) : ERROR_WRITE_FAULT);
  }
}

std::string DoCodigoLocal(std::string_view bytes) {
  return plataforma::Utf8(plataforma::DoAnsi(bytes));
}

// Empty when some character has no place in the code page, where Ansi would put "?".
std::optional<std::string> ParaCodigoLocal(std::string_view utf8) {
  return plataforma::AnsiExato(plataforma::Largo(utf8));
}

std::string_view AjudaDaConfiguracao() { return "no LEIA-ME.txt, na pasta do programa,"; }

std::string_view FimDeLinha() { return "\r\n"; }

// Returns one line in the ANSI code page, without its line end. With a file or pipe at its end,
// the result is an empty string.
std::string LeLinha() {
  const HANDLE entrada = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD modo = 0;
  std::wstring linha;
  if (entrada != INVALID_HANDLE_VALUE && entrada != nullptr && ::GetConsoleMode(entrada, &modo)) {
    // The characters themselves: the console's own code page (850 in a
    // Brazilian console) is neither the ANSI one nor UTF-8.
    wchar_t bloco[256];
    // A line longer than the block arrives in pieces, so reading goes on until a line feed
    // appears.
    while (linha.find(L'\n') == std::wstring::npos) {
      DWORD lidos = 0;
      if (!::ReadConsoleW(entrada, bloco, 256, &lidos, nullptr) || lidos == 0) break;
      linha.append(bloco, lidos);
    }
    // Without a line feed find gives npos, and the minimum turns that into the length, so nothing
    // is erased.
    linha.erase(std::min(linha.find(L'\n'), linha.size()));
    if (linha.ends_with(L'\r')) linha.pop_back();
    if (linha.starts_with(L'\xFEFF')) linha.erase(0, 1);
  } else {
    std::string bytes;
    std::getline(std::cin, bytes);
    if (bytes.ends_with('\r')) bytes.pop_back();
    // Without a byte-order mark, the bytes are the code page's already.
    if (!bytes.starts_with("\xEF\xBB\xBF")) return bytes;
    // Skips the three bytes of the mark; the rest is UTF-8 and must still fit the code page below.
    linha = plataforma::Largo(std::string_view(bytes).substr(3));
  }
  if (auto ansi = plataforma::AnsiExato(linha)) return *std::move(ansi);
  throw Erro("A entrada tem um caractere que a página de código " + std::to_string(::GetACP()) +
             " do Windows não tem");
}

// Tries the path itself, then its short name, and throws if neither fits the code page. nome
// serves only the error text.
std::string CaminhoParaBiblioteca(const std::string& caminho, std::string_view nome) {
  if (auto ansi = ParaCodigoLocal(caminho)) return *std::move(ansi);
  const std::string falha =
      std::string(nome) +
      " não pôde ser aberto pela biblioteca do cliente: o nome tem caracteres "
      "que a página de código " +
      std::to_string(::GetACP()) + " do Windows não tem";
  const std::wstring largo = plataforma::Largo(caminho);
  // With no buffer the call returns the size needed, terminator included; the second returns the
  // length without it: 21, then 20. Zero means failure, as for a file that does not exist.
  std::wstring curto(::GetShortPathNameW(largo.c_str(), nullptr, 0), L'\0');
  const DWORD n = curto.empty() ? 0
                                : ::GetShortPathNameW(largo.c_str(), curto.data(),
                                                      static_cast<DWORD>(curto.size()));
  if (n == 0 || n >= curto.size()) {
    throw Erro(falha + " (" + ErroDoSistema(static_cast<int>(::GetLastError())).what() + ")");
  }
  curto.resize(n);
  // Where the volume keeps no short names, the short name is the long one.
  if (auto ansi = plataforma::AnsiExato(curto)) return *std::move(ansi);
  throw Erro(falha + ", e o disco não lhe deu um nome curto (8.3)");
}

std::vector<std::string> Argumentos(int argc, char** argv) {
  int n = 0;
  // argv comes in the ANSI code page and may have lost characters, so the wide command line is
  // split again and turned into UTF-8. If that fails, argv is used as it is.
  wchar_t** largos = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (largos == nullptr) return {argv, argv + argc};
  std::vector<std::string> argumentos;
  for (int i = 0; i < n; ++i) argumentos.push_back(plataforma::Utf8(largos[i]));
  ::LocalFree(largos);
  return argumentos;
}

}  // namespace ximbra::plataforma
