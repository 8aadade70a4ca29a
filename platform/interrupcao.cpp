// The part of platform/interrupcao.h that is the same on both platforms: the
// generation's phase (platform/interrupcao_fase.h) and the program's name before
// the message.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/interrupcao.h"
#include "platform/interrupcao_fase.h"

namespace ximbra::plataforma {
namespace {

std::string autor;

}  // namespace

void DefineAutor(const std::string& nome) { autor = nome; }

std::string ComAutor(const std::string& mensagem) { return autor + mensagem; }

struct Limite::Estado {
  std::mutex trava;
  std::condition_variable mudou;
  bool fim = false;       // the run is over: the thread stops waiting
  bool esgotado = false;  // time ran out: the thread is ending the program
  bool nada = false;      // ... or found the new content in place
  std::thread fio;
};

Limite::Limite(int segundos, const std::string& texto, int status)
    : estado_(std::make_unique<Estado>()) {
  const std::string mensagem = ComAutor(texto);
  Estado* estado = estado_.get();
  estado->fio = Fase::FioSemSinais([estado, segundos, mensagem, status] {
    std::unique_lock trava(estado->trava);
    if (estado->mudou.wait_for(trava, std::chrono::seconds(segundos),
                               [estado] { return estado->fim; })) {
      return;
    }
    estado->esgotado = true;
    trava.unlock();
    Fase::EncerraPorLimite(mensagem, status);
    trava.lock();
    estado->nada = true;
    estado->mudou.notify_all();
  });
}

Limite::~Limite() {
  {
    std::unique_lock trava(estado_->trava);
    estado_->fim = true;
    estado_->mudou.notify_all();
    // Time ran out: the program ends from that thread, unless the new
    // content was in place.
    estado_->mudou.wait(trava, [this] { return !estado_->esgotado || estado_->nada; });
  }
  estado_->fio.join();
}

namespace {

enum Momento : int {
  kLivre,         // an interruption undoes what there is
  kAdiada,        // a step that must not be cut is running
  kNoLugar,       // the new content is in place: nothing to undo
  kInterrompida,  // a handler is at work
};
std::atomic<int> fase{kLivre};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool Fase::Interrompe() {
  int atual = fase.load();
  for (;;) {
    if (atual == kAdiada) {
      Espera();
      atual = fase.load();
      continue;
    }
    if (atual == kNoLugar) return false;
    if (atual == kInterrompida) {
      // Another handler is ending the program.
      for (;;) Espera();
    }
    if (fase.compare_exchange_weak(atual, kInterrompida)) return true;
  }
}

int Fase::Adia() {
  int atual = fase.load();
  while (atual != kInterrompida && !fase.compare_exchange_weak(atual, kAdiada)) {
  }
  // A handler is ending the program: wait for it.
  if (atual == kInterrompida) {
    for (;;) Espera();
  }
  return atual;
}

void Fase::Retoma(int antes, bool feito) { fase = feito ? kNoLugar : antes; }

void Fase::Comeca() {
  int atual = fase.load();
  while (atual != kInterrompida && !fase.compare_exchange_weak(atual, kLivre)) {
  }
  if (atual == kInterrompida) {
    for (;;) Espera();
  }
}

void Fase::EsperaOFimDeUmaInterrupcao() {
  if (fase.load() != kInterrompida) return;
  for (;;) Espera();
}

}  // namespace ximbra::plataforma
