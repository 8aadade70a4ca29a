// Joining a query's lines into one statement.
//
// The input is split at LF into the query's lines (so that joining them with
// LF gives the input back). A scanner of its own finds the quoted literals of
// the joined text: a quote opens a literal outside one; inside, a backslash
// takes the next character whatever it is (the LF between two lines too), and
// the opening quote closes it; a literal left open runs to the end.
//
// Properties: the statement is the joined text with every run of blanks
// outside literals made one blank and both ends trimmed; it holds no two
// blanks in a row, no tab, CR or LF outside literals, no blank at either end
// outside a literal; and its literals are the input's, in order and unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/consulta.h"
#include "fuzz/verifica.h"

namespace {

using ximbra::fuzz::Visivel;

bool Branco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text cut into pieces that are either one whole literal (quotes
// included) or text outside literals.
struct Peca {
  std::string_view texto;
  bool literal;
};

std::vector<Peca> Pecas(std::string_view texto) {
  std::vector<Peca> pecas;
  std::size_t i = 0;
  while (i < texto.size()) {
    const std::size_t inicio = i;
    const char c = texto[i];
    if (c == '"' || c == '\'') {
      ++i;
      bool fechado = false;
      while (i < texto.size() && !fechado) {
        if (texto[i] == '\\') {
          i += i + 1 < texto.size() ? 2 : 1;
        } else {
          fechado = texto[i++] == c;
        }
      }
      pecas.push_back({texto.substr(inicio, i - inicio), true});
    } else {
      while (i < texto.size() && texto[i] != '"' && texto[i] != '\'') ++i;
      pecas.push_back({texto.substr(inicio, i - inicio), false});
    }
  }
  return pecas;
}

// The statement expected from the joined text.
std::string Esperado(const std::vector<Peca>& pecas) {
  std::string saida;
  bool branco = false;
  for (const Peca& peca : pecas) {
    if (peca.literal) {
      if (branco && !saida.empty()) saida += ' ';
      branco = false;
      saida += peca.texto;
      continue;
    }
    for (char c : peca.texto) {
      if (Branco(c)) {
        branco = true;
        continue;
      }
      if (branco && !saida.empty()) saida += ' ';
      branco = false;
      saida += c;
    }
  }
  return saida;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  std::vector<std::string> linhas;
  if (!entrada.empty()) {
    std::size_t inicio = 0;
    for (;;) {
      const std::size_t lf = entrada.find('\n', inicio);
      linhas.emplace_back(entrada.substr(inicio, lf - inicio));
      if (lf == std::string_view::npos) break;
      inicio = lf + 1;
    }
  }

  const std::string comando = ximbra::db::JuntaLinhas(linhas);
  const std::string contexto =
      "lines " + Visivel(entrada, 600) + " joined to " + Visivel(comando, 600) + ": ";

  // The statement outside its literals.
  const std::vector<Peca> saida = Pecas(comando);
  for (std::size_t p = 0; p < saida.size(); ++p) {
    const Peca& peca = saida[p];
    if (peca.literal) continue;
    const std::string_view t = peca.texto;
    for (std::size_t i = 0; i < t.size(); ++i) {
      VERIFICA(t[i] != '\t' && t[i] != '\r' && t[i] != '\n',
               contexto + "tab, CR or LF outside literals");
      VERIFICA(!(t[i] == ' ' && i + 1 < t.size() && t[i + 1] == ' '),
               contexto + "two blanks outside literals");
    }
    VERIFICA(!(p == 0 && t.starts_with(' ')), contexto + "blank at the start");
    VERIFICA(!(p + 1 == saida.size() && t.ends_with(' ')), contexto + "blank at the end");
  }

  // The literals, unchanged and in order.
  std::vector<std::string_view> literaisEntrada, literaisSaida;
  const std::vector<Peca> pecasEntrada = Pecas(entrada);
  for (const Peca& peca : pecasEntrada) {
    if (peca.literal) literaisEntrada.push_back(peca.texto);
  }
  for (const Peca& peca : saida) {
    if (peca.literal) literaisSaida.push_back(peca.texto);
  }
  VERIFICA(literaisSaida == literaisEntrada,
           contexto + std::to_string(literaisEntrada.size()) + " literals in, " +
               std::to_string(literaisSaida.size()) + " out, or changed");

  const std::string esperado = Esperado(pecasEntrada);
  VERIFICA(comando == esperado, contexto + "expected " + Visivel(esperado, 600));
  return 0;
}
