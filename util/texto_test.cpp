/*
 * Checks padding, trimming, strict 32-bit parsing and the full stop that closes an error text.
 * Each test builds its own cases and shares no state. A failed expectation does not stop its test,
 * so the remaining cases still run.
 */
#include "util/texto.h"

#include <gtest/gtest.h>

#include <climits>

#include "util/erros.h"

namespace ximbra {
namespace {

// The fill is repeated whole, once per missing character, and is not cut to fit: "7" with "ab" and
// width 3 lacks two, giving "abab7", five characters long.
TEST(CompletaEsquerdaTest, FillsOnTheLeftUpToTheWidth) {
  struct Caso {
    const char* valor;
    const char* preenche;
    int largura;
    const char* esperado;
  } casos[] = {
      {"2345", "0", 9, "000002345"},
      {"", "0", 9, "000000000"},
      {"123456789", "0", 9, "123456789"},
      {"12345678901", "0", 9, "12345678901"},
      {"7", "ab", 3, "abab7"},
      {"7", "0", -1, "7"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(CompletaEsquerda(c.valor, c.preenche, c.largura), c.esperado) << c.valor;
  }
}

TEST(AparaTest, RemovesControlCharactersAndBlanksAtBothEnds) {
  EXPECT_EQ(Apara(" \t\r\n abc d \x01"), "abc d");
  EXPECT_EQ(Apara("   "), "");
  // Byte 0xE9 is negative where char is signed; a signed comparison with 32 would trim it.
  EXPECT_EQ(Apara("\xe9"), "\xe9");
}

TEST(TextoParaInteiroTest, ReadsThirtyTwoBitsOrFailsWithTheText) {
  const std::pair<const char*, std::int32_t> bons[] = {
      {"0", 0},
      {"12", 12},
      {"  7", 7},
      {"-5", -5},
      {"+3", 3},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0000000000012", 12},
  };
  for (const auto& [texto, valor] : bons) EXPECT_EQ(TextoParaInteiro(texto), valor) << texto;
  // Blanks may lead but not trail, and both limits are tried one past the edge.
  for (const char* ruim : {"", " ", "-", "12a", "1 ", "2147483648", "99999999999", "-2147483649"}) {
    try {
      TextoParaInteiro(ruim);
      ADD_FAILURE() << "no error for '" << ruim << "'";
    } catch (const ErroConversao& e) {
      EXPECT_EQ(e.what(), "'" + std::string(ruim) + "' is not a valid integer value");
    }
  }
}

TEST(TextoDoErroTest, AddsAFullStopAfterCharactersSortingAfterIt) {
  EXPECT_EQ(TextoDoErro("File access denied"), "File access denied.");
  EXPECT_EQ(TextoDoErro("Fim."), "Fim.");
  EXPECT_EQ(TextoDoErro("I/O error 28"), "I/O error 28.");
  EXPECT_EQ(TextoDoErro("(115)"), "(115)");  // ')' sorts before '.'
  EXPECT_EQ(TextoDoErro(""), "");
}

}  // namespace
}  // namespace ximbra
