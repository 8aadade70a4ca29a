// Reading decimal numbers.
//
// Every input is read as it is, and its digits checked for form. The input
// also drives a generator of well-formed numbers, "[blanks][sign]digits
// [(.|,)digits][(e|E)[sign]digits][blanks]", long runs of zeros included,
// whose value is known: plain ones must read back digit for digit; with an
// exponent, the digits shifted by it, or zero for a value far beyond the
// floating-point range.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/verifica.h"
#include "util/decimal.h"

namespace {

using ximbra::Decimal;
using ximbra::fuzz::Visivel;

bool SoDigitos(std::string_view texto) {
  for (char c : texto) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void VerificaForma(const Decimal& d, std::string_view texto) {
  const std::string contexto =
      Visivel(texto) + " read as negativo=" + std::to_string(d.Negativo()) +
      " inteiro=" + Visivel(d.Inteiro()) + " fracao=" + Visivel(d.Fracao()) + ": ";
  VERIFICA(SoDigitos(d.Inteiro()), contexto + "integer part not only digits");
  VERIFICA(!d.Inteiro().starts_with('0'), contexto + "leading zero");
  VERIFICA(SoDigitos(d.Fracao()), contexto + "fraction not only digits");
  VERIFICA(!d.Fracao().ends_with('0'), contexto + "trailing zero");
  VERIFICA(d.Zero() == (d.Inteiro().empty() && d.Fracao().empty()), contexto + "Zero() wrong");
  VERIFICA(!(d.Zero() && d.Negativo()), contexto + "negative zero");
  // A copy keeps its own digits after the original is gone.
  Decimal copia;
  {
    const Decimal temporario = d;
    copia = temporario;
  }
  VERIFICA(copia.Inteiro() == d.Inteiro() && copia.Fracao() == d.Fracao() &&
               copia.Negativo() == d.Negativo(),
           contexto + "a copy differs");
}

// Takes bytes from the front of the input; zeros once it is used up.
class Fonte {
 public:
  Fonte(const std::uint8_t* dados, std::size_t tamanho) : dados_(dados), resto_(tamanho) {}
  unsigned Byte() {
    if (resto_ == 0) return 0;
    --resto_;
    return *dados_++;
  }
  unsigned Dois() { return Byte() | Byte() << 8; }

 private:
  const std::uint8_t* dados_;
  std::size_t resto_;
};

// The number as the reader should see it.
struct Esperado {
  bool zero = true;       // or beyond the range: reads as zero
  bool conhecido = true;  // false where either reading is defensible
  bool negativo = false;
  std::string inteiro, fracao;
};

void Gera(Fonte& fonte, std::string& texto, Esperado& esperado) {
  const unsigned opcoes = fonte.Byte();
  const bool negativo = opcoes & 1;
  const bool comSinal = opcoes & 2;
  const char ponto = (opcoes & 4) ? ',' : '.';
  const bool comPonto = opcoes & 8;
  const bool comExpoente = opcoes & 16;
  const bool brancos = opcoes & 32;
  const char e = (opcoes & 64) ? 'E' : 'e';

  // The digits: zeros, up to 24 digits of the input, zeros.
  std::string digitos(fonte.Dois() % 6000, '0');
  const unsigned meio = fonte.Byte() % 25;
  for (unsigned i = 0; i < meio; ++i) digitos += static_cast<char>('0' + fonte.Byte() % 10);
  digitos.append(fonte.Dois() % 6000, '0');
  const std::size_t corte = comPonto ? fonte.Dois() % (digitos.size() + 1) : digitos.size();
  const std::string inteiro = digitos.substr(0, corte);
  const std::string fracao = digitos.substr(corte);

  long long expoente = 0;
  std::string textoExpoente;
  if (comExpoente) {
    const unsigned forma = fonte.Byte();
    const unsigned zeros = forma & 3;
    // Small exponents mostly, some large, a few with very many digits.
    const unsigned bruto = fonte.Dois() | (forma & 0x80 ? fonte.Dois() << 16 : 0U);
    expoente = bruto;
    textoExpoente.assign(zeros, '0');
    textoExpoente += std::to_string(bruto);
    if (forma & 0x40) {
      textoExpoente += "000000000";  // many times larger than any range
      expoente = 1'000'000'000LL * bruto;
    }
    if (forma & 4) expoente = -expoente;
    textoExpoente.insert(0, forma & 4 ? "-" : ((forma & 8) ? "+" : ""));
  }

  if (brancos) texto += "  ";
  if (negativo) texto += '-';
  if (!negativo && comSinal) texto += '+';
  texto += inteiro;
  if (comPonto) texto += ponto;
  texto += fracao;
  if (comExpoente) {
    texto += e;
    texto += textoExpoente;
  }
  if (brancos) texto += ' ';

  if (digitos.empty()) return;  // no digit at all: not a number

  // Significant digits and how many of them stand before the point.
  std::size_t a = 0;
  while (a < digitos.size() && digitos[a] == '0') ++a;
  std::size_t b = digitos.size();
  while (b > a && digitos[b - 1] == '0') --b;
  if (a == b) return;  // zero
  const std::string significativos = digitos.substr(a, b - a);
  const long long antesDoPonto =
      static_cast<long long>(corte) - static_cast<long long>(a) + expoente;

  esperado.negativo = negativo;
  if (comExpoente) {
    // Plain digits are read whatever their number; an exponent can take the
    // value out of the floating-point range (about 1e-324 to 1.8e308), and
    // far out of it the value reads as zero. Near the ends either reading
    // is accepted.
    if (antesDoPonto > 400 || antesDoPonto < -400) return;
    if (antesDoPonto > 308 || antesDoPonto < -300) {
      esperado.conhecido = false;
      return;
    }
  }
  esperado.zero = false;
  const long long n = static_cast<long long>(significativos.size());
  if (antesDoPonto <= 0) {
    esperado.fracao.assign(static_cast<std::size_t>(-antesDoPonto), '0');
    esperado.fracao += significativos;
  } else if (antesDoPonto >= n) {
    esperado.inteiro = significativos;
    esperado.inteiro.append(static_cast<std::size_t>(antesDoPonto - n), '0');
  } else {
    esperado.inteiro = significativos.substr(0, static_cast<std::size_t>(antesDoPonto));
    esperado.fracao = significativos.substr(static_cast<std::size_t>(antesDoPonto));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  VerificaForma(Decimal::Le(entrada), entrada);

  Fonte fonte(dados, tamanho);
  std::string texto;
  Esperado esperado;
  Gera(fonte, texto, esperado);
  const Decimal d = Decimal::Le(texto);
  VerificaForma(d, texto);
  if (!esperado.conhecido) return 0;
  const std::string contexto =
      Visivel(texto) + " read as negativo=" + std::to_string(d.Negativo()) +
      " inteiro=" + Visivel(d.Inteiro()) + " fracao=" + Visivel(d.Fracao()) + ": ";
  if (esperado.zero) {
    VERIFICA(d.Zero(), contexto + "expected zero");
    return 0;
  }
  VERIFICA(d.Inteiro() == esperado.inteiro && d.Fracao() == esperado.fracao &&
               d.Negativo() == esperado.negativo,
           contexto + "expected negativo=" + std::to_string(esperado.negativo) +
               " inteiro=" + Visivel(esperado.inteiro) + " fracao=" + Visivel(esperado.fracao));
  return 0;
}
