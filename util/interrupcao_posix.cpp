#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "util/interrupcao.h"
#include "util/interrupcao_fase.h"
#include "util/terminal.h"

namespace ximbra::interrupcao {
namespace {

constexpr int kSinais[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kQuantos = sizeof kSinais / sizeof kSinais[0];

std::atomic<bool> comArquivo{false};  // temporario holds a file to remove
static_assert(std::atomic<bool>::is_always_lock_free);

char temporario[4096];
char mensagem[4096];
std::size_t tamanhoMensagem = 0;
struct sigaction anteriores[kQuantos];
bool instalados[kQuantos];
bool ativa = false;

sigset_t Conjunto() {
  sigset_t sinais;
  sigemptyset(&sinais);
  for (int s : kSinais) sigaddset(&sinais, s);
  return sinais;
}

// Ends the program as the signal does by default.
[[noreturn]] void Termina(int sinal) {
  struct sigaction padrao {};
  padrao.sa_handler = SIG_DFL;
  sigemptyset(&padrao.sa_mask);
  sigaction(sinal, &padrao, nullptr);
  sigset_t so;
  sigemptyset(&so);
  sigaddset(&so, sinal);
  raise(sinal);
  pthread_sigmask(SIG_UNBLOCK, &so, nullptr);
  _exit(128 + sinal);
}

// Only async-signal-safe calls from here on.
void AoSinal(int sinal) {
  if (!fase::Interrompe()) Termina(sinal);
  if (comArquivo) unlink(temporario);
  for (std::size_t feito = 0; feito < tamanhoMensagem;) {
    const ssize_t n = write(STDERR_FILENO, mensagem + feito, tamanhoMensagem - feito);
    if (n <= 0) break;
    feito += static_cast<std::size_t>(n);
  }
  Termina(sinal);
}

void Copia(char* destino, std::size_t espaco, const std::string& texto, std::size_t* tamanho) {
  const std::size_t n = texto.size() < espaco - 1 ? texto.size() : espaco - 1;
  std::memcpy(destino, texto.data(), n);
  destino[n] = '\0';
  if (tamanho) *tamanho = n;
}

}  // namespace

void fase::Espera() {
  const timespec pouco{0, 1000000};
  nanosleep(&pouco, nullptr);
}

Guarda::Guarda(const std::string& texto) {
  if (ativa) throw std::logic_error("interrupcao::Guarda: one at a time");
  ativa = true;
  Copia(mensagem, sizeof mensagem, (EhTerminal(Fluxo::Erro) ? "\r\033[K" : "") + texto,
        &tamanhoMensagem);
  for (int i = 0; i < kQuantos; ++i) {
    instalados[i] = false;
    if (sigaction(kSinais[i], nullptr, &anteriores[i]) != 0) continue;
    // Ignored by the parent: a shell's background job, nohup. It stays so.
    if (!(anteriores[i].sa_flags & SA_SIGINFO) && anteriores[i].sa_handler == SIG_IGN) continue;
    struct sigaction nova {};
    nova.sa_handler = AoSinal;
    nova.sa_mask = Conjunto();
    instalados[i] = sigaction(kSinais[i], &nova, nullptr) == 0;
  }
}

Guarda::~Guarda() {
  for (int i = 0; i < kQuantos; ++i) {
    if (instalados[i]) sigaction(kSinais[i], &anteriores[i], nullptr);
  }
  fase::Livre();
  ativa = false;
}

namespace {

struct sigaction antesDaLinha[kQuantos];
bool linhaInstalada[kQuantos];

// Only async-signal-safe calls.
void LimpaLinha(int sinal) {
  static constexpr char kLimpa[] = "\r\033[K";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kLimpa, sizeof kLimpa - 1);
  for (int i = 0; i < kQuantos; ++i) {
    if (kSinais[i] == sinal) sigaction(sinal, &antesDaLinha[i], nullptr);
  }
  // Pending until this handler returns, then delivered as before.
  raise(sinal);
}

}  // namespace

LinhaLimpa::LinhaLimpa() {
  for (int i = 0; i < kQuantos; ++i) {
    linhaInstalada[i] = false;
    if (!EhTerminal(Fluxo::Erro) || sigaction(kSinais[i], nullptr, &antesDaLinha[i]) != 0) {
      continue;
    }
    if (!(antesDaLinha[i].sa_flags & SA_SIGINFO) && antesDaLinha[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction nova {};
    nova.sa_handler = LimpaLinha;
    nova.sa_mask = Conjunto();
    linhaInstalada[i] = sigaction(kSinais[i], &nova, nullptr) == 0;
  }
}

LinhaLimpa::~LinhaLimpa() {
  for (int i = 0; i < kQuantos; ++i) {
    if (linhaInstalada[i]) sigaction(kSinais[i], &antesDaLinha[i], nullptr);
    linhaInstalada[i] = false;
  }
}

void Registra(const std::string& caminho) {
  comArquivo = false;
  Copia(temporario, sizeof temporario, caminho, nullptr);
  comArquivo = caminho.size() < sizeof temporario;
}

void Esquece() { comArquivo = false; }

Adiamento::Adiamento() {
  static_assert(sizeof(sigset_t) <= sizeof antes_);
  const sigset_t sinais = Conjunto();
  pthread_sigmask(SIG_BLOCK, &sinais, reinterpret_cast<sigset_t*>(antes_));
  faseAntes_ = fase::Adia();
}

Adiamento::~Adiamento() {
  fase::Retoma(faseAntes_, feito_);
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(antes_), nullptr);
}

}  // namespace ximbra::interrupcao
