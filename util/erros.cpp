#include "util/erros.h"

#include <cerrno>

namespace ximbra {

ErroConversao::ErroConversao(std::string_view texto)
    : Erro("'" + std::string(texto) + "' is not a valid integer value") {}

ErroData::ErroData(std::string_view texto)
    : Erro("'" + std::string(texto) + "' is not a valid date") {}

ErroEntradaSaida ErroDoSistema(int codigo) {
  if (codigo == EACCES || codigo == EPERM || codigo == EROFS) {
    return ErroEntradaSaida(codigo, "File access denied");
  }
  return ErroEntradaSaida(codigo, "I/O error " + std::to_string(codigo));
}

std::string TextoDoErro(std::string_view mensagem) {
  std::string texto(mensagem);
  if (!texto.empty() && static_cast<unsigned char>(texto.back()) > '.') texto += '.';
  return texto;
}

}  // namespace ximbra
