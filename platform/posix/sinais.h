// Inside platform, POSIX only: the three signals that end a run from outside
// (SIGINT, SIGTERM, SIGHUP: Ctrl-C, a scheduler stopping a job, the terminal
// closed), taken over for a while and given back, for the interruption of a
// generation and the progress line (platform/posix/interrupcao.cpp) and the
// prompt without echo (platform/posix/plataforma.cpp).
#pragma once

#include <signal.h>

namespace ximbra::plataforma {

inline constexpr int kSinais[] = {SIGINT, SIGTERM, SIGHUP};
inline constexpr int kQuantos = sizeof kSinais / sizeof kSinais[0];

// The three of them, as a signal mask.
sigset_t Conjunto();

// What the signals did before a takeover. Lives where a handler reaches it.
struct Anteriores {
  struct sigaction acao[kQuantos];
  bool tomado[kQuantos];
};

// Gives each signal that the program's parent did not set to be ignored (a
// shell's background job, nohup: it stays so) to `handler`, with the three
// blocked while it runs; what they did before goes to `antes`.
void Toma(Anteriores& antes, void (*handler)(int));

// Gives back each signal that Toma took.
void Devolve(Anteriores& antes);

// Async-signal-safe, for a handler: `sinal` does what it did before again,
// and is raised: pending until the handler returns, then delivered as before.
void Repete(const Anteriores& antes, int sinal);

}  // namespace ximbra::plataforma
