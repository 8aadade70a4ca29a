#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/interrupcao.h"
#include "platform/interrupcao_fase.h"
#include "platform/plataforma.h"
#include "platform/posix/sinais.h"
#include "platform/terminal.h"
#include "util/erros.h"

namespace ximbra::plataforma {

struct AoInterromper::Estado {
  std::function<void()> acao;
  int limiteMs = 0;
  int pedido[2] = {-1, -1};  // the handler's byte to the thread
  std::atomic<bool> feito{false};
  std::thread fio;
};

namespace {

std::atomic<AoInterromper::Estado*> gancho{nullptr};
static_assert(std::atomic<AoInterromper::Estado*>::is_always_lock_free);

// Only async-signal-safe calls: asks the thread for the action and waits for
// it, at most for its limit.
void RodaGancho() {
  AoInterromper::Estado* estado = gancho.load();
  if (estado == nullptr) return;
  const char pede = 'c';
  if (write(estado->pedido[1], &pede, 1) != 1) return;
  timespec inicio{};
  clock_gettime(CLOCK_MONOTONIC, &inicio);
  while (!estado->feito.load()) {
    timespec agora{};
    clock_gettime(CLOCK_MONOTONIC, &agora);
    // In nanoseconds: the nanoseconds' difference alone may be negative, and
    // dividing it first would end the wait up to a millisecond early.
    const long long passados =
        (agora.tv_sec - inicio.tv_sec) * 1000000000LL + (agora.tv_nsec - inicio.tv_nsec);
    if (passados >= estado->limiteMs * 1000000LL) return;
    Fase::Espera();
  }
}

std::atomic<bool> comArquivo{false};  // temporario holds a file to remove
std::atomic<bool> comTrava{false};    // trava holds a lock's name to remove
static_assert(std::atomic<bool>::is_always_lock_free);

char temporario[4096];
char trava[4096];
char mensagem[4096];
std::size_t tamanhoMensagem = 0;
plataforma::Anteriores anteriores;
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
  raise(sinal);
  pthread_sigmask(SIG_UNBLOCK, &so, nullptr);
  _exit(128 + sinal);
}

// Only async-signal-safe calls from here on.
void AoSinal(int sinal) {
  const bool desfaz = Fase::Interrompe();
  // The lock's name goes either way: this process holds the lock.
  if (comTrava) unlink(trava);
  if (!desfaz) Termina(sinal);
  if (comArquivo) unlink(temporario);
  RodaGancho();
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

void Fase::Espera() {
  const timespec pouco{0, 1000000};
  nanosleep(&pouco, nullptr);
}

Guarda::Guarda(const std::string& texto) {
  if (ativa) throw std::logic_error("plataforma::Guarda: one at a time");
  ativa = true;
  Copia(mensagem, sizeof mensagem, (EhTerminal(Fluxo::kErro) ? "\r\033[K" : "") + ComAutor(texto),
        &tamanhoMensagem);
  Fase::Comeca();
  plataforma::Toma(anteriores, AoSinal);
}

Guarda::~Guarda() {
  plataforma::Devolve(anteriores);
  ativa = false;
}

void Fase::EncerraPorLimite(const std::string& texto, int status) {
  if (!Fase::Interrompe()) return;
  if (comTrava) unlink(trava);
  if (comArquivo) unlink(temporario);
  RodaGancho();
  const std::string linha = (EhTerminal(Fluxo::kErro) ? "\r\033[K" : "") + texto;
  for (std::size_t feito = 0; feito < linha.size();) {
    const ssize_t n = write(STDERR_FILENO, linha.data() + feito, linha.size() - feito);
    if (n <= 0) break;
    feito += static_cast<std::size_t>(n);
  }
  _exit(status);
}

std::thread Fase::FioSemSinais(std::function<void()> corpo) {
  const sigset_t sinais = plataforma::Conjunto();
  sigset_t antes;
  pthread_sigmask(SIG_BLOCK, &sinais, &antes);
  try {
    std::thread fio(std::move(corpo));
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    return fio;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    throw;
  }
}

namespace {

plataforma::Anteriores antesDaLinha;

// Only async-signal-safe calls.
void LimpaLinha(int sinal) {
  static constexpr char kLimpa[] = "\r\033[K";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kLimpa, sizeof kLimpa - 1);
  plataforma::Repete(antesDaLinha, sinal);
}

}  // namespace

LinhaLimpa::LinhaLimpa() {
  if (EhTerminal(Fluxo::kErro)) plataforma::Toma(antesDaLinha, LimpaLinha);
}

LinhaLimpa::~LinhaLimpa() { plataforma::Devolve(antesDaLinha); }

AoInterromper::AoInterromper(std::function<void()> acao, int limiteMs)
    : estado_(std::make_unique<Estado>()) {
  if (gancho.load() != nullptr) throw std::logic_error("plataforma::AoInterromper: one at a time");
  Estado* estado = estado_.get();
  estado->acao = std::move(acao);
  estado->limiteMs = limiteMs;
  if (pipe2(estado->pedido, O_CLOEXEC) != 0) throw ErroDoSistema(errno);
  // The thread takes none of the signals: each reaches the thread it
  // interrupts, and the handler there waits for this one.
  const sigset_t sinais = plataforma::Conjunto();
  sigset_t antes;
  pthread_sigmask(SIG_BLOCK, &sinais, &antes);
  try {
    estado->fio = std::thread([estado] {
      char pedido = 0;
      ssize_t n = 0;
      while ((n = read(estado->pedido[0], &pedido, 1)) < 0 && errno == EINTR) {
      }
      if (n != 1 || pedido != 'c') return;
      try {
        estado->acao();
      } catch (...) {
        // Dropped, as the header says: the program is ending.
      }
      estado->feito = true;
    });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    close(estado->pedido[0]);
    close(estado->pedido[1]);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  gancho = estado;
}

AoInterromper::~AoInterromper() {
  gancho = nullptr;
  // A Limite that ran out may be running the action from its own thread:
  // the program is ending there, and this state must stay.
  Fase::EsperaOFimDeUmaInterrupcao();
  const char fim = 'f';
  [[maybe_unused]] const ssize_t n = write(estado_->pedido[1], &fim, 1);
  estado_->fio.join();
  close(estado_->pedido[0]);
  close(estado_->pedido[1]);
}

void Registra(const std::string& caminho) {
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
  const sigset_t bloqueados = plataforma::Conjunto();
  pthread_sigmask(SIG_BLOCK, &bloqueados, reinterpret_cast<sigset_t*>(antes_));
  faseAntes_ = Fase::Adia();
}

Adiamento::~Adiamento() {
  Fase::Retoma(faseAntes_, feito_);
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(antes_), nullptr);
}

}  // namespace ximbra::plataforma
