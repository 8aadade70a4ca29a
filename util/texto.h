// Small text routines shared by the layout writer and the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ximbra {

// The fill text repeated (largura - size of valor) times, then valor; valor
// unchanged when it is already as long as largura or longer.
std::string CompletaEsquerda(std::string_view valor, std::string_view preenche, int largura);

// valor without leading and trailing characters of code 32 or less.
std::string_view Apara(std::string_view valor);

// Whether a and b are equal but for the case of ASCII letters.
bool IguaisSemCaixa(std::string_view a, std::string_view b);

// The integer a text holds: leading blanks, an optional sign, decimal digits,
// within 32 bits. Throws ErroConversao with the text otherwise.
std::int32_t TextoParaInteiro(std::string_view texto);

}  // namespace ximbra
