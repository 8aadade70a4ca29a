#include "settings/configuracao.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "platform/plataforma.h"
#include "settings/pasta_teste.h"
#include "testing/suporte.h"
#include "util/cifra.h"
#include "util/erros.h"

namespace ximbra::config {
namespace {

TEST_F(ConfiguracaoTest, ReadsTheConnectionWithItsDefaults) {
  struct Caso {
    const char* nome;
    std::optional<std::string> conteudo;  // no file when empty
    ValoresConexao esperado;
  };
  const std::string pasta = Caminho("");
  // An absolute name: "/etc/ca.pem" here, on Windows one with the drive.
  const std::string absoluto = std::filesystem::path(pasta).root_path().string() + "etc/ca.pem";
  const Caso casos[] = {
      {"no file", std::nullopt, {"vendas", "", "", false, ""}},
      {"empty file", "", {"vendas", "", "", false, ""}},
      {"empty values", "[ip]\ndatabase=\nlocal=\n", {"vendas", "", "", false, ""}},
      {"values",
       "[IP]\r\nDatabase = loja\r\nLocal=10.0.0.5\r\n",
       {"loja", "10.0.0.5", "", false, ""}},
      {"another section",
       "[db]\ndatabase=loja\nsenha=\ntls=banana\n",
       {"vendas", "", "", false, ""}},
      {"tls off", "[ip]\ntls=0\n", {"vendas", "", "", false, ""}},
      {"tls on", "[ip]\nTLS = 1\r\n", {"vendas", "", "", true, ""}},
      {"certificate authorities",
       "[ip]\ntls_ca=" + absoluto + "\n",
       {"vendas", "", "", true, absoluto}},
      {"certificate authorities beside the file",
       "[ip]\ntls=0\ntls_ca=ca.pem\n",
       {"vendas", "", "", true, pasta + "ca.pem"}},
      {"a read-only account on another port",
       "[ip]\nusuario=folha\nporta=3307\n",
       {"vendas", "", "", false, "", "folha", 3307}},
      {"quoted values, as another program may write them",
       "[ip]\ndatabase=\"loja\"\nlocal='10.0.0.5'\nusuario=\"folha\"\nporta='65535'\n",
       {"loja", "10.0.0.5", "", false, "", "folha", 65535}},
  };
  for (const Caso& caso : casos) {
    const std::string caminho = Caminho(caso.nome);
    if (caso.conteudo) Escreve(caminho, *caso.conteudo);
    const ValoresConexao lido = LeConexao(caminho);
    EXPECT_EQ(lido.banco, caso.esperado.banco) << caso.nome;
    EXPECT_EQ(lido.host, caso.esperado.host) << caso.nome;
    EXPECT_EQ(lido.senha, caso.esperado.senha) << caso.nome;
    EXPECT_EQ(lido.tls, caso.esperado.tls) << caso.nome;
    EXPECT_EQ(lido.tlsCa, caso.esperado.tlsCa) << caso.nome;
    EXPECT_EQ(lido.usuario, caso.esperado.usuario) << caso.nome;
    EXPECT_EQ(lido.porta, caso.esperado.porta) << caso.nome;
  }
}

// The settings file in a folder whose name is not ASCII (the installer's own
// folder is in the user's, C:\Users\João\AppData\Local\Programs\Ximbra): a
// tls_ca beside it is named in UTF-8, as every path in the program, and
// opens.
TEST_F(ConfiguracaoTest, ATlsCaBesideTheFileInAFolderNamedBeyondAsciiOpens) {
  const std::u8string raiz = pasta_.u8string();
  for (const std::string nome : {"João", "Relatórios Ação", "Ωmega"}) {
    const std::string pasta = std::string(raiz.begin(), raiz.end()) + "/" + nome;
    const auto largo = [](const std::string& utf8) {
      return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    };
    std::filesystem::create_directory(largo(pasta));
    std::ofstream(largo(pasta + "/ca.pem")) << "ca\n";
    std::ofstream(largo(pasta + "/sistema_tovik.ini")) << "[ip]\ntls_ca=ca.pem\n";
    const std::string ca = LeConexao(pasta + "/sistema_tovik.ini").tlsCa;
    EXPECT_EQ(ca.substr(0, pasta.size()), pasta) << ca;
    EXPECT_EQ(largo(ca).filename(), "ca.pem") << ca;
    EXPECT_EQ(plataforma::ErroAoAbrir(ca), 0) << ca;
  }
}

// The Debian package's layout: the program's folder holds a link to the file
// the administrator edits, and the CA file lies beside that one.
TEST_F(ConfiguracaoTest, ARelativeTlsCaIsTakenFromTheFolderOfTheLinkedFile) {
  // The link's "../../" counts from the folder that holds the link, so both folders must lie two
  // levels below the test folder.
  std::filesystem::create_directories(Caminho("etc/ximbra"));
  std::filesystem::create_directories(Caminho("opt/ximbra"));
  Escreve(Caminho("etc/ximbra/sistema_tovik.ini"), "[ip]\ntls_ca=ca.pem\n");
  // A relative link, as a link made inside a package may be.
  std::filesystem::create_symlink("../../etc/ximbra/sistema_tovik.ini",
                                  Caminho("opt/ximbra/sistema_tovik.ini"));
  // LeConexao resolves the link with canonical, which also resolves links higher up in the path.
  // The expected folder goes through the same call, or the two would differ where the test folder
  // itself is reached through a link.
  const std::string esperado =
      (std::filesystem::canonical(Caminho("etc/ximbra")) / "ca.pem").string();
  EXPECT_EQ(LeConexao(Caminho("opt/ximbra/sistema_tovik.ini")).tlsCa, esperado);
}

// A TLS setting that cannot be meant as it reads stops the start, naming the
// key and the value, rather than connecting in clear; so does an account or
// a port that cannot be meant, rather than trying root on 3306.
TEST_F(ConfiguracaoTest, AValueThatCannotBeUnderstoodFails) {
  const std::string caminho = Caminho(kArquivoConexao);
  const struct {
    const char* conteudo;
    std::string erro;
  } casos[] = {
      {"[ip]\ntls=banana\n", "A chave tls de " + caminho + " vale 'banana'; use 0 ou 1"},
      {"[ip]\ntls=\n", "A chave tls de " + caminho + " vale ''; use 0 ou 1"},
      {"[ip]\ntls=sim\ntls_ca=ca.pem\n", "A chave tls de " + caminho + " vale 'sim'; use 0 ou 1"},
      {"[ip]\ntls=1\ntls_ca=\n", "A chave tls_ca de " + caminho + " está vazia"},
      {"[ip]\nusuario=\n", "A chave usuario de " + caminho + " está vazia"},
      {"[ip]\nusuario=\"\"\n", "A chave usuario de " + caminho + " está vazia"},
      {"[ip]\nporta=\n", "A chave porta de " + caminho + " vale ''; use um número de 1 a 65535"},
      {"[ip]\nporta=33o6\n",
       "A chave porta de " + caminho + " vale '33o6'; use um número de 1 a 65535"},
      {"[ip]\nporta=0\n", "A chave porta de " + caminho + " vale '0'; use um número de 1 a 65535"},
      {"[ip]\nporta=65536\n",
       "A chave porta de " + caminho + " vale '65536'; use um número de 1 a 65535"},
      {"[ip]\nporta=-1\n",
       "A chave porta de " + caminho + " vale '-1'; use um número de 1 a 65535"},
      {"[ip]\nporta=99999999999\n",
       "A chave porta de " + caminho + " vale '99999999999'; use um número de 1 a 65535"},
  };
  for (const auto& caso : casos) {
    Escreve(caminho, caso.conteudo);
    try {
      LeConexao(caminho);
      ADD_FAILURE() << "no error for " << caso.conteudo;
    } catch (const Erro& erro) {
      EXPECT_EQ(erro.what(), caso.erro);
    }
  }
}

// Also quoted, as another program may write the value.
TEST_F(ConfiguracaoTest, SenhaIsDecipheredWithTheDeploymentKey) {
  ASSERT_EQ(std::strlen(ChaveImplantacao()), 3u);
  const std::string caminho = Caminho(kArquivoConexao);
  for (const char* senha : {"a", "segredo", "p@ss w0rd;=[]#"}) {
    const std::string cifrada = CifraTexto("E", senha, ChaveImplantacao());
    for (const std::string& valor : {cifrada, '"' + cifrada + '"', '\'' + cifrada + '\''}) {
      Escreve(caminho, "[ip]\nsenha=" + valor + "\n");
      EXPECT_EQ(LeConexao(caminho).senha, senha) << valor;
    }
  }
}

TEST_F(ConfiguracaoTest, ASenhaThatDoesNotDecipherFails) {
  struct Caso {
    const char* guardada;
    const char* erro;
  };
  // A comment after the value is part of it, as the Windows profile
  // functions read it; a pair of quotes around it is not.
  const std::string cifrada = CifraTexto("E", "segredo", ChaveImplantacao());
  const std::string comentada = cifrada + " ; comentário";
  const std::string aberta = '"' + cifrada;
  const std::string erroAberta = "'$\"" + cifrada.substr(0, 1) + "' is not a valid integer value";
  const Caso casos[] = {
      {"", "'$' is not a valid integer value"},
      {"ZZ41", "'$ZZ' is not a valid integer value"},
      {"\"\"", "'$' is not a valid integer value"},
      {"'ZZ41'", "'$ZZ' is not a valid integer value"},
      {comentada.c_str(), "'$ ;' is not a valid integer value"},
      {aberta.c_str(), erroAberta.c_str()},
  };
  const std::string caminho = Caminho(kArquivoConexao);
  for (const Caso& caso : casos) {
    Escreve(caminho, std::string("[ip]\nsenha=") + caso.guardada + "\n");
    try {
      LeConexao(caminho);
      ADD_FAILURE() << "no error for '" << caso.guardada << "'";
    } catch (const ErroConversao& erro) {
      // The conversion's text as it is, and below it, where it came from.
      EXPECT_STREQ(erro.what(), caso.erro);
      EXPECT_EQ(plataforma::TextoParaUsuario(erro), std::string(caso.erro) +
                                                        ".\nA chave senha de " + caminho +
                                                        " não pôde ser decifrada: grave nela o que "
                                                        "ximbra-cli cifrar escreve.");
    }
  }
}

// Both files as Notepad saves them in "Unicode" (UTF-16 little-endian with
// its mark): read, and the local one written back so.
TEST_F(ConfiguracaoTest, SettingsFilesInUtf16AreReadAndKeepTheirEncoding) {
  auto utf16 = [](const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
  };
  Escreve(Caminho(kArquivoConexao), utf16("[ip]\r\nlocal=10.1.2.3\r\ndatabase=folha\r\nsenha=" +
                                          CifraTexto("E", "segredo", ChaveImplantacao()) + "\r\n"));
  const ValoresConexao conexao = LeConexao(Caminho(kArquivoConexao));
  EXPECT_EQ(conexao.host, "10.1.2.3");
  EXPECT_EQ(conexao.banco, "folha");
  EXPECT_EQ(conexao.senha, "segredo");

  const std::string local = Caminho(kArquivoLocal);
  Escreve(local, utf16("[varzelina]\r\narquivo=c:\\folha\\saida.txt\r\ncod_empres=12\r\n"));
  const ValoresLocais lidos = LeLocais(local);
  EXPECT_EQ(lidos.arquivo, "c:\\folha\\saida.txt");
  EXPECT_EQ(lidos.codEmpres, "12");
  GravaLocais(local, {"d:\\outro.txt", "7"});
  EXPECT_EQ(Conteudo(local), utf16("[varzelina]\r\narquivo=d:\\outro.txt\r\ncod_empres=7\r\n"));
}

// The sentence a failed first start adds: only when the file is missing, and
// with the path where it is expected.
TEST_F(ConfiguracaoTest, AMissingConnectionFileIsNamedWithItsPath) {
  const std::string separador(1, static_cast<char>(std::filesystem::path::preferred_separator));
  const std::string pasta = Caminho("Pasta do programa") + separador;
  std::filesystem::create_directory(Caminho("Pasta do programa"));
  const std::string caminho = pasta + kArquivoConexao;
  auto sentenca = [](const std::string& arquivo) {
#ifdef _WIN32
    return "Falta o arquivo " + arquivo +
           ", com os dados da conexão: veja no LEIA-ME.txt, na pasta do programa, como criá-lo.";
#else
    return "Falta o arquivo " + arquivo +
           ", com os dados da conexão: veja na página de manual de ximbra-cli (man ximbra-cli; na "
           "pasta portátil, man -l ximbra-cli.1) como criá-lo.";
#endif
  };
  EXPECT_EQ(ComplementoSemConexao(pasta), sentenca(caminho));
  const std::string ausente = Caminho("ausente") + separador;
  EXPECT_EQ(ComplementoSemConexao(ausente), sentenca(ausente + kArquivoConexao));
  // There, even empty or as a folder's name, it is no first start.
  Escreve(caminho, "");
  EXPECT_EQ(ComplementoSemConexao(pasta), "");
  std::filesystem::remove(caminho);
  std::filesystem::create_directory(caminho);
  EXPECT_EQ(ComplementoSemConexao(pasta), "");
}

#ifndef _WIN32
// HOME, the account's home folder and /proc/self/exe: Linux-only
// (XIMBRA_SO_LINUX). The Windows forms (c:\varzelina.txt and
// GetModuleFileNameW) are in platform/windows/plataforma_test.cpp.

// Sets or clears HOME for the life of the object.
class HomeTemporario final {
 public:
  // A null valor removes HOME, while "" sets it to an empty value; the test below needs both.
  explicit HomeTemporario(const char* valor) {
    // Copied into a string at once, since the pointer from getenv may stop being valid after
    // setenv or unsetenv.
    if (const char* atual = std::getenv("HOME")) anterior_ = atual;
    if (valor != nullptr) {
      ::setenv("HOME", valor, 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  // A copy would restore HOME a second time, possibly over a later change.
  HomeTemporario(const HomeTemporario&) = delete;
  HomeTemporario& operator=(const HomeTemporario&) = delete;
  ~HomeTemporario() {
    if (anterior_) {
      ::setenv("HOME", anterior_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  // Empty when HOME was not set at the start; the destructor then removes it instead of leaving an
  // empty value.
  std::optional<std::string> anterior_;
};

// An empty HOME counts as none: both cases fall back to the folder in the account's passwd entry.
// A HOME ending in "/" must not give a double one.
TEST(ArquivoPadraoTest, IsInTheUsersHomeFolder) {
  const passwd* usuario = ::getpwuid(::getuid());
  ASSERT_NE(usuario, nullptr);
  const std::string daConta = std::string(usuario->pw_dir) + "/varzelina.txt";
  struct Caso {
    const char* home;
    std::string esperado;
  };
  const Caso casos[] = {
      {"/home/ana", "/home/ana/varzelina.txt"},
      {"/home/ana/", "/home/ana/varzelina.txt"},
      {"", daConta},
      {nullptr, daConta},
  };
  for (const Caso& caso : casos) {
    // Lives for one round of the loop, so HOME is restored before the next case sets it.
    const HomeTemporario home(caso.home);
    EXPECT_EQ(ArquivoPadrao(), caso.esperado) << (caso.home ? caso.home : "(unset)");
  }
}

TEST(PastaExecutavelTest, IsTheProgramsFolderNotTheWorkingOne) {
  const std::string esperado =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(plataforma::PastaExecutavel(), esperado);

  const std::filesystem::path antes = std::filesystem::current_path();
  ASSERT_EQ(::chdir("/tmp"), 0);
  const std::string depois = plataforma::PastaExecutavel();
  std::filesystem::current_path(antes);
  EXPECT_EQ(depois, esperado);
}
#endif

// A missing key gives the default, but a key with an empty value gives the empty text. This
// differs from database in the connection file, where empty also means the default.
TEST_F(ConfiguracaoTest, ReadsTheLocalSettings) {
  struct Caso {
    const char* nome;
    std::optional<std::string> conteudo;
    ValoresLocais esperado;
  };
  const Caso casos[] = {
      {"no file", std::nullopt, {ArquivoPadrao(), "0"}},
      {"without the keys", "[varzelina]\n", {ArquivoPadrao(), "0"}},
      {"empty values", "[varzelina]\narquivo=\ncod_empres=\n", {"", ""}},
      {"values",
       "[Varzelina]\r\nArquivo = /dados/v.txt \r\nCOD_EMPRES=12\r\n",
       {"/dados/v.txt", "12"}},
  };
  for (const Caso& caso : casos) {
    const std::string caminho = Caminho(caso.nome);
    if (caso.conteudo) Escreve(caminho, *caso.conteudo);
    const ValoresLocais lido = LeLocais(caminho);
    EXPECT_EQ(lido.arquivo, caso.esperado.arquivo) << caso.nome;
    EXPECT_EQ(lido.codEmpres, caso.esperado.codEmpres) << caso.nome;
  }
}

// The first save adds the section at the end, after a blank line and with the file's CR LF. The
// second finds it there and changes the values in place, so the section must not appear twice.
TEST_F(ConfiguracaoTest, WritingTheLocalSettingsKeepsTheRestOfTheFile) {
  const std::string caminho = Caminho(kArquivoLocal);
  Escreve(caminho, "; feito a mao\r\n[ip]\r\nlocal=servidor\r\n");

  GravaLocais(caminho, {"/dados/v 1.txt", "7"});
  EXPECT_EQ(Conteudo(caminho),
            "; feito a mao\r\n[ip]\r\nlocal=servidor\r\n\r\n"
            "[varzelina]\r\narquivo=/dados/v 1.txt\r\ncod_empres=7\r\n");

  GravaLocais(caminho, {"/outro.txt", ""});
  const ValoresLocais lido = LeLocais(caminho);
  EXPECT_EQ(lido.arquivo, "/outro.txt");
  EXPECT_EQ(lido.codEmpres, "");
  EXPECT_EQ(LeConexao(caminho).host, "servidor");
  EXPECT_EQ(Conteudo(caminho),
            "; feito a mao\r\n[ip]\r\nlocal=servidor\r\n\r\n"
            "[varzelina]\r\narquivo=/outro.txt\r\ncod_empres=\r\n");
}

// The first path lies in a folder that does not exist. In the second case Define refuses the line
// break before Grava is reached, so no file may appear. Both end in the same message.
TEST_F(ConfiguracaoTest, WritingTheLocalSettingsFailsWithTheGivenPath) {
  struct Caso {
    std::string caminho;
    ValoresLocais valores;
  };
  const Caso casos[] = {
      {Caminho("falta") + "/" + kArquivoLocal, {"a.txt", "1"}},
      {Caminho(kArquivoLocal), {"linha\nquebrada", "1"}},
  };
  for (const Caso& caso : casos) {
    try {
      GravaLocais(caso.caminho, caso.valores);
      ADD_FAILURE() << "no error for " << caso.caminho;
    } catch (const Erro& erro) {
      EXPECT_EQ(erro.what(), "Unable to write to " + caso.caminho);
    }
    EXPECT_FALSE(std::filesystem::exists(caso.caminho));
  }
}

// A file that can be written but not read would lose its other sections if
// it were written back; it is left alone. Tried as nobody on root's file; on
// Windows, on a file another program holds open and lets nobody read.
TEST_F(ConfiguracaoTest, WritingTheLocalSettingsNeverErasesWhatItCouldNotRead) {
  const std::string caminho = Caminho(kArquivoLocal);
  const std::string original = "[outra]\nchave=importante\n[varzelina]\narquivo=a.txt\n";
  Escreve(caminho, original);
#ifdef _WIN32
  {
    // The inner block ends the hold on the file before its content is read back below.
    const ximbra::teste::ArquivoPreso preso(caminho);
    std::string erro = "(no error)";
    try {
      GravaLocais(caminho, {"b.txt", "2"});
    } catch (const Erro& e) {
      erro = e.what();
    }
    EXPECT_EQ(erro, "Unable to write to " + caminho);
  }
  EXPECT_EQ(Conteudo(caminho), original);
#else
  // Run as root, the child is neither owner nor group and falls under the last digit, 2: write
  // without read. Run by another user, the file is the user's own, and 0200 gives the owner the
  // same.
  ASSERT_EQ(::chmod(caminho.c_str(), ::geteuid() == 0 ? 0602 : 0200), 0);
  // Opens the folder to everyone, so that the refusal can come only from the file's own mode.
  ASSERT_EQ(::chmod(pasta_.c_str(), 0777), 0);
  const auto filho = ximbra::teste::ComoNinguem([&] {
    try {
      GravaLocais(caminho, {"b.txt", "2"});
      std::cout << "(no error)";
    } catch (const Erro& erro) {
      std::cout << erro.what();
    }
    std::cout << std::flush;
    return 0;
  });
  // Joining the two texts makes the comparison fail as well when an exception text comes back
  // beside the expected message.
  EXPECT_EQ(filho.saida + filho.excecao, "Unable to write to " + caminho);
  ASSERT_EQ(::chmod(caminho.c_str(), 0600), 0);  // the owner reads it back
  EXPECT_EQ(Conteudo(caminho), original);
#endif
}

// A connection file that is there but cannot be read is an error naming it,
// never the defaults (which would send the user to a server instead). Tried
// as nobody on root's 0600 file; on Windows, on a file another program
// holds open and lets nobody read.
TEST_F(ConfiguracaoTest, AConnectionFileThatCannotBeReadIsAnError) {
  const std::string caminho = Caminho(kArquivoConexao);
  Escreve(caminho, "[ip]\nlocal=servidor\n");
#ifdef _WIN32
  std::string erro = "(no error)";
  {
    const ximbra::teste::ArquivoPreso preso(caminho);
    try {
      LeConexao(caminho);
    } catch (const ErroArquivoConexao& e) {
      erro = e.what();
    }
  }
  EXPECT_EQ(erro, "O arquivo de configuração " + caminho +
                      " não pôde ser lido: o arquivo está sendo usado por outro programa");
#else
  ASSERT_EQ(::chmod(caminho.c_str(), ::geteuid() == 0 ? 0600 : 0000), 0);
  ASSERT_EQ(::chmod(pasta_.c_str(), 0755), 0);
  const auto filho = ximbra::teste::ComoNinguem([&] {
    try {
      const std::string host = LeConexao(caminho).host;
      std::cout << "(no error) " << host;
    } catch (const ErroArquivoConexao& erro) {
      std::cout << erro.what();
    }
    std::cout << std::flush;
    return 0;
  });
  EXPECT_EQ(filho.saida + filho.excecao,
            "O arquivo de configuração " + caminho + " não pôde ser lido: acesso negado");
  ASSERT_EQ(::chmod(caminho.c_str(), 0600), 0);
  // A folder by that name is there and is no file.
  std::filesystem::remove(caminho);
  std::filesystem::create_directory(caminho);
  std::string erro = "(no error)";
  try {
    LeConexao(caminho);
  } catch (const ErroArquivoConexao& e) {
    erro = e.what();
  }
  EXPECT_EQ(erro, "O arquivo de configuração " + caminho +
                      " não pôde ser lido: " + std::strerror(EISDIR));
#endif
}

}  // namespace
}  // namespace ximbra::config
