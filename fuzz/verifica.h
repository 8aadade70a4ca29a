// What every fuzz target shares: stopping with a readable report when a
// property does not hold, and showing arbitrary bytes in that report.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ximbra::fuzz {

// The bytes as C text: printable ASCII as is, everything else escaped, a run
// of 8 or more equal bytes as "<byte x count>", cut after limite characters.
inline std::string Visivel(std::string_view texto, std::size_t limite = 400) {
  static constexpr char kHexa[] = "0123456789abcdef";
  std::string saida = "\"";
  std::size_t i = 0;
  while (i < texto.size()) {
    if (saida.size() > limite) {
      saida += "\"... (" + std::to_string(texto.size()) + " bytes)";
      return saida;
    }
    std::size_t fim = i + 1;
    while (fim < texto.size() && texto[fim] == texto[i]) ++fim;
    const std::size_t repeticoes = fim - i >= 8 ? fim - i : 1;
    const auto c = static_cast<unsigned char>(texto[i]);
    std::string byte;
    if (c == '"' || c == '\\') {
      byte = {'\\', static_cast<char>(c)};
    } else if (c >= 0x20 && c < 0x7f) {
      byte = std::string(1, static_cast<char>(c));
    } else {
      byte = {'\\', 'x', kHexa[c >> 4], kHexa[c & 0xF]};
    }
    saida += repeticoes > 1 ? "<" + byte + " x " + std::to_string(repeticoes) + ">" : byte;
    i += repeticoes;
  }
  return saida + "\"";
}

[[noreturn]] inline void Falha(const char* condicao, const char* arquivo, int linha,
                               const std::string& detalhe) {
  std::fprintf(stderr, "\n*** property failed at %s:%d: %s\n%s\n", arquivo, linha, condicao,
               detalhe.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace ximbra::fuzz

// Stops the run when cond is false; detalhe (a std::string expression) is
// built only then.
#define VERIFICA(cond, detalhe)                                             \
  do {                                                                      \
    if (!(cond)) ::ximbra::fuzz::Falha(#cond, __FILE__, __LINE__, detalhe); \
  } while (0)
