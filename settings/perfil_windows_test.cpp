// The settings files on Windows, under Wine (code page 1252): their
// characters in the ANSI code page as the profile functions read and write
// them, UTF-8 after a byte-order mark, CR LF in a new file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/configuracao.h"
#include "settings/pasta_teste.h"
#include "settings/perfil.h"

namespace ximbra::config {
namespace {

TEST_F(ConfiguracaoTest, AnAnsiFileIsReadAndWrittenInTheAnsiCodePage) {
  ASSERT_EQ(::GetACP(), 1252u);
  const std::string caminho = Caminho("varzelina.ini");
  // As Notepad's "ANSI" and earlier installs write it.
  Escreve(caminho, "; notas\r\n[varzelina]\r\narquivo=C:\\Relat\xf3rios A\xe7\xe3o\\ansi.txt\r\n");
  EXPECT_EQ(LeLocais(caminho).arquivo, "C:\\Relatórios Ação\\ansi.txt");

  GravaLocais(caminho, {"C:\\Relatórios Ação\\ansi.txt", "12"});
  EXPECT_EQ(Conteudo(caminho),
            "; notas\r\n[varzelina]\r\narquivo=C:\\Relat\xf3rios A\xe7\xe3o\\ansi.txt\r\n"
            "cod_empres=12\r\n");
}

TEST_F(ConfiguracaoTest, AFileWithAByteOrderMarkStaysUtf8) {
  const std::string caminho = Caminho("varzelina.ini");
  Escreve(caminho, "\xEF\xBB\xBF[varzelina]\r\narquivo=C:\\Relatórios\\a.txt\r\n");
  EXPECT_EQ(LeLocais(caminho).arquivo, "C:\\Relatórios\\a.txt");
  GravaLocais(caminho, {"C:\\Ação\\b.txt", "3"});
  EXPECT_EQ(Conteudo(caminho),
            "\xEF\xBB\xBF[varzelina]\r\narquivo=C:\\Ação\\b.txt\r\ncod_empres=3\r\n");
}

TEST_F(ConfiguracaoTest, ANewFileHasCrLfLineEnds) {
  for (const char* antes : {"", "(missing)"}) {
    SCOPED_TRACE(antes);
    const std::string caminho = Caminho("novo.ini");
    std::filesystem::remove(caminho);
    if (std::string(antes).empty()) Escreve(caminho, "");
    GravaLocais(caminho, {"C:\\Ação\\c.txt", "1"});
    EXPECT_EQ(Conteudo(caminho),
              "[varzelina]\r\narquivo=C:\\A\xe7\xe3o\\c.txt\r\ncod_empres=1\r\n");
  }
}

// A name the code page cannot hold would be saved as "?" and lost: the file
// goes as UTF-8 with the mark instead, and reads back whole.
TEST_F(ConfiguracaoTest, ACharacterTheCodePageLacksMakesTheFileUtf8) {
  const std::string caminho = Caminho("varzelina.ini");
  Escreve(caminho, "[varzelina]\r\ncod_empres=1\r\n; S\xe3o Paulo\r\n");
  GravaLocais(caminho, {"C:\\Ωmega\\d.txt", "1"});
  EXPECT_EQ(
      Conteudo(caminho),
      "\xEF\xBB\xBF[varzelina]\r\ncod_empres=1\r\narquivo=C:\\Ωmega\\d.txt\r\n; São Paulo\r\n");
  EXPECT_EQ(LeLocais(caminho).arquivo, "C:\\Ωmega\\d.txt");
}

}  // namespace
}  // namespace ximbra::config
