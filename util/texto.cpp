#include "util/texto.h"

namespace ximbra {

std::string CompletaEsquerda(std::string_view valor, std::string_view preenche, int largura) {
  std::string resultado;
  const auto tamanho = static_cast<long long>(valor.size());
  for (long long i = tamanho; i < largura; ++i) resultado += preenche;
  resultado += valor;
  return resultado;
}

std::string_view Apara(std::string_view valor) {
  auto branco = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!valor.empty() && branco(valor.front())) valor.remove_prefix(1);
  while (!valor.empty() && branco(valor.back())) valor.remove_suffix(1);
  return valor;
}

}  // namespace ximbra
