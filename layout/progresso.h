// The texts of a long generation's progress: the command line's progress
// line and the window's progress window say the same.
#pragma once

#include <cstdint>
#include <string>

namespace ximbra::layout {

// valor in decimal digits, milhar between each group of three from the right
// ("1.234.567" with "."): the count of lines.
std::string ComMilhar(std::uint64_t valor, const std::string& milhar);

// Before the server answered: "Aguardando o servidor: <segundos> s", the
// seconds since the query was sent. Once it answered: "O servidor respondeu
// em <segundos> s; linhas gravadas: <linhas>", with "; gravando no disco"
// once every line is written and the file is being made durable.
std::string TextoProgresso(bool respondeu, std::int64_t segundos, std::uint64_t linhas,
                           bool concluindo, const std::string& milhar);

}  // namespace ximbra::layout
