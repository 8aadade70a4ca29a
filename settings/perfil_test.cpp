#include "settings/perfil.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "settings/pasta_teste.h"
#include "testing/suporte.h"
#include "util/erros.h"
#include "writer/arquivo.h"
#include "writer/sistema_anotado.h"

namespace ximbra::config {
namespace {

using namespace std::string_literals;

// The texts are std::string rather than const char* so that a case can hold NUL bytes, given with
// the s suffix.
struct CasoLeitura {
  const char* nome;
  std::string texto;
  const char* secao;
  const char* chave;
  std::string esperado;
};

class ArquivoPerfilTest : public PastaTeste {
 protected:
  // Runs Grava of a one-key profile onto caminho; returns the error text, or
  // "" when it succeeded.
  static std::string ErroAoGravar(const std::string& caminho) {
    // The profile starts empty and the old file is not read, so a successful write leaves exactly
    // "[s]\nk=novo\n", whatever the file held.
    ArquivoPerfil perfil;
    perfil.Define("s", "k", "novo");
    try {
      perfil.Grava(caminho);
    } catch (const Erro& erro) {
      return erro.what();
    }
    return "";
  }

  // Counts the entries directly in the folder. A temporary file that Grava left beside its target
  // would raise the count by one.
  std::size_t ArquivosNaPasta() const {
    std::size_t total = 0;
    for ([[maybe_unused]] const auto& entrada : std::filesystem::directory_iterator(pasta_)) {
      ++total;
    }
    return total;
  }
};

TEST_F(ArquivoPerfilTest, ReadsValuesByTheRules) {
  const CasoLeitura casos[] = {
      {"names ignore case", "[IP]\nDataBase=loja\n", "ip", "DATABASE", "loja"},
      {"blanks around", "  [ ip ]  \n \tlocal  =  host 1 \t\n", "ip", "local", "host 1"},
      {"an empty value is not the default", "[s]\nk=\n", "s", "k", ""},
      {"a value of blanks only", "[s]\nk=   \n", "s", "k", ""},
      {"missing key", "[s]\nj=1\n", "s", "k", "padrao"},
      {"missing section", "[t]\nk=1\n", "s", "k", "padrao"},
      {"key of another section", "[s]\n[t]\nk=1\n", "s", "k", "padrao"},
      {"key before any section", "k=1\n[s]\n", "s", "k", "padrao"},
      {"repeated key: the first", "[s]\nk=1\nK=2\n", "s", "k", "1"},
      {"repeated section: the first", "[s]\na=1\n[S]\na=2\nb=3\n", "s", "a", "1"},
      {"a repeated section is ignored", "[s]\na=1\n[S]\na=2\nb=3\n", "s", "b", "padrao"},
      {"comment", "[s]\n;k=x\n  ; k=y\nk=z\n", "s", "k", "z"},
      {"line without an equals sign", "[s]\nk\nlixo\nk=v\n", "s", "k", "v"},
      {"empty name", "[s]\n=x\n", "s", "", "padrao"},
      {"equals sign in the value", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"text after the bracket", "[s] ; nota\nk=v\n", "s", "k", "v"},
      {"bracket never closed", "[s]\n[t\nk=v\n", "s", "k", "v"},
      {"byte-order mark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
      {"CR LF", "[s]\r\nk=v\r\n", "s", "k", "v"},
      {"CR LF and LF mixed", "[s]\r\na=1\nk=v\r\nb=2\n", "s", "k", "v"},
      {"last line without an end", "[s]\nk=v", "s", "k", "v"},
      {"last line without an end, with CR", "[s]\r\nk=v\r", "s", "k", "v"},
      {"lone CR inside the line", "[s]\nk=a\rb\n", "s", "k", "a\rb"},
      {"NUL bytes", "[s]\nk=a\0b\n"s, "s", "k", "a\0b"s},
      {"double quotes around", "[s]\nk = \"a b\" \n", "s", "k", "a b"},
      {"single quotes around", "[s]\nk='a b'\n", "s", "k", "a b"},
      {"quotes around nothing", "[s]\nk=\"\"\n", "s", "k", ""},
      {"only one pair of quotes goes", "[s]\nk=\"\"a\"\"\n", "s", "k", "\"a\""},
      {"quotes that do not match", "[s]\nk=\"a'\n", "s", "k", "\"a'"},
      {"a quote on one side", "[s]\nk=\"a\n", "s", "k", "\"a"},
      {"a lone quote", "[s]\nk=\"\n", "s", "k", "\""},
      {"quotes inside", "[s]\nk=a \"b\" c\n", "s", "k", "a \"b\" c"},
      {"a comment after the value is part of it", "[s]\nk=v ; nota\n", "s", "k", "v ; nota"},
  };
  for (const CasoLeitura& caso : casos) {
    const ArquivoPerfil perfil = ArquivoPerfil::DoTexto(caso.texto);
    EXPECT_EQ(perfil.Valor(caso.secao, caso.chave, "padrao"), caso.esperado) << caso.nome;
  }
}

TEST_F(ArquivoPerfilTest, CutsLongValues) {
  struct Caso {
    const char* nome;
    std::size_t tamanho;
  };
  const Caso casos[] = {{"at the limit", 2047}, {"one more", 2048}, {"one megabyte", 1 << 20}};
  for (const Caso& caso : casos) {
    const std::string longo(caso.tamanho, 'x');
    const ArquivoPerfil perfil = ArquivoPerfil::DoTexto("[s]\nk=" + longo + "\n");
    EXPECT_EQ(perfil.Valor("s", "k", ""), std::string(2047, 'x')) << caso.nome;
    EXPECT_EQ(perfil.Valor("s", "falta", longo), std::string(2047, 'x'))
        << caso.nome << " (padrao)";
  }
}

TEST_F(ArquivoPerfilTest, BinaryGarbageNeitherBreaksNorPassesTheLimit) {
  std::mt19937 gerador(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string lixo = "[s]\nk=";
  for (int i = 0; i < (1 << 20); ++i) {
    // Line ends, brackets and "=" often enough to make many short lines.
    const int b = byte(gerador);
    lixo += b < 8 ? "\n[=;\r"[b % 5] : static_cast<char>(b);
  }
  const ArquivoPerfil perfil = ArquivoPerfil::DoTexto(lixo);
  EXPECT_EQ(perfil.Texto(), lixo);
  for (const char* chave : {"k", "", "=", "\x01"}) {
    EXPECT_LE(perfil.Valor("s", chave, "").size(), 2047u);
  }
}

TEST_F(ArquivoPerfilTest, TextGivesTheFileBackByteForByte) {
  const std::string textos[] = {
      "",
      "\xEF\xBB\xBF",
      "\n\n",
      "; topo\r\n[a]\r\nx = 1 \r\n\r\n[b]\nk=v",
      "[s]\r\nk=v\r",
      "lixo\0\xFF\r\r\n[\n"s,
  };
  for (const std::string& texto : textos) {
    EXPECT_EQ(ArquivoPerfil::DoTexto(texto).Texto(), texto);
  }
}

struct CasoDefine {
  const char* nome;
  std::string antes;
  const char* secao;
  const char* chave;
  const char* valor;
  std::string depois;
};

TEST_F(ArquivoPerfilTest, DefineChangesOnlyTheKeysLine) {
  const CasoDefine casos[] = {
      {"replaces, keeping the rest", "; topo\r\n[a]\r\nx = 1 \r\n\r\n[b]\r\nk=velho\r\ny=2\r\n",
       "b", "k", "novo", "; topo\r\n[a]\r\nx = 1 \r\n\r\n[b]\r\nk=novo\r\ny=2\r\n"},
      {"replaces ignoring case", "[S]\n  Chave = 1\n", "s", "chave", "2", "[S]\nchave=2\n"},
      {"replaces only the first", "[s]\nk=1\nk=2\n", "s", "k", "9", "[s]\nk=9\nk=2\n"},
      {"replaces in the first section", "[a]\nx=1\n[a]\nx=2\n", "a", "x", "9",
       "[a]\nx=9\n[a]\nx=2\n"},
      {"mixed line ends", "[a]\r\nx=1\ny=2\r\n", "a", "y", "3", "[a]\r\nx=1\ny=3\r\n"},
      {"keeps the byte-order mark", "\xEF\xBB\xBF[a]\nx=1\n", "a", "x", "2",
       "\xEF\xBB\xBF[a]\nx=2\n"},
      {"replaces the last line without an end", "[a]\nx=1", "a", "x", "2", "[a]\nx=2"},
      {"empty value", "[a]\nx=1\n", "a", "x", "", "[a]\nx=\n"},
      {"new key after the last key", "[a]\nx=1\n; nota\n\n[b]\nz=0\n", "a", "y", "2",
       "[a]\nx=1\ny=2\n; nota\n\n[b]\nz=0\n"},
      {"new key in a section without keys", "[a]\n\n[b]\n", "a", "y", "2", "[a]\ny=2\n\n[b]\n"},
      {"new key on a last line without an end", "[a]\nx=1", "a", "y", "2", "[a]\nx=1\ny=2\n"},
      {"new key in a CR LF file", "[a]\r\nx=1\r\n\r\n", "a", "y", "2", "[a]\r\nx=1\r\ny=2\r\n\r\n"},
      {"new section in an empty file", "", "s", "k", "v", "[s]\nk=v\n"},
      {"new section in a file of just the mark", "\xEF\xBB\xBF", "s", "k", "v",
       "\xEF\xBB\xBF[s]\nk=v\n"},
      {"new section at the end", "[a]\nx=1\n", "s", "k", "v", "[a]\nx=1\n\n[s]\nk=v\n"},
      {"new section in a CR LF file", "[a]\r\nx=1\r\n", "s", "k", "v",
       "[a]\r\nx=1\r\n\r\n[s]\r\nk=v\r\n"},
      {"new section after a line without an end", "[a]\nx=1", "s", "k", "v",
       "[a]\nx=1\n\n[s]\nk=v\n"},
      {"new section with the key only before it", "k=1\n", "s", "k", "v", "k=1\n\n[s]\nk=v\n"},
  };
  for (const CasoDefine& caso : casos) {
    ArquivoPerfil perfil = ArquivoPerfil::DoTexto(caso.antes);
    perfil.Define(caso.secao, caso.chave, caso.valor);
    EXPECT_EQ(perfil.Texto(), caso.depois) << caso.nome;
    EXPECT_EQ(perfil.Valor(caso.secao, caso.chave, "padrao"), caso.valor) << caso.nome;
  }
}

TEST_F(ArquivoPerfilTest, DefineRefusesWhatDoesNotFitOnOneLine) {
  struct Caso {
    const char* nome;
    const char* secao;
    const char* chave;
    const char* valor;
  };
  const Caso casos[] = {
      {"LF in the value", "s", "k", "a\nb"},
      {"CR in the value", "s", "k", "a\rb"},
      {"LF in the section", "s\n", "k", "v"},
      {"bracket in the section", "s]", "k", "v"},
      {"equals sign in the key", "s", "k=", "v"},
      {"empty key", "s", "", "v"},
      {"key of blanks", "s", "  ", "v"},
      {"blanks around the key", "s", " k", "v"},
      {"key that turns into a comment", "s", ";k", "v"},
      {"key that turns into a section", "s", "[k", "v]"},
      {"blanks around the section", " s", "k", "v"},
  };
  for (const Caso& caso : casos) {
    ArquivoPerfil perfil = ArquivoPerfil::DoTexto("[s]\nk=1\n");
    EXPECT_THROW(perfil.Define(caso.secao, caso.chave, caso.valor), std::invalid_argument)
        << caso.nome;
    EXPECT_EQ(perfil.Texto(), "[s]\nk=1\n") << caso.nome;
  }
}

TEST_F(ArquivoPerfilTest, AFileThatCannotBeReadGivesAnEmptyProfile) {
  const std::string caminhos[] = {Caminho("falta.ini"), Caminho("falta/falta.ini"),
                                  pasta_.string()};
  for (const std::string& caminho : caminhos) {
    const ArquivoPerfil perfil = ArquivoPerfil::Le(caminho);
    EXPECT_EQ(perfil.Texto(), "") << caminho;
    EXPECT_EQ(perfil.Valor("s", "k", "padrao"), "padrao") << caminho;
  }
}

TEST_F(ArquivoPerfilTest, AFileWithoutReadPermissionGivesAnEmptyProfile) {
  const std::string caminho = Caminho("fechado.ini");
  Escreve(caminho, "[s]\nk=v\n");
#ifdef _WIN32
  // Another program holds it and lets nobody read it.
  const ximbra::teste::ArquivoPreso preso(caminho);
  EXPECT_EQ(ArquivoPerfil::Le(caminho).Valor("s", "k", "padrao"), "padrao");
#else
  ASSERT_EQ(::chmod(caminho.c_str(), ::geteuid() == 0 ? 0600 : 0000), 0);
  ASSERT_EQ(::chmod(pasta_.c_str(), 0755), 0);
  const auto filho = ximbra::teste::ComoNinguem([&] {
    std::cout << ArquivoPerfil::Le(caminho).Valor("s", "k", "padrao") << std::flush;
    return 0;
  });
  EXPECT_EQ(filho.saida + filho.excecao, "padrao");
#endif
}

TEST_F(ArquivoPerfilTest, WritesAndReadsBack) {
  const std::string caminho = Caminho("a.ini");
  Escreve(caminho, "\xEF\xBB\xBF; topo\r\n[s]\r\nk=velho\r\noutra=1");
#ifndef _WIN32
  ASSERT_EQ(::chmod(caminho.c_str(), 0640), 0);
#endif

  ArquivoPerfil perfil = ArquivoPerfil::Le(caminho);
  perfil.Define("s", "k", "novo");
  perfil.Grava(caminho);

  EXPECT_EQ(Conteudo(caminho), "\xEF\xBB\xBF; topo\r\n[s]\r\nk=novo\r\noutra=1");
  EXPECT_EQ(ArquivoPerfil::Le(caminho).Valor("s", "k", ""), "novo");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(caminho.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
#endif
  EXPECT_EQ(ArquivosNaPasta(), 1u) << "temporary file left behind";
}

// UTF-16 code units of a text, little- or big-endian, mark first.
std::string Utf16(std::u16string_view texto, bool bigEndian) {
  std::string bytes;
  // The mark put in front in place: GCC 12's release build warns wrongly
  // (-Wrestrict) about joining the two texts with +.
  std::u16string unidades(texto);
  unidades.insert(unidades.begin(), u'\xFEFF');
  for (const char16_t u : unidades) {
    const char alto = static_cast<char>(u >> 8), baixo = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? alto : baixo;
    bytes += bigEndian ? baixo : alto;
  }
  return bytes;
}

// Notepad's "Unicode" and "Unicode big endian": read as such, a character
// beyond the basic plane included, and written back in the same encoding with
// every other line as it was.
TEST_F(ArquivoPerfilTest, AUtf16FileIsReadAndWrittenBackInItsEncoding) {
  const std::u16string antes =
      u"; a\u00E7\u00FAcar \U0001F600\r\n[s]\r\nk=S\u00E3o Paulo\r\noutra=1\r\n";
  const std::u16string depois =
      u"; a\u00E7\u00FAcar \U0001F600\r\n[s]\r\nk=n\u00E9\r\noutra=1\r\nnova=\u00E7\r\n";
  for (const bool bigEndian : {false, true}) {
    const std::string caminho = Caminho("u.ini");
    Escreve(caminho, Utf16(antes, bigEndian));
    ArquivoPerfil perfil = ArquivoPerfil::Le(caminho);
    EXPECT_EQ(perfil.Valor("s", "k", ""), "S\u00E3o Paulo") << bigEndian;
    EXPECT_EQ(perfil.Valor("s", "outra", ""), "1") << bigEndian;
    perfil.Define("s", "k", "n\u00E9");
    perfil.Define("s", "nova", "\u00E7");
    perfil.Grava(caminho);
    EXPECT_EQ(Conteudo(caminho), Utf16(depois, bigEndian)) << bigEndian;
  }
  // What is not UTF-16 reads as U+FFFD: a lone surrogate, a last odd byte.
  const std::string caminho = Caminho("u.ini");
  Escreve(caminho, Utf16(u"[s]\nk=a\xD800"
                         u"b\nm=c",
                         false) +
                       "\x41");
  const ArquivoPerfil perfil = ArquivoPerfil::Le(caminho);
  EXPECT_EQ(perfil.Valor("s", "k", ""), "a\uFFFDb");
  EXPECT_EQ(perfil.Valor("s", "m", ""), "c\uFFFD");
}

#ifndef _WIN32
// Symbolic links (on Windows they need a privilege users lack): Linux-only
// (XIMBRA_SO_LINUX).
TEST_F(ArquivoPerfilTest, WritingThroughASymbolicLinkKeepsTheLink) {
  const std::string alvo = Caminho("alvo.ini");
  const std::string link = Caminho("link.ini");
  Escreve(alvo, "[s]\nk=velho\n");
  std::filesystem::create_symlink(alvo, link);

  EXPECT_EQ(ErroAoGravar(link), "");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Conteudo(alvo), "[s]\nk=novo\n");
}
#endif

TEST_F(ArquivoPerfilTest, WritingFailsWithTheGivenPath) {
  const std::string pastaFaltando = Caminho("falta") + "/a.ini";
  EXPECT_EQ(ErroAoGravar(pastaFaltando), "Unable to write to " + pastaFaltando);
  EXPECT_EQ(ErroAoGravar(pasta_.string()), "Unable to write to " + pasta_.string());
  EXPECT_EQ(ArquivosNaPasta(), 0u);
}

// Root ignores permission bits, so the write is tried by a child running as
// "nobody" on a file owned by root. On Windows: the read-only attribute.
TEST_F(ArquivoPerfilTest, ARefusedWriteLeavesTheFileAsItWas) {
#ifdef _WIN32
  const std::string caminho = Caminho("a.ini");
  const std::string original = "[s]\nk=velho\n";
  Escreve(caminho, original);
  std::filesystem::permissions(caminho, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(ErroAoGravar(caminho), "Unable to write to " + caminho);
  EXPECT_EQ(Conteudo(caminho), original);
  EXPECT_EQ(ArquivosNaPasta(), 1u) << "temporary file left behind";
  std::filesystem::permissions(caminho, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
#else
  struct Caso {
    const char* nome;
    mode_t pasta;
    mode_t arquivo;
    bool soComoRoot;
  };
  const Caso casos[] = {
      {"read-only file", 0777, 0644, false},
  };
  const bool root = ::geteuid() == 0;
  const std::string caminho = Caminho("a.ini");
  const std::string original = "[s]\nk=velho\n";
  for (const Caso& caso : casos) {
    if (caso.soComoRoot && !root) continue;
    Escreve(caminho, original);
    ASSERT_EQ(::chmod(caminho.c_str(), root ? caso.arquivo : 0444), 0);
    ASSERT_EQ(::chmod(pasta_.c_str(), caso.pasta), 0);
    const auto filho = ximbra::teste::ComoNinguem([&] {
      std::cout << ErroAoGravar(caminho) << std::flush;
      return 0;
    });
    EXPECT_EQ(filho.saida + filho.excecao, "Unable to write to " + caminho) << caso.nome;
    EXPECT_EQ(Conteudo(caminho), original) << caso.nome;
    EXPECT_EQ(ArquivosNaPasta(), 1u) << caso.nome << ": temporary file left behind";
  }
#endif
}

#ifndef _WIN32
// The sticky bit and a child as nobody: Linux-only (XIMBRA_SO_LINUX).
// In a folder with the sticky bit, nobody may not rename over root's file,
// but may write it: the file is rewritten in place and stays root's.
TEST_F(ArquivoPerfilTest, WritingInAStickyFolderRewritesInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as nobody";
  const std::string caminho = Caminho("a.ini");
  Escreve(caminho, "[s]\nk=velho\n");
  ASSERT_EQ(::chmod(caminho.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(pasta_.c_str(), 01777), 0);
  const auto filho = ximbra::teste::ComoNinguem([&] {
    std::cout << ErroAoGravar(caminho) << std::flush;
    return 0;
  });
  EXPECT_EQ(filho.saida + filho.excecao, "");
  EXPECT_EQ(Conteudo(caminho), "[s]\nk=novo\n");
  struct stat info {};
  ASSERT_EQ(::stat(caminho.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(ArquivosNaPasta(), 1u) << "temporary file left behind";
}

// The next byte from the pipe, or 0 when none came within `ms`.
char Chegada(int fd, int ms) {
  pollfd espera{fd, POLLIN, 0};
  char c = 0;
  if (::poll(&espera, 1, ms) == 1 && ::read(fd, &c, 1) == 1) return c;
  return 0;
}

// The package's varzelina.ini: root's file of the group, in root's folder,
// which each member rewrites in place. Two members closing the window at
// once take turns: the second waits for the first's lock before it reads
// the file, so it reads neither the file the first is emptying nor the one
// from before the first's change, and both changes are kept with every
// other line (the comment, an administrator's other section).
TEST_F(ArquivoPerfilTest, TwoMembersWritingAtOnceTakeTurns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const unsigned grupo = ximbra::teste::GrupoDeTeste("ximbra-folha");
  const auto dono = ximbra::teste::ContaDeTeste("ximbra-dono", {"ximbra-folha"});
  const auto escritor = ximbra::teste::ContaDeTeste("ximbra-escritor", {"ximbra-folha"});
  ASSERT_EQ(::chmod(pasta_.c_str(), 0755), 0);
  const std::string caminho = Caminho("varzelina.ini");
  Escreve(caminho, "; do pacote\n[varzelina]\narquivo=velho\n\n[admin]\nx=1\n");
  ASSERT_EQ(::chown(caminho.c_str(), 0, grupo), 0);
  ASSERT_EQ(::chmod(caminho.c_str(), 0664), 0);
  // The accounts have no home of their own here (HOME is root's): each one's
  // copies go to a folder of its own elsewhere.
  const auto grava = [&](const std::string& chave, const std::string& valor,
                         escrita::SistemaArquivos& sistema) {
    ArquivoPerfil::Altera(
        caminho, [&](ArquivoPerfil& perfil) { perfil.Define("varzelina", chave, valor); }, sistema);
    return 0;
  };

  // The first is held once it writes over the file, as it reads its copy
  // back into it.
  ximbra::teste::Parada parada;
  ximbra::teste::FilhoEmCurso primeiro(dono.nome, [&] {
    escrita::SistemaAnotado sistema;
    bool parou = false;
    sistema.antes = [&](const std::string& passo, const std::string&) {
      if (passo == "Le" && !std::exchange(parou, true)) parada.Chega();
    };
    return grava("arquivo", "do-dono", sistema);
  });
  try {
    parada.EsperaChegar();
  } catch (const std::exception&) {
    const auto fim = primeiro.Espera();
    FAIL() << "the first member ended before emptying the file: status " << fim.status << ", "
           << fim.saida << fim.excecao;
  }
  // The second says when it opens the file to take its lock (AbreAlvo) and
  // when it would write over it (Reserva).
  int passos[2];
  ASSERT_EQ(::pipe(passos), 0);
  ximbra::teste::FilhoEmCurso segundo(escritor.nome, [&] {
    ::close(passos[0]);
    escrita::SistemaAnotado sistema;
    sistema.antes = [&](const std::string& passo, const std::string&) {
      const char c = passo == "AbreAlvo" ? 'A' : passo == "Reserva" ? 'E' : 0;
      if (c != 0) (void)!::write(passos[1], &c, 1);
    };
    return grava("cod_empres", "7", sistema);
  });
  ::close(passos[1]);
  EXPECT_EQ(Chegada(passos[0], 30000), 'A');
  EXPECT_EQ(Chegada(passos[0], 1000), 0) << "the second did not wait for the first";
  parada.Solta();
  const auto fimPrimeiro = primeiro.Espera();
  const auto fimSegundo = segundo.Espera();
  EXPECT_EQ(fimPrimeiro.status, 0) << fimPrimeiro.excecao;
  EXPECT_EQ(fimSegundo.status, 0) << fimSegundo.excecao;
  EXPECT_EQ(Conteudo(caminho),
            "; do pacote\n[varzelina]\narquivo=do-dono\ncod_empres=7\n\n[admin]\nx=1\n");
  struct stat info {};
  ASSERT_EQ(::stat(caminho.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, grupo);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(ArquivosNaPasta(), 1u) << "temporary file left behind";
  ::close(passos[0]);
}

// The package's varzelina.ini, saved at close by a member whose HOME cannot
// be written (HOME=/nonexistent, as for many service accounts and cron
// jobs): the copy of the rewrite in place goes to a folder of the member's
// own elsewhere.
TEST_F(ArquivoPerfilTest, AMemberWhoseHomeCannotBeWrittenSavesTheSharedFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const unsigned grupo = ximbra::teste::GrupoDeTeste("ximbra-folha");
  const auto dono = ximbra::teste::ContaDeTeste("ximbra-dono", {"ximbra-folha"});
  ASSERT_EQ(::chmod(pasta_.c_str(), 0755), 0);
  const std::string caminho = Caminho("varzelina.ini");
  Escreve(caminho, "[s]\nk=velho\n");
  ASSERT_EQ(::chown(caminho.c_str(), 0, grupo), 0);
  ASSERT_EQ(::chmod(caminho.c_str(), 0664), 0);
  const auto filho = ximbra::teste::ComoUsuario(dono.nome, [&] {
    ::setenv("HOME", "/nonexistent", 1);
    ::unsetenv("XDG_STATE_HOME");
    std::cout << ErroAoGravar(caminho) << std::flush;
    return 0;
  });
  EXPECT_EQ(filho.saida + filho.excecao, "");
  EXPECT_EQ(Conteudo(caminho), "[s]\nk=novo\n");
  struct stat info {};
  ASSERT_EQ(::stat(caminho.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, grupo);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(ArquivosNaPasta(), 1u) << "temporary file left behind";
}

// Another writer holds the file's lock and does not let go (a stopped
// holder): the write waits a few seconds (kEsperaMaxima), then fails with the
// usual text, so that the window's close shows it in the error box instead
// of freezing. The same for a new file.
TEST_F(ArquivoPerfilTest, AFileLockedByAnotherProcessIsWaitedForAFewSecondsOnly) {
  const std::string caminho = Caminho("varzelina.ini");
  for (const bool existe : {true, false}) {
    SCOPED_TRACE(existe ? "an existing file" : "a new file");
    std::filesystem::remove(caminho);
    if (existe) {
      Escreve(caminho, "[s]\nk=velho\n");
      ASSERT_EQ(::chmod(caminho.c_str(), 0666), 0);
    }
    ASSERT_EQ(::chmod(pasta_.c_str(), 0777), 0);
    // Holds the lock well past the bound, then lets go.
    ximbra::teste::Parada parada;
    ximbra::teste::FilhoEmCurso outro("", [&] {
      const escrita::TravaDoAlvo trava(caminho, escrita::Espera::kRecusa);
      parada.Chega();
      std::this_thread::sleep_for(std::chrono::milliseconds(escrita::kEsperaMaxima + 10000));
      return 0;
    });
    parada.EsperaChegar();
    parada.Solta();
    const auto inicio = std::chrono::steady_clock::now();
    const std::string erro = ErroAoGravar(caminho);
    const auto passados = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - inicio)
                              .count();
    EXPECT_EQ(erro, "Unable to write to " + caminho);
    EXPECT_GE(passados, escrita::kEsperaMaxima);
    EXPECT_LT(passados, escrita::kEsperaMaxima + 5000);
    if (existe) {
      EXPECT_EQ(Conteudo(caminho), "[s]\nk=velho\n");
    }
    EXPECT_EQ(std::filesystem::exists(caminho), existe);
    // The file, where there is one, and the holder's lock file.
    EXPECT_EQ(ArquivosNaPasta(), existe ? 2u : 1u) << "temporary file left behind";
  }
}
#endif

}  // namespace
}  // namespace ximbra::config
