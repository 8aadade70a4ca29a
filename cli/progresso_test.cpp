// The progress line's count of lines, grouped by thousands.
#include "cli/progresso.h"

#include <gtest/gtest.h>

namespace ximbra::cli {
namespace {

TEST(ComMilharTest, PutsTheSeparatorBetweenGroupsOfThreeDigits) {
  const struct Caso {
    std::uint64_t valor;
    const char* milhar;
    const char* texto;
  } casos[] = {
      {0, ".", "0"},
      {999, ".", "999"},
      {1000, ".", "1.000"},
      {100000, ".", "100.000"},
      {1234567, ".", "1.234.567"},
      {1234567, ",", "1,234,567"},
      // A separator of more than one byte (a no-break space in UTF-8) goes in whole.
      {1234567, "\xc2\xa0",
       "1\xc2\xa0"
       "234\xc2\xa0"
       "567"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(ComMilhar(c.valor, c.milhar), c.texto) << c.valor << " with '" << c.milhar << "'";
  }
}

}  // namespace
}  // namespace ximbra::cli
