// The layout line and the numbers in it.
//
// A line is: employee number (chapa without its first character, zero-filled
// to 9), the date "ddmmyyyy", the first 6 characters of the entry number,
// "01", the amount in hundredths zero-filled to 10, "00", then CR LF. Text
// fields go byte for byte.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "util/decimal.h"

namespace ximbra::layout {

// Where "now" comes from; tests fix it.
class Relogio {
 public:
  virtual ~Relogio() = default;
  virtual std::time_t Agora() = 0;
};

// The system clock. Read through std::chrono, which costs a few nanoseconds
// everywhere: the C library's time() on Windows looks up the time zone on
// each call (under Wine a stat of /etc/localtime, 5 us, as long as the rest of
// a row).
class RelogioSistema final : public Relogio {
 public:
  std::time_t Agora() override;
};

// Today's local date as "ddmmyyyy" for each line as it is built: the clock is
// read on each call, but converted to a local date (the time-zone rules) only
// once and again when it reaches the next local midnight.
class DataDoDia final {
 public:
  explicit DataDoDia(Relogio& relogio) : relogio_(relogio) {}
  std::string_view Hoje();

 private:
  Relogio& relogio_;
  std::time_t inicio_ = 1, fim_ = 0;  // the cached day is [inicio_, fim_)
  char texto_[8] = {};
};

// Appends the amount field: valor times 100 rounded to a whole number of
// hundredths (halves away from zero, on the exact decimal value), at least 10
// digits, a leading "-" for a negative amount.
void AcrescentaValor(std::string& saida, const Decimal& valor);

// Appends one whole line, CR LF included. data is the 8-character date.
void AcrescentaLinha(std::string& saida, std::string_view chapa, std::string_view data,
                     std::string_view numlanc, const Decimal& valor);

// The running total: a signed 64-bit count of ten-thousandths.
class Total final {
 public:
  // How the digits past the whole ten-thousandths compare with half of one.
  enum class Resto { kNada, kMenosDeMeio, kMeio, kMaisDeMeio };

  // Adds valor times 10000, bringing the sum to the nearest whole count
  // (halves to even). Throws Erro("Floating point overflow") past 64 bits.
  void Soma(const Decimal& valor);
  // The same for a value of magnitude q ten-thousandths and the rest.
  void Soma(bool negativo, std::int64_t q, Resto resto);
  std::int64_t DezMilesimos() const { return dezMilesimos_; }

 private:
  std::int64_t dezMilesimos_ = 0;
};

// One report row's work: appends its line and adds its amount to total, the
// amount read once from the text the server sent. The same as
// AcrescentaLinha(..., Decimal::Le(valor)) and total.Soma(Decimal::Le(valor)).
void AcrescentaLinhaESoma(std::string& saida, std::string_view chapa, std::string_view data,
                          std::string_view numlanc, std::string_view valor, Total& total);

// The locale's separators (layout/regional.h reads them).
struct Separadores {
  std::string data = "/";
  std::string milhar = ",";
  std::string decimal = ".";
};

// The total in units as "###,###,##0.00": thousands grouped, two decimals
// rounded halves away from zero, a leading "-" when negative.
std::string FormataTotal(std::int64_t dezMilesimos, const Separadores& separadores);

}  // namespace ximbra::layout
