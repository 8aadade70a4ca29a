// The writer in its Windows form (writer/windows/sistema.cpp), under Wine:
// what a replaced file keeps, the temporary file's access list, the
// read-only attribute, files other programs hold, a missing folder, a second
// generation, wide names, paths past MAX_PATH.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/plataforma.h"
#include "platform/windows/texto.h"
#include "testing/suporte.h"
#include "util/erros.h"
#include "writer/arquivo.h"
#include "writer/sistema_anotado.h"
#include "writer/windows/sistema.h"

namespace ximbra::escrita {
namespace {

std::wstring Largo(const std::string& caminho) { return plataforma::Largo(caminho); }

std::string Conteudo(const std::string& caminho) {
  try {
    return plataforma::LeArquivoInteiro(caminho);
  } catch (const ErroEntradaSaida& erro) {
    return std::string("(") + erro.what() + ")";
  }
}

void Gera(const std::string& caminho, std::string_view dados,
          SubstituicaoArquivo::Modo modo = SubstituicaoArquivo::Modo::kExclusivo) {
  SubstituicaoArquivo arquivo(caminho, modo);
  arquivo.Escreve(dados);
  arquivo.Conclui();
}

// The text of what Gera() threw; "(no error)" when it wrote the file.
std::string ErroDeGera(const std::string& caminho, std::string_view dados = "novo\r\n",
                       SubstituicaoArquivo::Modo modo = SubstituicaoArquivo::Modo::kExclusivo) {
  try {
    Gera(caminho, dados, modo);
    return "(no error)";
  } catch (const std::exception& erro) {
    return erro.what();
  }
}

// 0 when the system deletes a file's name at once while another handle holds
// the file (FileDispositionInfoEx with POSIX semantics, Windows 10 1607 on
// NTFS); the error it gives otherwise. Tried on a file `caminho` made for it.
DWORD SemRemocaoImediata(const std::string& caminho) {
  const HANDLE h = ::CreateFileW(Largo(caminho).c_str(), GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  const HANDLE outra = ::CreateFileW(Largo(caminho).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  FILE_DISPOSITION_INFO_EX ja{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  DWORD erro =
      ::SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &ja, sizeof ja)
          ? 0
          : ::GetLastError();
  if (erro == 0 && ::GetFileAttributesW(Largo(caminho).c_str()) != INVALID_FILE_ATTRIBUTES) {
    erro = ERROR_ALREADY_EXISTS;  // deleted, but the name stays while a handle is open
  }
  ::CloseHandle(outra);
  ::CloseHandle(h);
  ::DeleteFileW(Largo(caminho).c_str());
  return erro;
}

// This user's SID in SDDL form ("S-1-5-...").
std::string SidDoUsuario() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD tamanho = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &tamanho);
  std::string dados(tamanho, '\0');
  const BOOL lido = ::GetTokenInformation(token, TokenUser, dados.data(), tamanho, &tamanho);
  ::CloseHandle(token);
  wchar_t* sid = nullptr;
  if (!lido ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(dados.data())->User.Sid, &sid)) {
    return "";
  }
  const std::string texto = plataforma::Utf8(sid);
  ::LocalFree(sid);
  return texto;
}

// Gives the file or folder the access list of `sddl` ("D:P(...)"), protected.
bool DaLista(const std::string& caminho, const std::string& sddl) {
  PSECURITY_DESCRIPTOR descritor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(Largo(sddl).c_str(), SDDL_REVISION_1,
                                                              &descritor, nullptr)) {
    return false;
  }
  BOOL presente = FALSE, padrao = FALSE;
  PACL lista = nullptr;
  ::GetSecurityDescriptorDacl(descritor, &presente, &lista, &padrao);
  std::wstring largo = Largo(caminho);
  const DWORD erro = ::SetNamedSecurityInfoW(
      largo.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, lista, nullptr);
  ::LocalFree(descritor);
  return erro == ERROR_SUCCESS;
}

class SubstituicaoArquivoTest : public ::testing::Test {
 protected:
  teste::PastaTemporaria pasta_;
  std::string Caminho(const std::string& nome) const { return pasta_.Caminho(nome); }
};

