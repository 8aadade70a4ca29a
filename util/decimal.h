// A number read exactly from the text the server sent.
//
// Amounts arrive as decimal text ("1.005"); converting them to binary
// floating point would round 1.005 to 1.00499999... and lose the half cent.
// Decimal keeps the digits so that the layout rounds on the value that was
// stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ximbra {

class Decimal {
 public:
  Decimal() = default;

  // Reads "[blanks][sign]digits[(.|,)digits][(e|E)[sign]digits][blanks]",
  // with "." or "," as the decimal point whatever the locale. A text that is
  // not such a number reads as zero; so does one whose value has more than
  // 400 digits before the point, or whose first significant digit lies more
  // than 400 places after it.
  // The result may refer to texto: texto must outlive it.
  static Decimal Le(std::string_view texto);

  bool Negativo() const { return negativo_; }
  // Integer digits without leading zeros (empty for a value below one).
  std::string_view Inteiro() const { return {Base() + iniInteiro_, tamInteiro_}; }
  // Fraction digits without trailing zeros.
  std::string_view Fracao() const { return {Base() + iniFracao_, tamFracao_}; }
  bool Zero() const { return tamInteiro_ == 0 && tamFracao_ == 0; }

  // The nearest double.
  double ComoReal() const;

 private:
  const char* Base() const { return interno_ ? espaco_.data() : origem_; }

  const char* origem_ = "";
  std::string espaco_;  // normalised digits, for texts with an exponent only
  bool interno_ = false;
  bool negativo_ = false;
  std::uint32_t iniInteiro_ = 0, tamInteiro_ = 0, iniFracao_ = 0, tamFracao_ = 0;
};

}  // namespace ximbra
