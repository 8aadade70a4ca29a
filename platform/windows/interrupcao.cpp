// What a console's Ctrl-C, Ctrl-Break and close do while a generation runs
// (platform/interrupcao.h). Windows has no SIGINT, SIGTERM or SIGHUP: those
// events reach a console control handler (SetConsoleCtrlHandler), which the
// system runs on a thread of its own while the generation goes on. The
// handler does what the POSIX signal handler does: it waits for a step that
// must not be cut, removes the registered temporary file, writes the message
// (from the start of a blanked line on a console) and ends the program with
// STATUS_CONTROL_C_EXIT (0xC000013A), the code Windows gives a program that
// Ctrl-C ends. Ctrl-C that the parent set to be ignored (a process started
// without it, as by "start /b") never reaches the handler, so it stays
// ignored.
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/interrupcao.h"
#include "platform/interrupcao_fase.h"
#include "platform/plataforma.h"
#include "platform/windows/texto.h"
#include "util/erros.h"

namespace ximbra::plataforma {

struct AoInterromper::Estado {
  std::function<void()> acao;
  int limiteMs = 0;
  HANDLE pedido = nullptr, feito = nullptr;  // manual-reset events
  std::atomic<bool> fim{false};
  std::thread fio;
  ~Estado() {
    if (pedido) ::CloseHandle(pedido);
    if (feito) ::CloseHandle(feito);
  }
};

namespace {

std::atomic<AoInterromper::Estado*> gancho{nullptr};

// Asks the thread for the action and waits for it, at most for its limit.
void RodaGancho() {
  AoInterromper::Estado* estado = gancho.load();
  if (estado == nullptr || !::SetEvent(estado->pedido)) return;
  ::WaitForSingleObject(estado->feito, static_cast<DWORD>(estado->limiteMs));
}

std::atomic<bool> comArquivo{false};  // temporario holds a file to remove
std::atomic<bool> comTrava{false};    // trava holds a lock's name to remove

// Filled before the handler is installed, or inside an Adiamento.
std::wstring temporario;
std::wstring trava;
std::wstring mensagemConsole;  // the characters, for a console
std::string mensagemAnsi;      // the ANSI code page and CR LF, for a file or a pipe
bool ativa = false;

// Writes all of texto to h; gives up quietly, as there is no one to tell.
void EscreveTudo(HANDLE h, const char* texto, DWORD tamanho) {
  while (tamanho > 0) {
    DWORD escritos = 0;
    if (!::WriteFile(h, texto, tamanho, &escritos, nullptr) || escritos == 0) return;
    texto += escritos;
    tamanho -= escritos;
  }
}

// As the C library's text mode writes it to a file: each LF as CR LF.
std::string ParaArquivo(const std::string& mensagem) {
  std::string ansi;
  for (const char c : plataforma::Ansi(mensagem)) {
    if (c == '\n') ansi += '\r';
    ansi += c;
  }
  return ansi;
}

void EscreveMensagem(const std::wstring& console, const std::string& ansi) {
  const HANDLE erro = ::GetStdHandle(STD_ERROR_HANDLE);
  if (erro == INVALID_HANDLE_VALUE || erro == nullptr) return;
  DWORD modo = 0;
  if (!::GetConsoleMode(erro, &modo)) {
    EscreveTudo(erro, ansi.data(), static_cast<DWORD>(ansi.size()));
    return;
  }
  // A progress line may stand where the cursor is: blank its row, start there.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(erro, &info)) {
    COORD inicio{0, info.dwCursorPosition.Y};
    DWORD escritos = 0;
    ::FillConsoleOutputCharacterW(erro, L' ', static_cast<DWORD>(info.dwSize.X), inicio, &escritos);
    ::SetConsoleCursorPosition(erro, inicio);
  }
  DWORD escritos = 0;
  ::WriteConsoleW(erro, console.data(), static_cast<DWORD>(console.size()), &escritos, nullptr);
}

[[noreturn]] void Termina() {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

BOOL WINAPI AoEvento(DWORD evento) {
  if (evento != CTRL_C_EVENT && evento != CTRL_BREAK_EVENT && evento != CTRL_CLOSE_EVENT) {
    return FALSE;  // not ours: the next handler, or the system's
  }
  const bool desfaz = Fase::Interrompe();
  if (comTrava) ::DeleteFileW(trava.c_str());
  if (!desfaz) Termina();
  // The temporary file first: a console's close leaves the program only a
  // few seconds.
  if (comArquivo) ::DeleteFileW(temporario.c_str());
  RodaGancho();
  EscreveMensagem(mensagemConsole, mensagemAnsi);
  Termina();
}

}  // namespace

void Fase::Espera() { ::Sleep(1); }

Guarda::Guarda(const std::string& texto) {
  if (ativa) throw std::logic_error("plataforma::Guarda: one at a time");
  const std::string mensagem = ComAutor(texto);
  mensagemConsole = plataforma::Largo(mensagem);
  mensagemAnsi = ParaArquivo(mensagem);
  temporario.reserve(32768);
  trava.reserve(32768);
  ativa = true;
  Fase::Comeca();
  ::SetConsoleCtrlHandler(AoEvento, TRUE);
}

Guarda::~Guarda() {
  // An event already being handled still sees where the generation got to,
  // and ends the program itself: the statement it stopped may be why this
  // generation ends now.
  ::SetConsoleCtrlHandler(AoEvento, FALSE);
  Fase::EsperaOFimDeUmaInterrupcao();
  ativa = false;
}

void Fase::EncerraPorLimite(const std::string& mensagem, int status) {
  if (!Fase::Interrompe()) return;
  if (comTrava) ::DeleteFileW(trava.c_str());
  if (comArquivo) ::DeleteFileW(temporario.c_str());
  RodaGancho();
  EscreveMensagem(plataforma::Largo(mensagem), ParaArquivo(mensagem));
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));
}

