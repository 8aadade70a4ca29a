#include "util/texto.h"

#include <gtest/gtest.h>

#include "util/erros.h"

namespace ximbra {
namespace {

TEST(CompletaEsquerda, FillsOnTheLeftUpToTheWidth) {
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

TEST(Apara, RemovesControlCharactersAndBlanksAtBothEnds) {
  EXPECT_EQ(Apara(" \t\r\n abc d \x01"), "abc d");
  EXPECT_EQ(Apara("   "), "");
  EXPECT_EQ(Apara("\xe9"), "\xe9");
}

TEST(TextoDoErro, AddsAFullStopAfterCharactersSortingAfterIt) {
  EXPECT_EQ(TextoDoErro("File access denied"), "File access denied.");
  EXPECT_EQ(TextoDoErro("Fim."), "Fim.");
  EXPECT_EQ(TextoDoErro("I/O error 28"), "I/O error 28.");
  EXPECT_EQ(TextoDoErro("(115)"), "(115)");  // ')' sorts before '.'
  EXPECT_EQ(TextoDoErro(""), "");
}

TEST(ErroDoSistema, GivesTheRunTimeTexts) {
  EXPECT_STREQ(ErroDoSistema(EACCES).what(), "File access denied");
  EXPECT_STREQ(ErroDoSistema(EROFS).what(), "File access denied");
  EXPECT_STREQ(ErroDoSistema(ENOSPC).what(), "I/O error 28");
  EXPECT_STREQ(ErroDoSistema(ENOENT).what(), "I/O error 2");
}

}  // namespace
}  // namespace ximbra
