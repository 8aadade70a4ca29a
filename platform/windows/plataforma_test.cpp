// The Windows platform file (platform/windows/plataforma.cpp), under Wine:
// error codes and texts, the folders and the default file, the ANSI and short
// forms of a path.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/plataforma.h"
#include "platform/windows/texto.h"
#include "testing/suporte.h"
#include "util/erros.h"

namespace ximbra::plataforma {
namespace {

TEST(ErroDoSistemaTest, GivesTheRunTimeTextsOfWindowsCodes) {
  const struct {
    int codigo;
    const char* texto;
  } casos[] = {
      {ERROR_ACCESS_DENIED, "File access denied"}, {ERROR_PATH_NOT_FOUND, "I/O error 3"},
      {ERROR_SHARING_VIOLATION, "I/O error 32"},   {ERROR_DISK_FULL, "I/O error 112"},
      {ERROR_FILE_NOT_FOUND, "I/O error 2"},
  };
  for (const auto& caso : casos) {
    EXPECT_STREQ(ErroDoSistema(caso.codigo).what(), caso.texto) << caso.codigo;
  }
  EXPECT_TRUE(plataforma::Inexistente(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(plataforma::Inexistente(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(plataforma::Inexistente(ERROR_ACCESS_DENIED));
}

TEST(PlataformaTest, FoldersAndTheDefaultFile) {
  wchar_t exe[MAX_PATH];
  ASSERT_NE(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  const std::string esperado =
      plataforma::Utf8(std::filesystem::path(exe).parent_path().wstring()) + "\\";
  EXPECT_EQ(plataforma::PastaExecutavel(), esperado);
  EXPECT_EQ(plataforma::ArquivoPadrao(), "c:\\varzelina.txt");
  EXPECT_FALSE(plataforma::PastaPessoal().empty());
}

TEST(PlataformaTest, TextsInTheAnsiCodePage) {
  ASSERT_EQ(::GetACP(), 1252u) << "the tests run with LANG C.UTF-8 or pt_BR.UTF-8";
  EXPECT_EQ(plataforma::Ansi("não possuí €"), "n\xe3o possu\xed \x80");
  EXPECT_EQ(plataforma::Utf8(plataforma::Largo("ação")), "ação");
}

// What Connector/C opens with the narrow calls: the ANSI form where the code
// page has every character, else the short name; an error that names the
// path and says why when there is neither.
TEST(PlataformaTest, APathForTheLibraryIsItsAnsiOrShortForm) {
  teste::PastaTemporaria pasta;
  const std::string ansi = pasta.Caminho("Relatórios Ação");
  ASSERT_TRUE(::CreateDirectoryW(Largo(ansi).c_str(), nullptr));
  teste::EscreveArquivo(plataforma::Ansi(ansi + "\\ca.pem"), "ca\n");
  const std::string forma = plataforma::CaminhoParaBiblioteca(ansi + "\\ca.pem", "ca.pem");
  EXPECT_EQ(forma, plataforma::Ansi(ansi + "\\ca.pem"));

  const std::string grego = pasta.Caminho("Ωmega");
  ASSERT_TRUE(::CreateDirectoryW(Largo(grego).c_str(), nullptr));
  ASSERT_TRUE(
      ::CopyFileW(Largo(ansi + "\\ca.pem").c_str(), Largo(grego + "\\ca.pem").c_str(), TRUE));
  const std::string curto = plataforma::CaminhoParaBiblioteca(grego + "\\ca.pem", "ca.pem");
  EXPECT_EQ(curto.find("mega"), std::string::npos) << curto;
  const HANDLE aberto = ::CreateFileA(curto.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(aberto, INVALID_HANDLE_VALUE) << curto;
  if (aberto != INVALID_HANDLE_VALUE) ::CloseHandle(aberto);

  try {
    plataforma::CaminhoParaBiblioteca(grego + "\\falta.pem", "O arquivo falta.pem");
    ADD_FAILURE() << "no error";
  } catch (const Erro& erro) {
    EXPECT_EQ(std::string(erro.what()),
              "O arquivo falta.pem não pôde ser aberto pela biblioteca do cliente: o nome tem "
              "caracteres que a página de código 1252 do Windows não tem (I/O error 2)");
  }
}

// Past MAX_PATH the file calls get the whole path in the "\\?\" form,
// where nothing is resolved any more: separators, "." and ".." first.
TEST(PlataformaTest, ALongPathTakesTheFormWithoutTheLimit) {
  const std::string pasta(250, 'p');
  const struct {
    std::string caminho;
    std::wstring esperado;
  } casos[] = {
      {"C:/curto/saida.txt", L"C:/curto/saida.txt"},
      {"C:/" + pasta + "/./x/../saida.txt", L"\\\\?\\C:\\" + Largo(pasta) + L"\\saida.txt"},
      {"\\\\servidor\\folha\\" + pasta + "\\saida.txt",
       L"\\\\?\\UNC\\servidor\\folha\\" + Largo(pasta) + L"\\saida.txt"},
      {"\\\\?\\C:\\" + pasta + "\\.\\saida.txt", L"\\\\?\\C:\\" + Largo(pasta) + L"\\.\\saida.txt"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(plataforma::CaminhoLargo(caso.caminho), caso.esperado) << caso.caminho;
  }
}

}  // namespace
}  // namespace ximbra::plataforma
