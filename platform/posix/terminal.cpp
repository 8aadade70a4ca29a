#include <unistd.h>

#include "util/terminal.h"

namespace ximbra {

bool EhTerminal(Fluxo fluxo) {
  return ::isatty(fluxo == Fluxo::Saida ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace ximbra
