// Whether the program's standard streams reach a terminal (a person) or a
// file or pipe (a script). One implementation per platform.
#pragma once

namespace ximbra::plataforma {

enum class Fluxo { kSaida, kErro };

bool EhTerminal(Fluxo fluxo);

}  // namespace ximbra::plataforma
