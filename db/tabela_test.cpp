/*
 * Drives the table through its public calls: a closed one must refuse work with kDataSetFechado,
 * and an open one must keep record count, editing state and observer notices in step.
 */
#include "db/tabela.h"

#include <gtest/gtest.h>

#include "util/erros.h"

namespace ximbra::db {
namespace {

TEST(TabelaCodigosTest, ClosedTableRefusesWork) {
  TabelaCodigos tabela;
  EXPECT_FALSE(tabela.Aberta());
  // The unary plus turns each lambda into a plain function pointer, giving the braced list a
  // single element type.
  for (auto operacao :
       {+[](TabelaCodigos& t) { t.Adiciona(); }, +[](TabelaCodigos& t) { t.DefineCodEmpres(1); },
        +[](TabelaCodigos& t) { t.Grava(); }, +[](TabelaCodigos& t) { (void)t.CodEmpres(); }}) {
    try {
      operacao(tabela);
      ADD_FAILURE() << "no error on a closed table";
    } catch (const Erro& e) {
      EXPECT_STREQ(e.what(), kDataSetFechado);
    }
  }
}

TEST(TabelaCodigosTest, AppendsPostsAndTellsTheCurrentValue) {
  TabelaCodigos tabela;
  std::vector<std::optional<std::int32_t>> avisos;
  tabela.DefineObservador([&](std::optional<std::int32_t> v) { avisos.push_back(v); });
  tabela.Abre();
  EXPECT_EQ(tabela.CodEmpres(), std::nullopt);

  tabela.Adiciona();
  tabela.DefineCodEmpres(1);
  tabela.Grava();
  tabela.Adiciona();
  tabela.DefineCodEmpres(12);
  tabela.Grava();
  EXPECT_EQ(tabela.Registros(), 2u);
  EXPECT_EQ(tabela.CodEmpres(), 12);
  EXPECT_FALSE(tabela.EmEdicao());

  // A choice made elsewhere edits the current record without posting it.
  tabela.DefineCodEmpres(5);
  EXPECT_TRUE(tabela.EmEdicao());
  tabela.Adiciona();  // posts it first
  EXPECT_EQ(tabela.Registros(), 3u);
  EXPECT_EQ(tabela.CodEmpres(), std::nullopt);

  // Abre, Adiciona and DefineCodEmpres each give one notice and Grava none, not even the implicit
  // post in the last Adiciona, so 5 is followed directly by the new record's nullopt.
  const std::vector<std::optional<std::int32_t>> esperados = {
      std::nullopt, std::nullopt, 1, std::nullopt, 12, 5, std::nullopt};
  EXPECT_EQ(avisos, esperados);

  tabela.Fecha();
  tabela.Abre();
  EXPECT_EQ(tabela.Registros(), 0u);
}

}  // namespace
}  // namespace ximbra::db
