/*
 * Cleans up when a signal ends the program. While a Guarda lives, AoSinal removes the registered
 * lock and, if the phase still allows undoing, the temporary file, writes the message and ends by
 * the same signal. Paths and message wait in fixed buffers because a handler may not allocate.
 * Adiamento holds signals back around a step; LinhaLimpa only clears the terminal's line.
 */
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "util/interrupcao.h"
#include "util/interrupcao_fase.h"
#include "util/sinais_posix.h"
#include "util/terminal.h"

namespace ximbra::interrupcao {
namespace {

std::atomic<bool> comArquivo{false};  // temporario holds a file to remove
std::atomic<bool> comTrava{false};    // trava holds a lock's name to remove
// A signal handler may use an atomic only if it is lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

char temporario[4096];
char trava[4096];
char mensagem[4096];
std::size_t tamanhoMensagem = 0;
sinais::Anteriores anteriores;
bool ativa = false;

// Ends the program as the signal does by default.
[[noreturn]] void Termina(int sinal) {
  struct sigaction padrao {};
  padrao.sa_handler = SIG_DFL;
  sigemptyset(&padrao.sa_mask);
  sigaction(sinal, &padrao, nullptr);
  sigset_t so;
  sigemptyset(&so);
  sigaddset(&so, sinal);
  // Where the signal is blocked, as it normally is inside its own handler, raise leaves it pending
  // and the unblocking delivers it; _exit is the fallback, with status 143 for signal 15.
  raise(sinal);
  pthread_sigmask(SIG_UNBLOCK, &so, nullptr);
  _exit(128 + sinal);
}

// Only async-signal-safe calls from here on.
void AoSinal(int sinal) {
  const bool desfaz = fase::Interrompe();
  // The lock's name goes either way: this process holds the lock.
  if (comTrava) unlink(trava);
  if (!desfaz) Termina(sinal);
  if (comArquivo) unlink(temporario);
  // A write may take only part of the message, so the rest is offered again until an error or
  // zero.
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
  Copia(mensagem, sizeof mensagem, (EhTerminal(Fluxo::Erro) ? "\r\033[K" : "") + ComAutor(texto),
        &tamanhoMensagem);
  sinais::Toma(anteriores, AoSinal);
}

Guarda::~Guarda() {
  sinais::Devolve(anteriores);
  fase::Livre();
  ativa = false;
}

namespace {

sinais::Anteriores antesDaLinha;

// Only async-signal-safe calls.
void LimpaLinha(int sinal) {
  static constexpr char kLimpa[] = "\r\033[K";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kLimpa, sizeof kLimpa - 1);
  sinais::Repete(antesDaLinha, sinal);
}

}  // namespace

LinhaLimpa::LinhaLimpa() {
  if (EhTerminal(Fluxo::Erro)) sinais::Toma(antesDaLinha, LimpaLinha);
}

LinhaLimpa::~LinhaLimpa() { sinais::Devolve(antesDaLinha); }

void Registra(const std::string& caminho) {
  // The flag is down while the buffer changes, so a signal in between does not unlink a
  // half-copied path. A path of 4096 bytes or more is cut by Copia and leaves the flag down.
  comArquivo = false;
  Copia(temporario, sizeof temporario, caminho, nullptr);
  comArquivo = caminho.size() < sizeof temporario;
}

void Esquece() { comArquivo = false; }

void RegistraTrava(const std::string& caminho) {
  comTrava = false;
  Copia(trava, sizeof trava, caminho, nullptr);
  comTrava = caminho.size() < sizeof trava;
}

void EsqueceTrava() { comTrava = false; }

Adiamento::Adiamento() {
  static_assert(sizeof(sigset_t) <= sizeof antes_);
  const sigset_t bloqueados = sinais::Conjunto();
  pthread_sigmask(SIG_BLOCK, &bloqueados, reinterpret_cast<sigset_t*>(antes_));
  faseAntes_ = fase::Adia();
}

Adiamento::~Adiamento() {
  // The phase is settled before the mask is restored, because a signal held back arrives at that
  // moment and AoSinal asks the phase whether to undo.
  fase::Retoma(faseAntes_, feito_);
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(antes_), nullptr);
}

}  // namespace ximbra::interrupcao
