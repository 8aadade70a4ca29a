#include <io.h>
#include <stdio.h>

#include "platform/terminal.h"

namespace ximbra::plataforma {

bool EhTerminal(Fluxo fluxo) {
  return _isatty(_fileno(fluxo == Fluxo::Saida ? stdout : stderr)) != 0;
}

}  // namespace ximbra::plataforma
