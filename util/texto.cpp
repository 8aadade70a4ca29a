/*
 * Pads, trims, compares and parses text byte by byte, with no use of the locale. The functions
 * share no state, and only the parsing can reject its input.
 */
#include "util/texto.h"

#include <algorithm>
#include <climits>

#include "util/erros.h"

namespace ximbra {

std::string CompletaEsquerda(std::string_view valor, std::string_view preenche, int largura) {
  std::string resultado;
  const auto tamanho = static_cast<long long>(valor.size());
  for (long long i = tamanho; i < largura; ++i) resultado += preenche;
  resultado += valor;
  return resultado;
}

std::string_view Apara(std::string_view valor) {
  // Without the cast, a byte such as 0xE9 would be negative where char is signed, and would be
  // trimmed as a blank.
  auto branco = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!valor.empty() && branco(valor.front())) valor.remove_prefix(1);
  while (!valor.empty() && branco(valor.back())) valor.remove_suffix(1);
  return valor;
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  auto minuscula = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return minuscula(x) == minuscula(y);
         });
}

std::int32_t TextoParaInteiro(std::string_view texto) {
  std::size_t i = 0;
  while (i < texto.size() && texto[i] == ' ') ++i;
  bool negativo = false;
  if (i < texto.size() && (texto[i] == '-' || texto[i] == '+')) negativo = texto[i++] == '-';
  if (i == texto.size()) throw ErroConversao(texto);
  std::int64_t valor = 0;
  for (; i < texto.size(); ++i) {
    if (texto[i] < '0' || texto[i] > '9') throw ErroConversao(texto);
    valor = valor * 10 + (texto[i] - '0');
    // Lets 2147483648 through, since a minus sign may still make it the lowest 32-bit value, and
    // stops longer numbers before the 64-bit sum can overflow.
    if (valor > std::int64_t{INT32_MAX} + 1) throw ErroConversao(texto);
  }
  if (negativo) valor = -valor;
  // Only an unsigned or "+" 2147483648 is caught here.
  if (valor > INT32_MAX) throw ErroConversao(texto);
  return static_cast<std::int32_t>(valor);
}

}  // namespace ximbra
