/*
 * Asks isatty about standard output for kSaida, standard error for kErro.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace ximbra::plataforma {

bool EhTerminal(Fluxo fluxo) {
  return ::isatty(fluxo == Fluxo::kSaida ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace ximbra::plataforma
