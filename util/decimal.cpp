#include "util/decimal.h"

#include <charconv>
#include <system_error>

namespace ximbra {
namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }

// Beyond this many places of exponent the value is either zero for every
// purpose of the layout, or no longer a floating-point number.
constexpr long long kExpoenteMaximo = 400;
constexpr long long kExpoenteSaturado = 1'000'000'000'000'000;

}  // namespace

Decimal Decimal::Le(std::string_view texto) {
  Decimal d;
  std::size_t i = 0;
  const std::size_t n = texto.size();
  while (i < n && texto[i] == ' ') ++i;
  bool negativo = false;
  if (i < n && (texto[i] == '+' || texto[i] == '-')) negativo = texto[i++] == '-';
  const std::size_t iniInt = i;
  while (i < n && Digito(texto[i])) ++i;
  const std::size_t fimInt = i;
  std::size_t iniFrac = i, fimFrac = i;
  if (i < n && (texto[i] == '.' || texto[i] == ',')) {
    iniFrac = ++i;
    while (i < n && Digito(texto[i])) ++i;
    fimFrac = i;
  }
  if (fimInt == iniInt && fimFrac == iniFrac) return Decimal();  // no digit at all
  long long expoente = 0;
  bool temExpoente = false;
  if (i < n && (texto[i] == 'e' || texto[i] == 'E')) {
    ++i;
    bool expNegativo = false;
    if (i < n && (texto[i] == '+' || texto[i] == '-')) expNegativo = texto[i++] == '-';
    const std::size_t iniExp = i;
    while (i < n && Digito(texto[i])) {
      // Saturates far beyond any text's length, so that the shift below still
      // lands outside the range it accepts.
      if (expoente < kExpoenteSaturado) expoente = expoente * 10 + (texto[i] - '0');
      ++i;
    }
    if (i == iniExp) return Decimal();
    if (expNegativo) expoente = -expoente;
    temExpoente = true;
  }
  while (i < n && texto[i] == ' ') ++i;
  if (i != n) return Decimal();

  // Trim leading zeros of the integer part, trailing zeros of the fraction.
  std::size_t a = iniInt, b = fimInt, c = iniFrac, e = fimFrac;
  while (a < b && texto[a] == '0') ++a;
  while (e > c && texto[e - 1] == '0') --e;

  if (!temExpoente || (a == b && c == e)) {
    d.origem_ = texto.data();
    d.iniInteiro_ = static_cast<std::uint32_t>(a);
    d.tamInteiro_ = static_cast<std::uint32_t>(b - a);
    d.iniFracao_ = static_cast<std::uint32_t>(c);
    d.tamFracao_ = static_cast<std::uint32_t>(e - c);
    d.negativo_ = negativo && !d.Zero();
    return d;
  }

  // Shift the decimal point by the exponent over the significant digits.
  std::string digitos;
  digitos.append(texto.substr(a, b - a));
  digitos.append(texto.substr(c, e - c));
  long long ponto = static_cast<long long>(b - a) + expoente;  // integer digits after the shift
  std::size_t z = 0;
  while (z < digitos.size() && digitos[z] == '0') ++z;  // zeros between point and digits
  digitos.erase(0, z);
  ponto -= static_cast<long long>(z);
  const long long significativos = static_cast<long long>(digitos.size());
  if (ponto > kExpoenteMaximo) return Decimal();   // beyond any floating-point value
  if (ponto < -kExpoenteMaximo) return Decimal();  // indistinguishable from zero
  std::string& s = d.espaco_;
  if (ponto <= 0) {
    s.assign(static_cast<std::size_t>(-ponto), '0');
    s += digitos;
    d.tamInteiro_ = 0;
  } else if (ponto >= significativos) {
    s = digitos;
    s.append(static_cast<std::size_t>(ponto - significativos), '0');
    d.tamInteiro_ = static_cast<std::uint32_t>(s.size());
  } else {
    s = digitos;
    d.tamInteiro_ = static_cast<std::uint32_t>(ponto);
  }
  std::size_t fim = s.size();
  while (fim > d.tamInteiro_ && s[fim - 1] == '0') --fim;
  d.interno_ = true;
  d.iniInteiro_ = 0;
  d.iniFracao_ = d.tamInteiro_;
  d.tamFracao_ = static_cast<std::uint32_t>(fim - d.tamInteiro_);
  d.negativo_ = negativo && !d.Zero();
  return d;
}

double Decimal::ComoReal() const {
  std::string texto;
  if (negativo_) texto += '-';
  texto += Inteiro().empty() ? std::string_view("0") : Inteiro();
  texto += '.';
  texto += Fracao();
  texto += '0';
  double valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  (void)fim;
  return erro == std::errc() ? valor : 0.0;
}

}  // namespace ximbra
