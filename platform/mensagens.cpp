// The user's texts of a failure that name a file and the system's reason,
// the same on every platform (platform/plataforma.h).

#include "platform/plataforma.h"

namespace ximbra::plataforma {

std::string FraseGravacao(const std::string& arquivo, int codigo) {
  return "Não foi possível gravar " + arquivo + ": " + MotivoDoErro(codigo, arquivo) + ".";
}

std::string TextoParaUsuario(const std::exception& erro) {
  std::string texto = TextoDoErro(erro.what());
  if (const auto* es = dynamic_cast<const ErroEntradaSaida*>(&erro); es && !es->Arquivo().empty()) {
    texto += '\n';
    texto += es->Motivo().empty()
                 ? FraseGravacao(es->Arquivo(), es->Codigo())
                 : "Não foi possível gravar " + es->Arquivo() + ": " + es->Motivo() + ".";
  }
  if (const auto* conversao = dynamic_cast<const ErroConversao*>(&erro);
      conversao && !conversao->Nota().empty()) {
    texto += '\n';
    texto += conversao->Nota();
  }
  return texto;
}

}  // namespace ximbra::plataforma
