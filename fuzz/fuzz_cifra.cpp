// The password scrambler.
//
// The input is deciphered as it is (any text either deciphers or fails with
// ErroConversao), and enciphered as plain text, then deciphered again: the
// text must come back but for the two byte cases existing files rely on.
// Both run under the default deployment key and under a key taken from the
// input's first bytes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/verifica.h"
#include "util/cifra.h"
#include "util/erros.h"

namespace {

using ximbra::CifraTexto;
using ximbra::ErroConversao;
using ximbra::fuzz::Visivel;

constexpr std::string_view kChavePadrao = "k7Q";

int ValorHexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool SoHexa(std::string_view texto) {
  for (char c : texto) {
    if (ValorHexa(c) < 0) return false;
  }
  return true;
}

std::string Minusculas(std::string_view texto) {
  std::string saida(texto);
  for (char& c : saida) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return saida;
}

// Deciphers; nothing when it failed with ErroConversao. Any other way out is
// a failed property.
std::optional<std::string> Decifra(std::string_view texto, std::string_view chave) {
  try {
    return CifraTexto("D", texto, chave);
  } catch (const ErroConversao&) {
    return std::nullopt;
  } catch (const std::exception& e) {
    VERIFICA(false, "deciphering " + Visivel(texto) + " threw something else: " + e.what());
  } catch (...) {
    VERIFICA(false, "deciphering " + Visivel(texto) + " threw a non-standard exception");
  }
}

void DecifraQualquer(std::string_view texto, std::string_view chave) {
  const std::optional<std::string> simples = Decifra(texto, chave);
  // A well-formed stored form, a seed and n >= 1 pairs, always deciphers to
  // n characters.
  if (texto.size() >= 4 && texto.size() % 2 == 0 && SoHexa(texto)) {
    VERIFICA(simples.has_value(), "well-formed " + Visivel(texto) + " did not decipher");
    VERIFICA(simples->size() == (texto.size() - 2) / 2,
             Visivel(texto) + " deciphered to " + Visivel(*simples));
  }
  // Hexadecimal digits are read in either case.
  const std::optional<std::string> baixa = Decifra(Minusculas(texto), chave);
  VERIFICA(baixa == simples, "lower-case form of " + Visivel(texto) + " deciphers differently");
}

void IdaEVolta(std::string_view simples, std::string_view chave) {
  std::string cifrado;
  try {
    cifrado = CifraTexto("E", simples, chave);
  } catch (...) {
    VERIFICA(false, "enciphering " + Visivel(simples) + " threw");
  }
  VERIFICA(cifrado.size() == 2 + 2 * simples.size(),
           Visivel(simples) + " enciphered to " + Visivel(cifrado));
  for (char c : cifrado) {
    VERIFICA((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'),
             Visivel(simples) + " enciphered to " + Visivel(cifrado));
  }

  const std::optional<std::string> volta = Decifra(cifrado, chave);
  if (simples.empty()) {
    // A lone seed has fewer than three digits: deciphering it fails.
    VERIFICA(!volta.has_value(), "the seed alone " + Visivel(cifrado) + " deciphered to " +
                                     Visivel(volta.value_or("")));
    return;
  }
  VERIFICA(volta.has_value(),
           Visivel(simples) + " enciphered to " + Visivel(cifrado) + ", which does not decipher");

  // s is the enciphered byte before each character: the seed for the first.
  std::string esperado(simples);
  for (std::size_t i = 0; i < simples.size(); ++i) {
    const int s = ValorHexa(cifrado[2 * i]) * 16 + ValorHexa(cifrado[2 * i + 1]);
    const auto c = static_cast<unsigned char>(simples[i]);
    if (c == 0 && s != 255) esperado[i] = static_cast<char>(255);
    if (c == 255 && s == 255) esperado[i] = 0;
  }
  VERIFICA(*volta == esperado, Visivel(simples) + " under key " + Visivel(chave) +
                                   " enciphered to " + Visivel(cifrado) + ", came back as " +
                                   Visivel(*volta) + ", expected " + Visivel(esperado));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);

  // The second key: 1 to 4 bytes after the first, which gives the length.
  std::string chave(kChavePadrao);
  if (tamanho >= 2) {
    const std::size_t n = 1 + dados[0] % 4;
    chave.assign(texto.substr(1, n));
  }

  for (const std::string_view k : {kChavePadrao, std::string_view(chave)}) {
    DecifraQualquer(texto, k);
    IdaEVolta(texto, k);
  }
  return 0;
}
