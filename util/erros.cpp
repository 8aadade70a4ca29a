#include "util/erros.h"

namespace ximbra {
namespace {

// "'" + texto + "'" + resto, appended piece by piece (GCC 12 warns wrongly
// about the chained operator+ at -O3).
std::string Citado(std::string_view texto, std::string_view resto) {
  std::string mensagem;
  mensagem.reserve(texto.size() + resto.size() + 2);
  mensagem.append(1, '\'').append(texto).append(1, '\'').append(resto);
  return mensagem;
}

}  // namespace

ErroConversao::ErroConversao(std::string_view texto)
    : Erro(Citado(texto, " is not a valid integer value")) {}

ErroData::ErroData(std::string_view texto) : Erro(Citado(texto, " is not a valid date")) {}

std::string TextoDoErro(std::string_view mensagem) {
  std::string texto(mensagem);
  if (!texto.empty() && static_cast<unsigned char>(texto.back()) > '.') texto += '.';
  return texto;
}

}  // namespace ximbra