// A target whose path is longer than MAX_PATH is written and replaced, and
// nothing of the writer's own is left beside it.
TEST_F(SubstituicaoArquivoTest, WritesATargetPastTheOldPathLimit) {
  const std::string fora = Caminho(std::string(120, 'a'));
  const std::string pasta = fora + "/" + std::string(120, 'b');
  for (const std::string& nivel : {fora, pasta}) {
    ASSERT_TRUE(::CreateDirectoryW(plataforma::CaminhoLargo(nivel).c_str(), nullptr)) << nivel;
  }
  const std::string nome = pasta + "/saida.txt";
  ASSERT_GT(nome.size(), std::size_t{MAX_PATH});
  Gera(nome, "antes\r\n");
  Gera(nome, "depois\r\n");
  EXPECT_EQ(Conteudo(nome), "depois\r\n");
  // (std::filesystem takes no "\\?\" path.)
  std::vector<std::string> nomes;
  WIN32_FIND_DATAW item;
  const HANDLE busca = ::FindFirstFileW((plataforma::CaminhoLargo(pasta) + L"\\*").c_str(), &item);
  ASSERT_NE(busca, INVALID_HANDLE_VALUE);
  do {
    const std::string nome = plataforma::Utf8(item.cFileName);
    if (nome != "." && nome != "..") nomes.push_back(nome);
  } while (::FindNextFileW(busca, &item));
  ::FindClose(busca);
  EXPECT_EQ(nomes, std::vector<std::string>{"saida.txt"});
  ::DeleteFileW(plataforma::CaminhoLargo(nome).c_str());
  ::RemoveDirectoryW(plataforma::CaminhoLargo(pasta).c_str());
  ::RemoveDirectoryW(plataforma::CaminhoLargo(fora).c_str());
}