std::thread Fase::FioSemSinais(std::function<void()> corpo) {
  return std::thread(std::move(corpo));
}

AoInterromper::AoInterromper(std::function<void()> acao, int limiteMs)
    : estado_(std::make_unique<Estado>()) {
  if (gancho.load() != nullptr) throw std::logic_error("plataforma::AoInterromper: one at a time");
  Estado* estado = estado_.get();
  estado->acao = std::move(acao);
  estado->limiteMs = limiteMs;
  estado->pedido = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  estado->feito = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!estado->pedido || !estado->feito) throw ErroDoSistema(static_cast<int>(::GetLastError()));
  estado->fio = std::thread([estado] {
    ::WaitForSingleObject(estado->pedido, INFINITE);
    if (estado->fim) return;
    try {
      estado->acao();
    } catch (...) {
      // Dropped, as the header says: the program is ending.
    }
    ::SetEvent(estado->feito);
  });
  gancho = estado;
}

AoInterromper::~AoInterromper() {
  gancho = nullptr;
  // A handler or a Limite that ran out may be running the action from a
  // thread of its own: the program is ending there, and this state must stay.
  Fase::EsperaOFimDeUmaInterrupcao();
  estado_->fim = true;
  ::SetEvent(estado_->pedido);
  estado_->fio.join();
}

void Registra(const std::string& caminho) {
  comArquivo = false;
  temporario = plataforma::CaminhoLargo(caminho);
  comArquivo = true;
}

void Esquece() { comArquivo = false; }

void RegistraTrava(const std::string& caminho) {
  comTrava = false;
  trava = plataforma::CaminhoLargo(caminho);
  comTrava = true;
}

void EsqueceTrava() { comTrava = false; }

Adiamento::Adiamento() : faseAntes_(Fase::Adia()) {}

Adiamento::~Adiamento() { Fase::Retoma(faseAntes_, feito_); }

// A console's line is left to the control handler of a generation.
LinhaLimpa::LinhaLimpa() = default;
LinhaLimpa::~LinhaLimpa() = default;

}  // namespace ximbra::plataforma
