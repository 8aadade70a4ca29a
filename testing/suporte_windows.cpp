// The harness's Windows half (testing/banco.cpp holds the shared part). The
// tests run under Wine, on the same machine as the Linux test server: the
// server script is started as a Linux program, which Wine runs but does not
// wait for, so the script leaves its exit status in a file that is waited for.
//
// winsock2.h must come before windows.h.
#include <winsock2.h>
// (a group of its own, so that formatting keeps the order)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "testing/argumento_windows.h"
#include "testing/suporte.h"
#include "testing/suporte_interno.h"

namespace ximbra::teste {

namespace {

// The Windows name of a Linux path (Wine's drive Z: is the root folder).
std::wstring NaUnidadeZ(const std::string& caminho) {
  // For example, /tmp/a becomes Z:\tmp\a. The cast through unsigned char keeps a byte above 7F
  // from being sign-extended into another character.
  std::wstring nome = L"Z:";
  for (char c : caminho)
    nome += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return nome;
}

// Quoted for bash: '...' with each ' closed, escaped and reopened.
std::string Aspas(const std::string& texto) {
  std::string resultado = "'";
  for (char c : texto) {
    if (c == '\'') {
      // For example, it's becomes 'it'\''s'.
      resultado += "'\\''";
    } else {
      resultado += c;
    }
  }
  return resultado + "'";
}

}  // namespace

// Starts the script through bash and returns only once its status file has appeared, so a caller
// may rely on the server's new state. The script's status comes through that file, since the
// process handles tell nothing about the Linux program's end.
void RodaScriptServidor(const std::string& acao, const std::string& dir) {
  static unsigned contador = 0;
  // The process id keeps test programs that share the folder apart, and the counter keeps apart
  // the calls of one program.
  const std::string marca =
      dir + "/.status-" + std::to_string(IdDoProcesso()) + "-" + std::to_string(++contador);
  // The status is written under another name and then renamed within the same folder, so the loop
  // below cannot find the file before its content is complete. PATH is set outright, so the script
  // does not depend on the inherited one.
  const std::string script =
      "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin; " +
      Aspas(XIMBRA_SCRIPT_SERVIDOR) + " " + Aspas(acao) + " " + Aspas(dir) + " >" +
      Aspas(marca + ".log") + " 2>&1; echo $? >" + Aspas(marca + ".tmp") + "; mv " +
      Aspas(marca + ".tmp") + " " + Aspas(marca);
  std::wstring linha = L"/bin/bash -c \"";
  for (char c : script) {
    // The whole script sits between double quotes on the command line, so its own double quotes
    // and backslashes are escaped. The '\'' made by Aspas, for instance, travels as '\\'' and
    // reaches bash as it was.
    if (c == '"' || c == '\\') linha += L'\\';
    linha += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  linha += L"\"";
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  PROCESS_INFORMATION processo{};
  // CreateProcessW may write into the command line it is given, which is why linha is a modifiable
  // string.
  if (!::CreateProcessW(L"Z:\\bin\\bash", linha.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &inicio, &processo)) {
    throw std::runtime_error("cannot start scripts/servidor (error " +
                             std::to_string(::GetLastError()) + ")");
  }
  ::CloseHandle(processo.hThread);
  ::CloseHandle(processo.hProcess);
  const std::wstring arquivo = NaUnidadeZ(marca);
  // A steady clock, so that a change of the machine's time neither shortens nor stretches the
  // wait.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string status;
  for (;;) {
    // Opened anew on each turn, because the file does not exist until the script has ended.
    std::ifstream lido{std::filesystem::path(arquivo)};
    if (lido && std::getline(lido, status)) break;
    if (std::chrono::steady_clock::now() > limite) {
      throw std::runtime_error("scripts/servidor " + acao + " " + dir +
                               " did not end within 120 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Failing to remove the files must not hide the script's own result, so the error is dropped.
  std::error_code ignorado;
  std::filesystem::remove(std::filesystem::path(arquivo), ignorado);
  std::filesystem::remove(std::filesystem::path(NaUnidadeZ(marca + ".log")), ignorado);
  if (status != "0") {
    throw std::runtime_error("scripts/servidor " + acao + " " + dir + " failed (status " + status +
                             ")");
  }
}

// Winsock's code for a refused connection (WSAECONNREFUSED), as text.
const char* const kConexaoRecusada = "10061";

namespace {

// Built through char8_t so that the bytes are read as UTF-8; a path made from a plain std::string
// would be read in the ANSI code page.
std::wstring Largo(const std::string& utf8) {
  const std::u8string texto(utf8.begin(), utf8.end());
  return std::filesystem::path(texto).wstring();
}

// The text a program wrote in the ANSI code page, as UTF-8 with LF line ends.
std::string DoAnsi(const std::string& ansi) {
  std::string semCr;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') continue;
    semCr += ansi[i];
  }
  // MultiByteToWideChar treats a length of zero as an error, so empty text returns early.
  if (semCr.empty()) return semCr;
  // The first call, without a buffer, only gives the number of wide characters; the second fills a
  // string of that size.
  const int n =
      ::MultiByteToWideChar(CP_ACP, 0, semCr.data(), static_cast<int>(semCr.size()), nullptr, 0);
  std::wstring largo(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, semCr.data(), static_cast<int>(semCr.size()), largo.data(), n);
  const std::u8string utf8 = std::filesystem::path(largo).u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string LeTudo(HANDLE h) {
  std::string texto;
  char bloco[4096];
  DWORD lidos = 0;
  // ReadFile fails once each write end of the pipe is closed, which is the normal end here. The
  // caller must therefore have closed its own copy of the write end, or this would wait forever.
  while (::ReadFile(h, bloco, sizeof bloco, &lidos, nullptr) && lidos > 0)
    texto.append(bloco, lidos);
  return texto;
}

}  // namespace

Terminal::Terminal() : mestre(-1) {
  throw std::runtime_error("a pseudo-terminal is a POSIX facility: this test is Linux-only");
}

Terminal::~Terminal() = default;

// Runs a program to its end with its three standard streams on pipes, and gives back its status
// and both outputs as UTF-8. The terminal argument is not used here, as Terminal's constructor
// throws on Windows.
Saida Roda(const std::string& programa, std::vector<std::string> args,
           std::vector<std::string> ambiente, const std::string& entrada, const Terminal*) {
  SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
  HANDLE in[2], out[2], err[2];
  if (!::CreatePipe(&in[0], &in[1], &herdavel, 0) ||
      !::CreatePipe(&out[0], &out[1], &herdavel, 0) ||
      !::CreatePipe(&err[0], &err[1], &herdavel, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // The pipes are created inheritable, and this takes the parent's ends out again. A child that
  // inherited the write end of its own input would never see that input end.
  for (HANDLE h : {in[1], out[0], err[0]}) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

  // The environment as it is, with ambiente over it.
  std::vector<std::wstring> variaveis;
  if (wchar_t* bloco = ::GetEnvironmentStringsW()) {
    // The block is a run of strings, each with its own terminator, closed by an empty one.
    for (const wchar_t* v = bloco; *v != L'\0'; v += std::wcslen(v) + 1) variaveis.emplace_back(v);
    ::FreeEnvironmentStringsW(bloco);
  }
  for (const std::string& a : ambiente) {
    const std::wstring nova = Largo(a);
    // The name keeps its "=", so that a new "PATH=..." replaces the PATH entry and leaves PATHEXT
    // alone.
    const std::wstring nome = nova.substr(0, nova.find(L'=') + 1);
    std::erase_if(variaveis, [&](const std::wstring& v) { return v.starts_with(nome); });
    variaveis.push_back(nova);
  }
  std::wstring bloco;
  // Rebuilds the same layout: a terminator after each entry, then one more to close the block.
  for (const std::wstring& v : variaveis) bloco += v + L'\0';
  bloco += L'\0';

  const std::wstring exe = programa.starts_with('/') ? NaUnidadeZ(programa) : Largo(programa);
  // The program to run is given to CreateProcessW separately; by convention the command line still
  // begins with its name, which the child sees as its argument zero.
  std::wstring linha = ArgumentoWindows(exe);
  for (const std::string& a : args) linha += L" " + ArgumentoWindows(Largo(a));
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = in[0];
  inicio.hStdOutput = out[1];
  inicio.hStdError = err[1];
  PROCESS_INFORMATION processo{};
  // Inheritance must be on for the child to receive the pipe ends, and the flag tells Windows that
  // the environment block holds wide characters.
  const auto cria = [&] {
    return ::CreateProcessW(exe.c_str(), linha.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT, bloco.data(), nullptr, &inicio, &processo);
  };
  BOOL criado = cria();
  // Read straight away, before another call can replace the error code.
  DWORD erro = ::GetLastError();
  if (!criado && erro == ERROR_INTERNAL_ERROR) {
    // Now and then Wine fails to start a program with this error: the program
    // never ran, so it is started once more, and the output says so.
    std::fprintf(stderr, "cannot start %s (error %lu): starting it once more\n", programa.c_str(),
                 erro);
    criado = cria();
    erro = ::GetLastError();
  }
  // The child has its own copies by now. Unless the parent's are closed, the reads below would not
  // end when the child does.
  for (HANDLE h : {in[0], out[1], err[1]}) ::CloseHandle(h);
  if (!criado) {
    for (HANDLE h : {in[1], out[0], err[0]}) ::CloseHandle(h);
    throw std::runtime_error("cannot start " + programa + " (error " + std::to_string(erro) + ")");
  }
  ::CloseHandle(processo.hThread);
  DWORD escritos = 0;
  if (!entrada.empty()) {
    ::WriteFile(in[1], entrada.data(), static_cast<DWORD>(entrada.size()), &escritos, nullptr);
  }
  ::CloseHandle(in[1]);
  Saida s;
  // Both outputs are drained at the same time. Read one after the other, a child that filled the
  // error pipe would block while the parent still waited for the end of the normal output.
  std::thread leErr([&] { s.err = LeTudo(err[0]); });
  s.out = LeTudo(out[0]);
  leErr.join();
  ::CloseHandle(out[0]);
  ::CloseHandle(err[0]);
  ::WaitForSingleObject(processo.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(processo.hProcess, &status);
  ::CloseHandle(processo.hProcess);
  // Windows exit codes are unsigned 32-bit numbers, so FFFFFFFF comes out as -1.
  s.status = static_cast<int>(status);
  s.out = DoAnsi(s.out);
  s.err = DoAnsi(s.err);
  return s;
}

// Share mode 0 refuses other opens of the file for as long as this handle lives. The file must
// already exist; OPEN_EXISTING does not create it.
ArquivoPreso::ArquivoPreso(const std::string& caminho)
    : alca_(::CreateFileW(
          std::filesystem::path(std::u8string(caminho.begin(), caminho.end())).c_str(),
          GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
          nullptr)) {
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not with null.
  if (alca_ == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot hold " + caminho + " (error " +
                             std::to_string(::GetLastError()) + ")");
  }
}

ArquivoPreso::~ArquivoPreso() { ::CloseHandle(alca_); }

// The C runtime takes up a changed TZ when _tzset runs, so the variable is set first. An empty
// rule removes the variable.
void DefineFusoHorario(const std::string& regra) {
  ::_putenv_s("TZ", regra.c_str());
  ::_tzset();
}

std::string SoqueteDoServidor(const std::string&) { return {}; }

unsigned long IdDoProcesso() { return ::GetCurrentProcessId(); }

// Here and in the account functions below, throwing makes a test that needs them fail with the
// reason, instead of passing without having changed user.
ResultadoFilho ComoNinguem(std::function<int()>) {
  throw std::runtime_error(
      "a child process as user nobody is a POSIX facility: this test is Linux-only");
}

unsigned GrupoDeTeste(const std::string& nome) {
  throw std::runtime_error("groups of the machine (" + nome +
                           ") are a POSIX facility: this test is Linux-only");
}

Conta ContaDeTeste(const std::string& nome, const std::vector<std::string>&) {
  throw std::runtime_error("accounts of the machine (" + nome +
                           ") are a POSIX facility: this test is Linux-only");
}

ResultadoFilho ComoUsuario(const std::string& nome, std::function<int()>) {
  throw std::runtime_error("a child process as user " + nome +
                           " is a POSIX facility: this test is Linux-only");
}

PastaTemporaria::PastaTemporaria() {
  wchar_t temporaria[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temporaria);
  // GetTempPathW gives 0 on failure and the size it needs when the buffer is too small, so both
  // ends are checked.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::random_device dispositivo;
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    const std::filesystem::path pasta =
        std::filesystem::path(temporaria) / ("ximbra-teste-" + std::to_string(dispositivo()));
    if (::CreateDirectoryW(pasta.c_str(), nullptr)) {
      caminho_ = pasta.generic_string();
      return;
    }
    // Only a name already taken is worth another random number; with other errors, such as a
    // missing parent folder, a retry would fail the same way.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder (error " +
                           std::to_string(::GetLastError()) + ")");
}

// Waits on one socket and translates between bit masks and WSAPoll: 1 is readable, 2 writable, 4
// urgent data, and a result of 8 means the time ran out. A negative prazoMs waits without limit.
int EsperaSoquete(std::intptr_t soquete, int eventos, int prazoMs) {
  WSAPOLLFD espera{static_cast<SOCKET>(soquete), 0, 0};
  if (eventos & 1) espera.events |= POLLRDNORM;
  if (eventos & 2) espera.events |= POLLWRNORM;
  if (eventos & 4) espera.events |= POLLRDBAND;
  const int n = ::WSAPoll(&espera, 1, prazoMs);
  if (n < 0) throw std::runtime_error("WSAPoll: " + std::to_string(::WSAGetLastError()));
  if (n == 0) return 8;
  int chegou = 0;
  // A hang-up or an error counts as ready, so that the caller goes on to its read or write and
  // meets the failure there. The result may thus hold bits that were not asked for: POLLERR alone
  // gives 3.
  if (espera.revents & (POLLRDNORM | POLLHUP | POLLERR)) chegou |= 1;
  if (espera.revents & (POLLWRNORM | POLLERR)) chegou |= 2;
  if (espera.revents & POLLRDBAND) chegou |= 4;
  return chegou;
}

ParDeSoquetes::ParDeSoquetes() {
  WSADATA dados;
  // Winsock counts its start-ups, so each object pairs this one with a WSACleanup, in the
  // destructor or on the failure path below.
  if (const int erro = ::WSAStartup(MAKEWORD(2, 2), &dados)) {
    throw std::runtime_error("WSAStartup: " + std::to_string(erro));
  }
  // A listener on a free port of the loopback, connected to and accepted.
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int tamanho = sizeof endereco;
  auto* geral = reinterpret_cast<sockaddr*>(&endereco);
  SOCKET cliente = INVALID_SOCKET, aceito = INVALID_SOCKET;
  const SOCKET escuta = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port is still zero at bind, which makes the system choose a free one; getsockname then
  // puts the chosen port into endereco for the connect. The connection completes in the listener's
  // queue, so one thread can connect first and accept afterwards.
  if (escuta != INVALID_SOCKET && ::bind(escuta, geral, tamanho) == 0 && ::listen(escuta, 1) == 0 &&
      ::getsockname(escuta, geral, &tamanho) == 0 &&
      (cliente = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) != INVALID_SOCKET &&
      ::connect(cliente, geral, tamanho) == 0) {
    aceito = ::accept(escuta, nullptr, nullptr);
  }
  // Kept before the closesocket calls, which may change the last error.
  const int erro = ::WSAGetLastError();
  if (escuta != INVALID_SOCKET) ::closesocket(escuta);
  // The accepted socket is valid only when every earlier step worked, so this one test covers them
  // all. The destructor does not run after a throw here, hence the clean-up by hand.
  if (aceito == INVALID_SOCKET) {
    if (cliente != INVALID_SOCKET) ::closesocket(cliente);
    ::WSACleanup();
    throw std::runtime_error("a loopback socket pair: " + std::to_string(erro));
  }
  lados_[0] = static_cast<std::intptr_t>(aceito);
  lados_[1] = static_cast<std::intptr_t>(cliente);
}

ParDeSoquetes::~ParDeSoquetes() {
  for (const std::intptr_t lado : lados_) ::closesocket(static_cast<SOCKET>(lado));
  ::WSACleanup();
}

// Puts one byte on its way from side 1, which makes side 0 readable until Recebe takes it.
void ParDeSoquetes::Envia() {
  const char byte = 1;
  if (::send(static_cast<SOCKET>(lados_[1]), &byte, 1, 0) != 1) {
    throw std::runtime_error("send: " + std::to_string(::WSAGetLastError()));
  }
}

// Blocks until a byte is there. If the other side has closed, recv gives 0, which is reported as a
// failure too.
void ParDeSoquetes::Recebe() {
  char byte;
  if (::recv(static_cast<SOCKET>(lados_[0]), &byte, 1, 0) != 1) {
    throw std::runtime_error("recv: " + std::to_string(::WSAGetLastError()));
  }
}

}  // namespace ximbra::teste
