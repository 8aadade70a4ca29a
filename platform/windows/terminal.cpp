#include <io.h>
#include <stdio.h>

#include "util/terminal.h"

namespace ximbra {

bool EhTerminal(Fluxo fluxo) {
  return _isatty(_fileno(fluxo == Fluxo::Saida ? stdout : stderr)) != 0;
}

}  // namespace ximbra
