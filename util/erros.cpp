#include "util/erros.h"

#include "util/plataforma.h"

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

std::string FraseGravacao(const std::string& arquivo, int codigo) {
  return "Não foi possível gravar " + arquivo + ": " + plataforma::MotivoDoErro(codigo, arquivo) +
         ".";
}

std::string TextoParaUsuario(const std::exception& erro) {
  std::string texto = TextoDoErro(erro.what());
  if (const auto* es = dynamic_cast<const ErroEntradaSaida*>(&erro); es && !es->Arquivo().empty()) {
    texto += '\n';
    texto += FraseGravacao(es->Arquivo(), es->Codigo());
  }
  if (const auto* banco = dynamic_cast<const ErroBanco*>(&erro); banco && !banco->Frase().empty()) {
    texto += '\n';
    texto += banco->Frase();
  }
  return texto;
}

}  // namespace ximbra
