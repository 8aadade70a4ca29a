/*
 * Runs a table of cases through JuntaLinhas, which turns a list of lines into one command: runs of
 * blanks and line breaks become one space and vanish at both ends, while quoted text passes
 * unchanged.
 */
#include <gtest/gtest.h>

#include "db/consulta.h"

namespace ximbra::db {
namespace {

struct Caso {
  const char* nome;
  std::vector<std::string> linhas;
  const char* comando;
};

TEST(JuntaLinhasTest, FoldsBlanksOutsideQuotedLiterals) {
  // Lines are joined by a newline, which folds like a blank except inside an open literal, where
  // it stays.
  const Caso casos[] = {
      {"lines and both ends", {" Select a ", " from  b "}, "Select a from b"},
      {"tabs, CR and LF", {"select\ta,\r\n\r\n b", "\tfrom b\n"}, "select a, b from b"},
      {"double-quoted literal kept",
       {"where x = \"a  b:c %\"  and y"},
       "where x = \"a  b:c %\" and y"},
      {"single-quoted literal kept", {"y = 'c\t  d'   z"}, "y = 'c\t  d' z"},
      {"escaped quote inside", {"a = 'it\\'s  x'  b"}, "a = 'it\\'s  x' b"},
      {"other quote inside", {"a = \"it's   x\"  b"}, "a = \"it's   x\" b"},
      {"literal across lines", {"a = 'x  ", "  y'  b"}, "a = 'x  \n  y' b"},
      {"unterminated literal", {"a = 'x   y"}, "a = 'x   y"},
      {"only blanks", {"  ", "\t", ""}, ""},
      {"no lines", {}, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(JuntaLinhas(c.linhas), c.comando) << c.nome;
}

}  // namespace
}  // namespace ximbra::db
