// The part of platform/interrupcao.h that is the same on both platforms: the
// generation's phase (platform/interrupcao_fase.h) and the program's name before
// the message.
#include <atomic>
#include <string>

#include "platform/interrupcao.h"
#include "platform/interrupcao_fase.h"

namespace ximbra::plataforma {
namespace {

std::string autor;

}  // namespace

void DefineAutor(const std::string& nome) { autor = nome; }

std::string ComAutor(const std::string& mensagem) { return autor + mensagem; }

}  // namespace ximbra::plataforma

namespace ximbra::plataforma::fase {
namespace {

enum Fase : int {
  kLivre,         // an interruption undoes what there is
  kAdiada,        // a step that must not be cut is running
  kNoLugar,       // the new content is in place: nothing to undo
  kInterrompida,  // a handler is at work
};
std::atomic<int> fase{kLivre};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool Interrompe() {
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

int Adia() {
  int atual = fase.load();
  while (atual != kInterrompida && !fase.compare_exchange_weak(atual, kAdiada)) {
  }
  // A handler is ending the program: wait for it.
  if (atual == kInterrompida) {
    for (;;) Espera();
  }
  return atual;
}

void Retoma(int antes, bool feito) { fase = feito ? kNoLugar : antes; }

void Livre() { fase = kLivre; }

void EsperaOFimDeUmaInterrupcao() {
  if (fase.load() != kInterrompida) return;
  for (;;) Espera();
}

}  // namespace ximbra::plataforma::fase