TEST_F(SubstituicaoArquivoTest, ReplacesTheFileKeepsItsHiddenMarkAndSetsTheArchiveMark) {
  const std::string nome = Caminho("saida.txt");
  teste::EscreveArquivo(nome, "antes\r\n");
  ASSERT_TRUE(::SetFileAttributesW(Largo(nome).c_str(), FILE_ATTRIBUTE_HIDDEN));
  Gera(nome, "depois\r\n");
  EXPECT_EQ(Conteudo(nome), "depois\r\n");
  EXPECT_NE(::GetFileAttributesW(Largo(nome).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // The archive mark, cleared by a backup, says again that there is new
  // content to back up.
  EXPECT_NE(::GetFileAttributesW(Largo(nome).c_str()) & FILE_ATTRIBUTE_ARCHIVE, 0u);
  Gera(nome, "livre\r\n", SubstituicaoArquivo::Modo::kLivre);
  EXPECT_EQ(Conteudo(nome), "livre\r\n");
  // Nothing of the writer's own is left beside it.
  int arquivos = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(pasta_.Caminho()))
    ++arquivos;
  EXPECT_EQ(arquivos, 1);
}

TEST_F(SubstituicaoArquivoTest, FaultsKeepThePreviousFile) {
  struct Caso {
    const char* nome;
    std::function<void(const std::string&)> prepara;
    std::string erro;
  };
  const Caso casos[] = {
      {"read-only attribute",
       [](const std::string& alvo) {
         ::SetFileAttributesW(Largo(alvo).c_str(), FILE_ATTRIBUTE_READONLY);
       },
       "File access denied"},
      {"a folder by the name", [](const std::string&) {}, "File access denied"},
      {"missing folder", [](const std::string&) {}, "I/O error 3"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    std::string alvo = Caminho(std::string(caso.nome) + ".txt");
    if (caso.erro == "I/O error 3") {
      alvo = Caminho("falta") + "\\saida.txt";
    } else if (std::string(caso.nome) == "a folder by the name") {
      std::filesystem::create_directory(std::filesystem::path(Largo(alvo)));
    } else {
      teste::EscreveArquivo(alvo, "antes\r\n");
    }
    caso.prepara(alvo);
    EXPECT_EQ(ErroDeGera(alvo), caso.erro);
    if (caso.erro == "File access denied" && std::string(caso.nome) == "read-only attribute") {
      EXPECT_EQ(Conteudo(alvo), "antes\r\n");
      ::SetFileAttributesW(Largo(alvo).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
}

// Another program has the file open and lets nobody write it: a sharing
// violation, and the file stays as it was.
TEST_F(SubstituicaoArquivoTest, AFileAnotherProgramHoldsIsASharingViolation) {
  const std::string alvo = Caminho("aberto.txt");
  teste::EscreveArquivo(alvo, "antes\r\n");
  const HANDLE outro = ::CreateFileW(Largo(alvo).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(outro, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ErroDeGera(alvo), "I/O error 32");
  ::CloseHandle(outro);
  EXPECT_EQ(Conteudo(alvo), "antes\r\n");
  EXPECT_EQ(ErroDeGera(alvo), "(no error)");
}

// A program that reads the file and lets others write it, but not delete
// it, keeps it from being replaced: it is rewritten in place from the
// complete copy. One that shares nothing still stops the generation.
TEST_F(SubstituicaoArquivoTest, AFileHeldWithoutDeleteSharingIsRewrittenInPlace) {
  const std::string alvo = Caminho("lido.txt");
  for (const auto modo :
       {SubstituicaoArquivo::Modo::kExclusivo, SubstituicaoArquivo::Modo::kLivre}) {
    teste::EscreveArquivo(alvo, "antes\r\n");
    const HANDLE leitor =
        ::CreateFileW(Largo(alvo).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(leitor, INVALID_HANDLE_VALUE);
    Gera(alvo, "depois, mais longo\r\n", modo);
    ::CloseHandle(leitor);
    EXPECT_EQ(Conteudo(alvo), "depois, mais longo\r\n");
    int arquivos = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(pasta_.Caminho()))
      ++arquivos;
    EXPECT_EQ(arquivos, 1) << "a temporary file left behind";
  }
}

// What the writer finds at the target and beside it. A target with a second
// name is rewritten in place (both names show the new lines); a file that a
// reader holds open, sharing read, write and delete, cannot be renamed over
// and is rewritten in place too (the reader's own handle reads the new
// lines); whatever is at the fixed temporary name (a hard link planted there
// to another file, a leftover of this user's) is removed, never written,
// and the name is made anew.
TEST_F(SubstituicaoArquivoTest, WhatIsAtTheTargetOrBesideItIsKeptOrRemovedNeverWritten) {
  const std::string alvo = Caminho("folha.txt"), segundo = Caminho("outro nome.txt");
  const std::string temporario = Caminho(".folha.txt.gerando"), alheio = Caminho("segredo.txt");
  const std::string novo = "depois, mais longo\r\n";
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::vector<std::pair<std::string, std::string>> depois;  // name, content
    std::function<void()> durante = [] {};                    // once the lines are written
  };
  HANDLE leitor = INVALID_HANDLE_VALUE;
  const Caso casos[] = {
      {"a second name",
       [&] {
         ASSERT_TRUE(::CreateHardLinkW(Largo(segundo).c_str(), Largo(alvo).c_str(), nullptr));
       },
       {{alvo, novo}, {segundo, novo}}},
      {"a hard link at the temporary name",
       [&] {
         teste::EscreveArquivo(alheio, "segredo\r\n");
         ASSERT_TRUE(::CreateHardLinkW(Largo(temporario).c_str(), Largo(alheio).c_str(), nullptr));
       },
       {{alvo, novo}, {alheio, "segredo\r\n"}}},
      {"this user's leftover at the temporary name",
       [&] { teste::EscreveArquivo(temporario, "sobra de uma geração que morreu\r\n"); },
       {{alvo, novo}}},
      {"a reader that shares read, write and delete",
       [&] {
         leitor = ::CreateFileW(Largo(alvo).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         ASSERT_NE(leitor, INVALID_HANDLE_VALUE);
       },
       {{alvo, novo}}},
      // What the target has is read again when the new file takes its place.
      {"a second name given while the lines are written",
       [] {},
       {{alvo, novo}, {segundo, novo}},
       [&] {
         ASSERT_TRUE(::CreateHardLinkW(Largo(segundo).c_str(), Largo(alvo).c_str(), nullptr));
       }},
  };
  for (const Caso& caso : casos) {
    for (const auto modo :
         {SubstituicaoArquivo::Modo::kExclusivo, SubstituicaoArquivo::Modo::kLivre}) {
      SCOPED_TRACE(std::string(caso.nome) +
                   (modo == SubstituicaoArquivo::Modo::kLivre ? " (free)" : " (exclusive)"));
      std::filesystem::remove_all(std::filesystem::path(Largo(pasta_.Caminho())));
      std::filesystem::create_directory(std::filesystem::path(Largo(pasta_.Caminho())));
      teste::EscreveArquivo(alvo, "antes\r\n");
      caso.prepara();
      // Only the fixed name of a generation is taken again.
      if (modo == SubstituicaoArquivo::Modo::kLivre &&
          std::string(caso.nome).find("temporary") != std::string::npos) {
        ::DeleteFileW(Largo(temporario).c_str());
      }
      std::string erro = "(no error)";
      try {
        SubstituicaoArquivo arquivo(alvo, modo);
        arquivo.Escreve(novo);
        caso.durante();
        arquivo.Conclui();
      } catch (const std::exception& e) {
        erro = e.what();
      }
      EXPECT_EQ(erro, "(no error)");
      if (leitor != INVALID_HANDLE_VALUE) {
        std::string visto(novo.size(), '\0');
        DWORD lidos = 0;
        OVERLAPPED inicio{};
        ::ReadFile(leitor, visto.data(), static_cast<DWORD>(visto.size()), &lidos, &inicio);
        ::CloseHandle(leitor);
        leitor = INVALID_HANDLE_VALUE;
        EXPECT_EQ(visto.substr(0, lidos), novo) << "replaced, not rewritten in place";
      }
      std::vector<std::string> esperados;
      for (const auto& [nome, conteudo] : caso.depois) {
        EXPECT_EQ(Conteudo(nome), conteudo) << nome;
        esperados.push_back(std::filesystem::path(Largo(nome)).filename().generic_string());
      }
      std::vector<std::string> nomes;
      for (const auto& item :
           std::filesystem::directory_iterator(std::filesystem::path(Largo(pasta_.Caminho())))) {
        nomes.push_back(item.path().filename().generic_string());
      }
      std::sort(nomes.begin(), nomes.end());
      std::sort(esperados.begin(), esperados.end());
      EXPECT_EQ(nomes, esperados);
    }
  }
}

// A second generation while one writes is refused whatever the first found
// at the fixed name; the first's file is left alone. The name is opened
// without write sharing before it is deleted: opened sharing write, it would
// be deleted from under the first, its name gone at once, and made anew by
// the second. A system that cannot delete a name at once while another
// handle holds the file (Wine 8 answers FileDispositionInfoEx with error 87)
// would refuse the second anyway and cannot show that: skipped there.
TEST_F(SubstituicaoArquivoTest, ALeftoverIsNeverTakenFromAGenerationThatRuns) {
  if (const DWORD erro = SemRemocaoImediata(Caminho("sonda.txt")); erro != 0) {
    GTEST_SKIP() << "this system does not delete a name at once while another handle holds the "
                    "file (FileDispositionInfoEx with POSIX semantics fails with error "
                 << erro
                 << ", as under Wine): a second generation is refused whether or not "
                    "the leftover is opened sharing write";
  }
  const std::string alvo = Caminho("folha.txt");
  teste::EscreveArquivo(Caminho(".folha.txt.gerando"), "sobra\r\n");
  SubstituicaoArquivo primeira(alvo, SubstituicaoArquivo::Modo::kExclusivo);
  primeira.Escreve("primeira\r\n");
  EXPECT_THROW(SubstituicaoArquivo(alvo, SubstituicaoArquivo::Modo::kExclusivo), ArquivoEmUso);
  primeira.Conclui();
  EXPECT_EQ(Conteudo(alvo), "primeira\r\n");
}

// The marks a replacement gets from the target's: an encrypted or a
// compressed target (which Wine cannot make) is rewritten in place instead,
// so that it stays so; the archive mark is always set on new content.
TEST(MarcasDoSubstitutoTest, WhatAReplacementTakesFromTheTarget) {
  const struct {
    unsigned long alvo;
    std::optional<unsigned long> novo;
  } casos[] = {
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
           FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE,
       FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_ENCRYPTED, std::nullopt},
      {FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_HIDDEN, std::nullopt},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(MarcasDoSubstituto(caso.alvo), caso.novo) << std::hex << caso.alvo;
  }
}

// The DACL of a file in SDDL form ("D:P(A;;FA;;;S-1-...)").
std::string ListaDeAcesso(const std::string& caminho) {
  PSECURITY_DESCRIPTOR descritor = nullptr;
  if (::GetNamedSecurityInfoW(Largo(caminho).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descritor) != ERROR_SUCCESS) {
    return "(unreadable)";
  }
  wchar_t* texto = nullptr;
  ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descritor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &texto, nullptr);
  const std::string sddl = texto ? plataforma::Utf8(texto) : "(none)";
  ::LocalFree(texto);
  ::LocalFree(descritor);
  return sddl;
}

FILETIME Criacao(const std::string& caminho) {
  WIN32_FILE_ATTRIBUTE_DATA dados{};
  ::GetFileAttributesExW(Largo(caminho).c_str(), GetFileExInfoStandard, &dados);
  return dados.ftCreationTime;
}

// Replacing keeps what a rewrite in place would: the access list, the
// attributes, the creation time. Until then the temporary file lets only
// its owner in; a new file gets what the folder gives a file made in it.
// Wine keeps neither access lists nor a creation time on a Linux file
// system: those checks are skipped there, saying so.
TEST_F(SubstituicaoArquivoTest, AReplacedFileKeepsItsAccessListAttributesAndCreationTime) {
  const std::string alvo = Caminho("guardado.txt");
  teste::EscreveArquivo(alvo, "antes\r\n");
  // Only its owner may open it: not what the folder gives.
  PSECURITY_DESCRIPTOR proprio = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &proprio, nullptr));
  BOOL presente = FALSE, padrao = FALSE;
  PACL lista = nullptr;
  ::GetSecurityDescriptorDacl(proprio, &presente, &lista, &padrao);
  ASSERT_EQ(::SetNamedSecurityInfoW(Largo(alvo).data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, lista, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::LocalFree(proprio);
  const std::string listaAntes = ListaDeAcesso(alvo);
  // Wine 8 keeps no access list on a Linux file system (it reports one made
  // from the mode bits): there the lists are not checked.
  const bool comListas = listaAntes.find("WD") == std::string::npos;
  FILETIME antiga{};
  {
    const HANDLE h = ::CreateFileW(Largo(alvo).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SYSTEMTIME dia{2001, 2, 0, 3, 4, 5, 6, 0};
    ::SystemTimeToFileTime(&dia, &antiga);
    ASSERT_TRUE(::SetFileTime(h, &antiga, nullptr, nullptr));
    ::CloseHandle(h);
  }
  // Wine keeps no creation time of its own on a Linux file system: there
  // the check below has nothing to see.
  const FILETIME criada = Criacao(alvo);
  const bool comCriacao = ::CompareFileTime(&antiga, &criada) == 0;
  ASSERT_TRUE(
      ::SetFileAttributesW(Largo(alvo).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

  SubstituicaoArquivo escrita(alvo, SubstituicaoArquivo::Modo::kExclusivo);
  escrita.Escreve("depois\r\n");
  if (comListas) {
    const std::string temporario = ListaDeAcesso(Caminho(".guardado.txt.gerando"));
    EXPECT_TRUE(temporario.starts_with("D:P(A;;FA;;;S-1-")) << temporario;
    EXPECT_EQ(temporario.find(")("), std::string::npos) << temporario;
  }
  escrita.Conclui();

  EXPECT_EQ(Conteudo(alvo), "depois\r\n");
  if (comListas) {
    EXPECT_EQ(ListaDeAcesso(alvo), listaAntes);
  } else {
    std::cout << "no access lists kept by this file system: not checked\n";
  }
  EXPECT_EQ(
      ::GetFileAttributesW(Largo(alvo).c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
      static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  if (comCriacao) {
    const FILETIME depois = Criacao(alvo);
    EXPECT_EQ(::CompareFileTime(&antiga, &depois), 0);
  } else {
    std::cout << "no creation time kept by this file system: not checked\n";
  }

  const std::string novo = Caminho("novo.txt"), comum = Caminho("comum.txt");
  Gera(novo, "novo\r\n");
  teste::EscreveArquivo(comum, "comum\r\n");
  EXPECT_EQ(ListaDeAcesso(novo), ListaDeAcesso(comum));
}

bool Existe(const std::string& caminho) {
  return ::GetFileAttributesW(Largo(caminho).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// While a generation writes, others may read its file but not write it, and
// a second generation of the same file is refused by the lock alone, before
// it makes anything; a lock file that a run the system could not close left
// (nobody holds it) is taken over. The lock file goes with the run.
TEST_F(SubstituicaoArquivoTest, ASecondGenerationIsRefusedWhileOneWrites) {
  const std::string alvo = Caminho("folha.txt");
  const std::string trava = Caminho(".folha.txt.trava");
  const struct Caso {
    const char* nome;
    bool sobra;  // a lock file nobody holds is there before the first
  } casos[] = {{"no lock file before", false}, {"a lock file nobody holds", true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.sobra) teste::EscreveArquivo(trava, "");
    std::optional<SubstituicaoArquivo> primeira;
    ASSERT_NO_THROW(primeira.emplace(alvo, SubstituicaoArquivo::Modo::kExclusivo));
    primeira->Escreve("primeira\r\n");
    EXPECT_TRUE(Existe(trava));
    EXPECT_THROW(TravaDoAlvo(alvo, Espera::kRecusa), ArquivoEmUso) << "the lock alone";
    EXPECT_THROW(SubstituicaoArquivo(alvo, SubstituicaoArquivo::Modo::kExclusivo), ArquivoEmUso);
    primeira->Conclui();
    primeira.reset();
    EXPECT_FALSE(Existe(trava)) << "the lock file after the run";
    EXPECT_EQ(Conteudo(alvo), "primeira\r\n");
  }
  SubstituicaoArquivo primeira(alvo, SubstituicaoArquivo::Modo::kExclusivo);
  primeira.Escreve("primeira\r\n");

  const std::wstring temporario = Largo(Caminho(".folha.txt.gerando"));
  const HANDLE leitor = ::CreateFileW(temporario.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(leitor, INVALID_HANDLE_VALUE);
  if (leitor != INVALID_HANDLE_VALUE) ::CloseHandle(leitor);
  const HANDLE escritor = ::CreateFileW(temporario.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(escritor, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  primeira.Conclui();
  EXPECT_EQ(Conteudo(alvo), "primeira\r\n");
  EXPECT_EQ(ErroDeGera(alvo), "(no error)");
}

// A target another program reads, sharing read and write but not delete, in
// a folder where this user may make names but not remove them (no
// FILE_DELETE_CHILD), the target's own access list lacking DELETE: the rename
// is refused and the file rewritten in place, and the complete copy, which had
// been given the target's list, gets its owner-only one back so that it can
// be removed: nothing is left beside the target. Wine keeps no access list on
// a Linux file system, so the copy would go there whatever list it had:
// skipped there, saying so.
TEST_F(SubstituicaoArquivoTest, ACopyWhoseRenameWasRefusedGoesWhateverTheTargetsAccessList) {
  const std::string sid = SidDoUsuario();
  ASSERT_FALSE(sid.empty());
  const std::string sonda = Caminho("sonda.txt");
  teste::EscreveArquivo(sonda, "");
  ASSERT_TRUE(DaLista(sonda, "D:P(A;;FA;;;" + sid + ")"));
  const bool comListas = ListaDeAcesso(sonda).find("WD") == std::string::npos;
  ::DeleteFileW(Largo(sonda).c_str());
  if (!comListas) {
    GTEST_SKIP() << "this file system keeps no access lists (Wine reports one made from the mode "
                    "bits): a copy whose list lacks DELETE would be removed here whatever the "
                    "writer gave it";
  }
  const std::string fechada = Caminho("fechada");
  ASSERT_TRUE(::CreateDirectoryW(Largo(fechada).c_str(), nullptr));
  const std::string alvo = fechada + "\\folha.txt";
  teste::EscreveArquivo(alvo, "antes\r\n");
  // Read, write and its attributes, no DELETE; the folder lists, adds and
  // traverses, but takes no name away.
  ASSERT_TRUE(DaLista(alvo, "D:P(A;;0x12019f;;;" + sid + ")"));
  ASSERT_TRUE(DaLista(fechada, "D:P(A;;0x1200ab;;;" + sid + ")"));
  const HANDLE leitor =
      ::CreateFileW(Largo(alvo).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(leitor, INVALID_HANDLE_VALUE);
  const std::string erro = ErroDeGera(alvo, "depois, mais longo\r\n");
  ::CloseHandle(leitor);
  std::vector<std::string> nomes;
  for (const auto& item :
       std::filesystem::directory_iterator(std::filesystem::path(Largo(fechada))))
    nomes.push_back(item.path().filename().generic_string());
  // Everything removable again, for the folder's removal.
  for (const auto& item :
       std::filesystem::directory_iterator(std::filesystem::path(Largo(fechada))))
    DaLista(plataforma::Utf8(item.path().wstring()), "D:P(A;;FA;;;" + sid + ")");
  DaLista(fechada, "D:P(A;;FA;;;" + sid + ")");
  EXPECT_EQ(erro, "(no error)");
  EXPECT_EQ(Conteudo(alvo), "depois, mais longo\r\n");
  EXPECT_EQ(nomes, std::vector<std::string>{"folha.txt"}) << "the copy left beside the target";
}

// A name relative to a drive's current folder ("C:folha.txt") is that folder's
// file, and so is its temporary file: nothing is made elsewhere, and no
// stream of a file ".C" where the process runs.
TEST_F(SubstituicaoArquivoTest, ANameRelativeToADrivesCurrentFolderIsWrittenThere) {
  wchar_t antes[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH + 1, antes), 0u);
  ASSERT_TRUE(::SetCurrentDirectoryW(Largo(pasta_.Caminho()).c_str()));
  const std::string unidade = pasta_.Caminho().substr(0, 2);
  // (Under Wine a ':' is a character of a name, so that a temporary file
  // made in the wrong folder would show only here.)
  SistemaAnotado sistema;
  std::string temporario;
  sistema.antes = [&](const std::string& passo, const std::string& caminho) {
    if (passo == "CriaTemporario") temporario = caminho;
  };
  std::string erro = "(no error)";
  try {
    SubstituicaoArquivo arquivo(unidade + "folha.txt", SubstituicaoArquivo::Modo::kExclusivo,
                                sistema);
    arquivo.Escreve("novo\r\n");
    arquivo.Conclui();
  } catch (const std::exception& e) {
    erro = e.what();
  }
  ::SetCurrentDirectoryW(antes);
  EXPECT_EQ(erro, "(no error)");
  std::error_code falha;
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(Largo(temporario)).parent_path(),
                                          std::filesystem::path(Largo(pasta_.Caminho())), falha))
      << temporario;
  EXPECT_EQ(Conteudo(Caminho("folha.txt")), "novo\r\n");
  std::vector<std::string> nomes;
  for (const auto& item :
       std::filesystem::directory_iterator(std::filesystem::path(Largo(pasta_.Caminho()))))
    nomes.push_back(item.path().filename().generic_string());
  EXPECT_EQ(nomes, std::vector<std::string>{"folha.txt"});
}

// A name typed with "ç" and "ã" is the name on disk; the bytes go in as given.
TEST_F(SubstituicaoArquivoTest, WideNamesAreTheNamesOnDisk) {
  const std::string alvo = Caminho("Açúcar São João.txt");
  Gera(alvo, "Jos\xe9\r\n");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Largo(alvo))));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(pasta_.Caminho()) /
                                      L"A\u00e7\u00facar S\u00e3o Jo\u00e3o.txt"));
  EXPECT_EQ(Conteudo(alvo), "Jos\xe9\r\n");
}

}  // namespace
}  // namespace ximbra::escrita
