/*
 * Builds the progress text, whose line count is grouped by ComMilhar.
 */
#include "layout/progresso.h"

namespace ximbra::layout {

std::string ComMilhar(std::uint64_t valor, const std::string& milhar) {
  const std::string digitos = std::to_string(valor);
  std::string texto;
  for (std::size_t i = 0; i < digitos.size(); ++i) {
    // Counts the digits still to come: "1234567" gets a separator before "2" (six left) and "5"
    // (three left). Without i > 0, "123456" would start with one.
    if (i > 0 && (digitos.size() - i) % 3 == 0) texto += milhar;
    texto += digitos[i];
  }
  return texto;
}

std::string TextoProgresso(bool respondeu, std::int64_t segundos, std::uint64_t linhas,
                           bool concluindo, const std::string& milhar) {
  if (!respondeu) return "Aguardando o servidor: " + std::to_string(segundos) + " s";
  std::string texto = "O servidor respondeu em " + std::to_string(segundos) +
                      " s; linhas gravadas: " + ComMilhar(linhas, milhar);
  if (concluindo) texto += "; gravando no disco";
  return texto;
}

}  // namespace ximbra::layout
