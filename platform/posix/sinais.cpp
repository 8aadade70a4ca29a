/*
 * Saves, replaces and restores what the signals in kSinais do. Toma must run first: it fills the
 * saved actions, and its tomado flags tell Devolve which ones to put back.
 */
#include "platform/posix/sinais.h"

namespace ximbra::plataforma {

sigset_t Conjunto() {
  sigset_t sinais;
  sigemptyset(&sinais);
  for (int s : kSinais) sigaddset(&sinais, s);
  return sinais;
}

void Toma(Anteriores& antes, void (*handler)(int)) {
  for (int i = 0; i < kQuantos; ++i) {
    antes.tomado[i] = false;
    if (sigaction(kSinais[i], nullptr, &antes.acao[i]) != 0) continue;
    // sa_handler has a meaning only without SA_SIGINFO, so the flag is tested first.
    if (!(antes.acao[i].sa_flags & SA_SIGINFO) && antes.acao[i].sa_handler == SIG_IGN) continue;
    struct sigaction nova {};
    nova.sa_handler = handler;
    nova.sa_mask = Conjunto();
    antes.tomado[i] = sigaction(kSinais[i], &nova, nullptr) == 0;
  }
}

void Devolve(Anteriores& antes) {
  for (int i = 0; i < kQuantos; ++i) {
    if (antes.tomado[i]) sigaction(kSinais[i], &antes.acao[i], nullptr);
    // Cleared, so that a second call restores nothing.
    antes.tomado[i] = false;
  }
}

void Repete(const Anteriores& antes, int sinal) {
  for (int i = 0; i < kQuantos; ++i) {
    if (kSinais[i] == sinal) sigaction(sinal, &antes.acao[i], nullptr);
  }
  raise(sinal);
}

}  // namespace ximbra::plataforma
