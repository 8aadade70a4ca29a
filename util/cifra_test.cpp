/*
 * Pins down CifraTexto in both directions: fixed ciphertexts are deciphered to known texts, while
 * enciphered output, which varies with its random seed, is checked by its shape and by reading it
 * back. Further tests cover truncated input, unknown modes and the exact message of a failed
 * conversion. The tests share only the key.
 */
#include "util/cifra.h"

#include <gtest/gtest.h>

#include <string>

#include "util/erros.h"

namespace ximbra {
namespace {

constexpr const char* kChave = "k7Q";

// Forms written by hand from the algorithm: seed, then (c + s) mod 255 XOR key.
struct Conhecido {
  const char* nome;
  const char* cifrado;
  std::string simples;
};

// Worked through for 101A: the seed 10 hex is 16, 1A XOR 'k' (6B) gives 71 hex, 113, and 113 - 16
// is 97, 'a'. The enciphered byte is the next seed, so 4B XOR '7' gives 124, and 124 - 26 is 98,
// 'b'.
TEST(CifraTextoTest, DeciphersKnownForms) {
  const Conhecido casos[] = {
      {"one character", "101A", "a"},
      {"lower-case hex", "101a", "a"},
      {"key used cyclically", "101A4BFF0F", "abcd"},
      {"longer text", "A791C161A2330753", "Senha#1"},
      {"length three reads one digit", "10A", "Q"},
      {"odd length ignores last digit", "101A7", "a"},
      {"code 0 comes back as 255", "107B", "\xff"},
      {"code 255 after seed 255 comes back as 0", "FF6B", std::string(1, '\0')},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(CifraTexto("D", c.cifrado, kChave), c.simples) << c.nome;
  }
}

// Codes 0 and 255 are left out because (c + s) mod 255 is the same for both, so deciphering cannot
// tell them apart.
TEST(CifraTextoTest, RoundTripsEveryByteButTheDocumentedOnes) {
  std::string todos;
  for (int c = 1; c < 255; ++c) todos += static_cast<char>(c);
  const std::string textos[] = {"", "abc", "senha do banco", todos, std::string(1000, 'x')};
  for (const auto& texto : textos) {
    const std::string cifrado = CifraTexto("E", texto, kChave);
    ASSERT_EQ(cifrado.size(), 2 + 2 * texto.size());
    EXPECT_EQ(cifrado.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cifrado;
    // The empty text enciphers to the seed alone, and deciphering just two digits throws.
    if (!texto.empty()) {
      EXPECT_EQ(CifraTexto("D", cifrado, kChave), texto);
    }
  }
}

TEST(CifraTextoTest, OddLengthsIgnoreTheLastDigitFromFiveOn) {
  const std::string cifrado = CifraTexto("E", "uma senha de vinte c", kChave);
  for (std::size_t n = 5; n < cifrado.size(); n += 2) {
    EXPECT_EQ(CifraTexto("D", cifrado.substr(0, n), kChave),
              CifraTexto("D", cifrado.substr(0, n - 1), kChave))
        << n;
  }
  EXPECT_EQ(CifraTexto("D", cifrado.substr(0, 3), kChave).size(), 1u);  // one digit read
  EXPECT_THROW(CifraTexto("D", cifrado.substr(0, 1), kChave), ErroConversao);
}

TEST(CifraTextoTest, SeedsDiffer) {
  // Two seeds out of 256 match about once in 256 calls; ten in a row never do.
  const std::string primeiro = CifraTexto("E", "abc", kChave);
  bool diferente = false;
  for (int i = 0; i < 10 && !diferente; ++i) diferente = CifraTexto("E", "abc", kChave) != primeiro;
  EXPECT_TRUE(diferente);
}

TEST(CifraTextoTest, OtherModesGiveEmptyText) {
  for (const char* modo : {"e", "d", "", "X", "ED"}) {
    EXPECT_EQ(CifraTexto(modo, "101A", kChave), "") << modo;
  }
}

// Pieces are cut by position before conversion, so "101A 1" fails at " 1" and "-101" already at
// its seed "-1".
TEST(CifraTextoTest, BadPiecesFailWithTheConversionError) {
  const std::pair<const char*, const char*> casos[] = {
      {"", "'$' is not a valid integer value"},
      {"1", "'$' is not a valid integer value"},
      {"10", "'$' is not a valid integer value"},
      {"ZZ41", "'$ZZ' is not a valid integer value"},
      {"10G1", "'$G1' is not a valid integer value"},
      {"101A 1", "'$ 1' is not a valid integer value"},
      {"-101", "'$-1' is not a valid integer value"},
  };
  for (const auto& [texto, erro] : casos) {
    try {
      CifraTexto("D", texto, kChave);
      // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
      ADD_FAILURE() << "no error for '" << texto << "'";
    } catch (const ErroConversao& e) {
      EXPECT_STREQ(e.what(), erro) << texto;
    }
  }
}

}  // namespace
}  // namespace ximbra
