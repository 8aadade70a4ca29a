/*
 * Asks the C runtime whether an output stream is interactive.
 */
#include <io.h>
#include <stdio.h>

#include "platform/terminal.h"

namespace ximbra::plataforma {

// True for any character device, NUL included.
bool EhTerminal(Fluxo fluxo) {
  return _isatty(_fileno(fluxo == Fluxo::kSaida ? stdout : stderr)) != 0;
}

}  // namespace ximbra::plataforma
