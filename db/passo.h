// What a database operation that never waits asks of its caller. Such an
// operation runs in steps: each step does what it can without waiting and
// returns a Passo that says what must happen before the next one (the
// connection's socket readable or writable, or a timeout passed); the caller
// waits for that with its own means (an event loop's socket notifier and
// timer) and calls the operation's Continua() with what happened. A Passo
// that waits for nothing says the operation is over.
#pragma once

#include <cstdint>

namespace ximbra::db {

// What a step waits for, and what the caller hands to Continua(); the
// values are the client library's own.
enum Evento : int {
  kLeitura = 1,  // the socket has something to read
  kEscrita = 2,  // the socket takes more to send
  kExcecao = 4,  // the socket has urgent data or an error
  kPrazo = 8,    // prazoMs have passed
};

struct Passo {
  int eventos = 0;             // Evento bits; 0: the operation is over
  std::intptr_t soquete = -1;  // the socket the events are about
  unsigned prazoMs = 0;        // with kPrazo

  bool Feito() const { return eventos == 0; }
  static Passo Pronto() { return {}; }
};

}  // namespace ximbra::db
