#include "util/cifra.h"

#include <chrono>
#include <random>
#include <stdexcept>

#include "util/erros.h"

namespace ximbra {
namespace {

// One piece read as the run-time library reads "$" + piece: one or two
// hexadecimal digits of either case, nothing else.
int LeHexa(std::string_view peca) {
  auto digito = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  int valor = 0;
  for (char c : peca) {
    const int d = digito(c);
    if (d < 0) throw ErroConversao("$" + std::string(peca));
    valor = valor * 16 + d;
  }
  if (peca.empty()) throw ErroConversao("$");
  return valor;
}

void AcrescentaHexa(std::string& destino, unsigned valor) {
  static constexpr char kDigitos[] = "0123456789ABCDEF";
  destino += kDigitos[(valor >> 4) & 0xF];
  destino += kDigitos[valor & 0xF];
}

unsigned SementeAleatoria() {
  // A fresh generator for each call, seeded from a high-resolution clock and
  // the system's entropy source.
  std::random_device dispositivo;
  std::seed_seq semente{
      dispositivo(),
      static_cast<unsigned>(std::chrono::high_resolution_clock::now().time_since_epoch().count())};
  std::mt19937 gerador(semente);
  return std::uniform_int_distribution<unsigned>(0, 255)(gerador);
}

}  // namespace

std::string CifraTexto(std::string_view modo, std::string_view texto, std::string_view chave) {
  if (chave.empty()) throw std::invalid_argument("CifraTexto: empty key");
  std::size_t posChave = 0;  // advances before each character, 1-based
  auto proximaChave = [&]() {
    posChave = posChave < chave.size() ? posChave + 1 : 1;
    return static_cast<unsigned char>(chave[posChave - 1]);
  };

  std::string resultado;
  if (modo == "E") {
    unsigned semente = SementeAleatoria();
    resultado.reserve(2 + 2 * texto.size());
    AcrescentaHexa(resultado, semente);
    for (char c : texto) {
      unsigned v = (static_cast<unsigned char>(c) + semente) % 255;
      v ^= proximaChave();
      AcrescentaHexa(resultado, v);
      semente = v;
    }
  } else if (modo == "D") {
    int semente = LeHexa(texto.substr(0, 2));
    std::size_t pos = 2;  // 0-based position of the next pair
    do {
      const int e = LeHexa(pos < texto.size() ? texto.substr(pos, 2) : std::string_view());
      const int t = proximaChave() ^ e;
      const int simples = t > semente ? t - semente : t + 255 - semente;
      resultado += static_cast<char>(static_cast<unsigned char>(simples));
      semente = e;
      pos += 2;
    } while (pos + 1 < texto.size());
  }
  return resultado;
}

}  // namespace ximbra
