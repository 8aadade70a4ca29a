/*
 * Checks Decimal::Le through the digits, sign and double it yields. A table covers the accepted
 * syntax and texts that read as zero; further tests push the exponent to its limits, copy a value
 * beyond the life of its source and convert to double.
 */
#include "util/decimal.h"

#include <gtest/gtest.h>

namespace ximbra {
namespace {

struct Caso {
  const char* texto;
  bool negativo;
  const char* inteiro;
  const char* fracao;
};

// With an exponent the point moves over the joined digits: 1.5E-3 has digits 15 and its point at 1
// - 3 = -2, so two zeros go in front and the fraction is 0015.
TEST(DecimalTest, ReadsExactDigits) {
  const Caso casos[] = {
      {"12.34", false, "12", "34"},
      {"12,34", false, "12", "34"},
      {"-0.50", true, "", "5"},
      {"00012.3400", false, "12", "34"},
      {"5", false, "5", ""},
      {"+3", false, "3", ""},
      {".5", false, "", "5"},
      {"5.", false, "5", ""},
      {" 7 ", false, "7", ""},
      {"-0", false, "", ""},
      {"1e3", false, "1000", ""},
      {"1.5E-3", false, "", "0015"},
      {"-12.5e1", true, "125", ""},
      {"123.456e-1", false, "12", "3456"},
      {"1e-999", false, "", ""},
      {"1e400", false, "", ""},  // 401 digits before the point
      // Unreadable texts are zero.
      {"", false, "", ""},
      {"abc", false, "", ""},
      {"1.2.3", false, "", ""},
      {".", false, "", ""},
      {"12abc", false, "", ""},
      {"1e", false, "", ""},
      {"1e999", false, "", ""},
      {"1 000", false, "", ""},
      {"nan", false, "", ""},
  };
  for (const auto& c : casos) {
    const Decimal d = Decimal::Le(c.texto);
    EXPECT_EQ(d.Negativo(), c.negativo) << c.texto;
    EXPECT_EQ(d.Inteiro(), c.inteiro) << c.texto;
    EXPECT_EQ(d.Fracao(), c.fracao) << c.texto;
  }
}

TEST(DecimalTest, LongExponentsKeepTheirScale) {
  EXPECT_EQ(Decimal::Le("1e399").Inteiro(), "1" + std::string(399, '0'));
  // Thousands of digits against an exponent of five digits: far from one.
  EXPECT_TRUE(Decimal::Le("1" + std::string(5000, '0') + "e-50000").Zero());
  EXPECT_TRUE(Decimal::Le("0." + std::string(4999, '0') + "1e50000").Zero());
  // The 4999 zeros after the point offset the exponent: 5002 - 4999 leaves three integer digits,
  // 100.
  EXPECT_EQ(Decimal::Le("0." + std::string(4999, '0') + "1e5002").Inteiro(), "100");
  EXPECT_TRUE(Decimal::Le("-7e-0004294967295000000000").Zero());
}

// A text with an exponent keeps its digits in the object's own string, so the copy must read its
// own string and not that of d, which is gone by then.
TEST(DecimalTest, CopiesKeepTheirDigits) {
  Decimal copia;
  {
    const Decimal d = Decimal::Le("2.5e1");
    copia = d;
  }
  EXPECT_EQ(copia.Inteiro(), "25");
}

TEST(DecimalTest, ConvertsToDouble) {
  EXPECT_DOUBLE_EQ(Decimal::Le("12,5").ComoReal(), 12.5);
  EXPECT_DOUBLE_EQ(Decimal::Le("-0.25").ComoReal(), -0.25);
  EXPECT_DOUBLE_EQ(Decimal::Le("x").ComoReal(), 0.0);
}

}  // namespace
}  // namespace ximbra
