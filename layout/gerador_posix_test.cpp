// The generation cases that need what only POSIX systems have: permission
// bits and their error codes, children as other accounts, a small file system
// mounted for a full disk, symbolic links, signals and flock. Built into
// gerador_test where those exist.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "layout/gerador_teste.h"

namespace ximbra::layout {
namespace {

TEST_F(GeradorTest, ASecondRunReplacesTheFirstAndKeepsThePermissions) {
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, std::string(10000, 'x'));
  ::chmod(nome.c_str(), 0640);
  Gera(PedidoPara(nome));
  Gera(PedidoPara(nome, {2005, 7, 15}, {2005, 7, 15}));
  EXPECT_EQ(Linhas(LeArquivo(nome)).size(), kLinhas.size());
  struct stat st {};
  ASSERT_EQ(::stat(nome.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Failures of the file: the target keeps what it had, no temporary file stays.
TEST_F(GeradorTest, FileFailuresKeepThePreviousFile) {
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  EXPECT_EQ(ErroAoGerar(PedidoPara(pasta.Caminho("nao/existe/saida"))), "I/O error 2");
  ::mkdir(pasta.Caminho("pasta.txt").c_str(), 0755);
  EXPECT_EQ(ErroAoGerar(PedidoPara(pasta.Caminho("pasta.txt"))), "I/O error 21");
  // Read-only by its permission bits, even for root.
  ::chmod(nome.c_str(), 0444);
  EXPECT_EQ(ErroAoGerar(PedidoPara(nome)), "File access denied");
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  EXPECT_EQ(Sobras(pasta.Caminho()), (std::vector<std::string>{"pasta.txt", "saida.txt"}));
}

// Runs the writing in a child that is `usuario` with its groups (user nobody
// without groups when empty); gives the error text.
std::string ErroComo(const std::string& usuario, db::Consulta& pesquisa, const std::string& nome) {
  const auto corpo = [&] {
    RelogioFixo relogio;
    try {
      GerarLayOut(nome, pesquisa, relogio);
      std::cout << "(no error)" << std::flush;
    } catch (const Erro& e) {
      std::cout << e.what() << std::flush;
    }
    return 0;
  };
  const auto filho =
      usuario.empty() ? teste::ComoNinguem(corpo) : teste::ComoUsuario(usuario, corpo);
  return filho.saida + filho.excecao;
}

std::string ErroComoNinguem(db::Consulta& pesquisa, const std::string& nome) {
  return ErroComo("", pesquisa, nome);
}

TEST_F(GeradorTest, ReadOnlyTargetsAndFoldersAreRefused) {
  // Opening the report needs the query; the writing is what each child
  // tries, on rows stored before: the children cannot share rows that are
  // still arriving on one connection.
  const Pedido pedido = PedidoPara(pasta.Caminho("saida.txt"));
  db::Consulta pesquisa{conexao};
  ListarFuncionarios(pedido, pesquisa, dialogo, separadores);
  ASSERT_FALSE(pesquisa.Vazia());

  // As root the child is nobody, who may not write root's file or folder; as
  // any other user the child is that user, so their write bits are off too.
  const bool root = ::geteuid() == 0;
  const std::string somenteLeitura = pasta.Caminho("protegido.txt");
  teste::EscreveArquivo(somenteLeitura, "anterior\r\n");
  ::chmod(somenteLeitura.c_str(), root ? 0644 : 0444);
  EXPECT_EQ(ErroComoNinguem(pesquisa, somenteLeitura), "File access denied");
  EXPECT_EQ(LeArquivo(somenteLeitura), "anterior\r\n");

  const std::string fechada = pasta.Caminho("fechada");
  ::mkdir(fechada.c_str(), root ? 0755 : 0555);
  EXPECT_EQ(ErroComoNinguem(pesquisa, fechada + "/saida.txt"), "File access denied");
  EXPECT_TRUE(Sobras(fechada).empty());

  // The folder is writable and the file too: nobody can generate.
  EXPECT_EQ(ErroComoNinguem(pesquisa, pasta.Caminho("livre.txt")), "(no error)");
  EXPECT_EQ(Linhas(LeArquivo(pasta.Caminho("livre.txt"))).size(), kLinhas.size());
}

// Another local user must not read the lines through the temporary file
// while they are written; the target ends with the mode it had, or the one a
// new file gets.
TEST_F(GeradorTest, TheLinesAreNeverMoreReadableThanTheTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Written once for each case: the rows are stored.
  db::Consulta pesquisa{conexao};
  ListarFuncionarios(PedidoPara(pasta.Caminho("x")), pesquisa, dialogo, separadores);
  const struct Caso {
    const char* nome;
    int modoAnterior;  // -1: no target yet
    bool sobraTemporario;
    mode_t umask;
    mode_t modoFinal;
  } casos[] = {
      {"owner-only target", 0600, false, 022, 0600},
      {"temporary file of a run that died, mode 0644", 0600, true, 022, 0600},
      {"new target", -1, false, 022, 0644},
      {"new target under a stricter umask", -1, false, 027, 0640},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string nome = pasta.Caminho("folha.txt");
    ::unlink(nome.c_str());
    if (c.modoAnterior >= 0) {
      teste::EscreveArquivo(nome, "anterior\r\n");
      ::chmod(nome.c_str(), static_cast<mode_t>(c.modoAnterior));
    }
    if (c.sobraTemporario) {
      teste::EscreveArquivo(pasta.Caminho(".folha.txt.gerando"), "");
      ::chmod(pasta.Caminho(".folha.txt.gerando").c_str(), 0644);
    }
    SistemaAnotado sistema;
    std::string durante;
    sistema.antes = [&](const std::string& passo, const std::string& caminho) {
      if (passo != "Escreve" || !durante.empty()) return;
      const auto outro = teste::ComoNinguem([&] {
        const int fd = ::open(caminho.c_str(), O_RDONLY);
        std::cout << (fd < 0 ? std::strerror(errno) : "opened") << std::flush;
        return 0;
      });
      durante = outro.saida + outro.excecao;
    };
    const mode_t mascara = ::umask(c.umask);
    GerarLayOut(nome, pesquisa, relogio, sistema);
    ::umask(mascara);
    EXPECT_EQ(durante, "Permission denied");
    struct stat st {};
    ASSERT_EQ(::stat(nome.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.modoFinal);
    EXPECT_EQ(Linhas(LeArquivo(nome)).size(), kLinhas.size());
  }
}

// A rename would leave the file the writer's, owner and group: the owner of
// a file in a shared group, regenerated by another member, could no longer
// read it. Such files are rewritten in place; a group the writer may give is
// kept when replacing.
TEST_F(GeradorTest, OwnerAndGroupStayWhoeverGenerates) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  const unsigned folha = teste::GrupoDeTeste("ximbra-folha");
  const teste::Conta dono = teste::ContaDeTeste("ximbra-dono", {"ximbra-folha"});
  const teste::Conta escritor = teste::ContaDeTeste("ximbra-escritor", {"ximbra-folha"});
  ListarFuncionarios(PedidoPara(pasta.Caminho("x")), pesquisa, dialogo, separadores);
  const struct Caso {
    const char* nome;
    unsigned dono;
    mode_t modo;
  } casos[] = {
      {"another owner's file in a shared group", dono.uid, 0660},
      {"the writer's own file in a shared group", escritor.uid, 0640},
  };
  const std::string nome = pasta.Caminho("folha.txt");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::EscreveArquivo(nome, "anterior\r\n");
    ASSERT_EQ(::chown(nome.c_str(), c.dono, folha), 0);
    ASSERT_EQ(::chmod(nome.c_str(), c.modo), 0);
    EXPECT_EQ(ErroComo(escritor.nome, pesquisa, nome), "(no error)");
    struct stat st {};
    ASSERT_EQ(::stat(nome.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.dono);
    EXPECT_EQ(st.st_gid, folha);
    EXPECT_EQ(st.st_mode & 07777, c.modo);
    const auto leitura = teste::ComoUsuario(dono.nome, [&] {
      std::cout << Linhas(LeArquivo(nome)).size() << std::flush;
      return 0;
    });
    EXPECT_EQ(leitura.saida + leitura.excecao, std::to_string(kLinhas.size()));
    EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"folha.txt"});
  }
}

// Where `printf > file` works, generating works: a file the user may write
// in a folder that refuses the user new names is rewritten in place, from a
// copy in the user's temporary folder that is gone afterwards.
TEST_F(GeradorTest, AWritableFileInAClosedFolderIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ListarFuncionarios(PedidoPara(pasta.Caminho("x")), pesquisa, dialogo, separadores);
  const std::string fechada = pasta.Caminho("fechada");
  const std::string temporaria = pasta.Caminho("tmp");
  ::mkdir(fechada.c_str(), 0755);
  ::mkdir(temporaria.c_str(), 0777);
  ::chmod(temporaria.c_str(), 0777);
  const std::string nome = fechada + "/folha.txt";
  teste::EscreveArquivo(nome, "anterior\r\n");
  const passwd* ninguem = ::getpwnam("nobody");
  ASSERT_NE(ninguem, nullptr);
  ASSERT_EQ(::chown(nome.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);

  ::setenv("TMPDIR", temporaria.c_str(), 1);
  const std::string erro = ErroComoNinguem(pesquisa, nome);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(erro, "(no error)");
  EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas));
  struct stat st {};
  ASSERT_EQ(::stat(nome.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ninguem->pw_uid);
  EXPECT_EQ(Sobras(fechada), std::vector<std::string>{"folha.txt"});
  EXPECT_TRUE(Sobras(temporaria).empty());
}

// A rewrite in place that fails once the file is emptied loses nothing: the
// complete new lines stay in the copy the message names.
TEST_F(GeradorTest, ARewriteInPlaceThatFailsNamesTheCompleteCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // A closed folder on a file system of 64 KiB that 3000 lines do not fit
  // into; the copy goes to a roomy temporary folder.
  const std::string disco = pasta.Caminho("disco");
  ::mkdir(disco.c_str(), 0755);
  ASSERT_EQ(::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0)
      << std::strerror(errno);
  const std::string temporaria = pasta.Caminho("tmp");
  ::mkdir(temporaria.c_str(), 0777);
  ::chmod(temporaria.c_str(), 0777);
  const std::string nome = disco + "/folha.txt";
  teste::EscreveArquivo(nome, "anterior\r\n");
  const passwd* ninguem = ::getpwnam("nobody");
  ASSERT_NE(ninguem, nullptr);
  ASSERT_EQ(::chown(nome.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
  pesquisa.LimpaTexto();
  pesquisa.AdicionaLinha(
      "select concat('1', seq) as chapa, '123456' as numlanc, 1.5 as valortotalx from "
      "seq_1_to_3000");
  pesquisa.Abre();

  ::setenv("TMPDIR", temporaria.c_str(), 1);
  const std::string erro = ErroComoNinguem(pesquisa, nome);
  ::unsetenv("TMPDIR");
  ::umount(disco.c_str());
  const std::string inicio = "I/O error 28; o conteúdo novo está completo em " + temporaria + "/";
  ASSERT_TRUE(erro.starts_with(inicio)) << erro;
  const std::string copia = erro.substr(inicio.size() - temporaria.size() - 1);
  EXPECT_EQ(Sobras(temporaria), std::vector<std::string>{NomeSo(copia)});
  const auto linhas = Linhas(LeArquivo(copia));
  ASSERT_EQ(linhas.size(), 3000u);
  EXPECT_EQ(linhas.back(),
            "000003000"
            "23122026"
            "123456"
            "01"
            "0000000150"
            "00\r\n");
}

TEST_F(GeradorTest, AFullDiskKeepsThePreviousFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can mount the small file system";
  // A file system of 64 KiB that 3000 lines do not fit into.
  const std::string disco = pasta.Caminho("disco");
  ::mkdir(disco.c_str(), 0777);
  ASSERT_EQ(::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  const std::string nome = disco + "/saida.txt";
  teste::EscreveArquivo(nome, "anterior\r\n");
  pesquisa.LimpaTexto();
  pesquisa.AdicionaLinha(
      "select concat('1', seq) as chapa, '123456' as numlanc, 1.5 as valortotalx from "
      "seq_1_to_3000");
  pesquisa.Abre();
  std::string erro;
  try {
    GerarLayOut(nome, pesquisa, relogio);
  } catch (const Erro& e) {
    erro = e.what();
  }
  EXPECT_EQ(erro, "I/O error 28");
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  EXPECT_EQ(Sobras(disco), std::vector<std::string>{"saida.txt"});
  ::umount(disco.c_str());
}

TEST_F(GeradorTest, SymbolicLinksAreFollowedNeverReplacedOrTrusted) {
  // A target that is a link: the file it names gets the lines, the link stays.
  ::mkdir(pasta.Caminho("real").c_str(), 0755);
  const std::string real = pasta.Caminho("real/saida.txt");
  teste::EscreveArquivo(real, "anterior\r\n");
  const std::string atalho = pasta.Caminho("atalho.txt");
  ASSERT_EQ(::symlink(real.c_str(), atalho.c_str()), 0);
  ASSERT_TRUE(Gera(PedidoPara(atalho)));
  EXPECT_TRUE(std::filesystem::is_symlink(atalho));
  EXPECT_EQ(Linhas(LeArquivo(real)).size(), kLinhas.size());

  // A link planted where the temporary file goes is not written through.
  const std::string vitima = pasta.Caminho("vitima.txt");
  teste::EscreveArquivo(vitima, "intocado");
  const std::string plantado = pasta.Caminho(".saida.txt.gerando");
  ASSERT_EQ(::symlink(vitima.c_str(), plantado.c_str()), 0);
  EXPECT_EQ(ErroAoGerar(PedidoPara(pasta.Caminho("saida.txt"))), "I/O error 40");
  EXPECT_EQ(LeArquivo(vitima), "intocado");
  EXPECT_FALSE(std::filesystem::exists(pasta.Caminho("saida.txt")));
}

// As root, a temporary file that another account left where the lines go (mode 0600, one
// name) is not used: that account may hold it open, to read the lines or change them.
TEST_F(GeradorTest, AnotherAccountsTemporaryFileIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave a file of another account";
  const passwd* ninguem = ::getpwnam("nobody");
  ASSERT_NE(ninguem, nullptr);
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  const std::string plantado = pasta.Caminho(".saida.txt.gerando");
  teste::EscreveArquivo(plantado, "");
  ASSERT_EQ(::chmod(plantado.c_str(), 0600), 0);
  ASSERT_EQ(::chown(plantado.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
  // As the account that planted it holds it.
  const int aberto = ::open(plantado.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(aberto, 0);
  EXPECT_EQ(ErroAoGerar(PedidoPara(nome)), "I/O error 17");
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  struct stat st {};
  ASSERT_EQ(::fstat(aberto, &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the planted file got lines";
  ::close(aberto);
}

// A link to a file that is not there yet: the file it names is created and
// the link stays, as the system follows links when it creates a file.
TEST_F(GeradorTest, LinksToFilesNotThereYetAreFollowed) {
  ::mkdir(pasta.Caminho("sub").c_str(), 0755);
  const struct Caso {
    const char* nome;
    std::vector<std::pair<const char*, const char*>> links;  // name, what it holds
    const char* caixa;
    const char* criado;  // nullptr: the error below
    const char* erro;
  } casos[] = {
      {"relative link", {{"link.txt", "alvo.txt"}}, "link", "alvo.txt", nullptr},
      {"chain, each link relative to its own folder",
       {{"cadeia.txt", "sub/meio.txt"}, {"sub/meio.txt", "fim.txt"}},
       "cadeia.txt",
       "sub/fim.txt",
       nullptr},
      {"loop",
       {{"laco.txt", "volta.txt"}, {"volta.txt", "laco.txt"}},
       "laco",
       nullptr,
       "I/O error 40"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    for (const auto& [nome, alvo] : c.links) {
      ASSERT_EQ(::symlink(alvo, pasta.Caminho(nome).c_str()), 0);
    }
    const Pedido pedido = PedidoPara(pasta.Caminho(c.caixa));
    if (c.criado == nullptr) {
      EXPECT_EQ(ErroAoGerar(pedido), c.erro);
    } else {
      ASSERT_TRUE(Gera(pedido));
      EXPECT_EQ(Linhas(LeArquivo(pasta.Caminho(c.criado))).size(), kLinhas.size());
    }
    for (const auto& link : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(pasta.Caminho(link.first))) << link.first;
    }
  }
}

struct Fim {
  int sinal = 0;     // the signal that ended the child; 0 when it exited
  int status = -1;   // its exit status otherwise
  std::string erro;  // its standard error
};

// Generates nome in a child process (on a connection of its own: the test's
// cannot be shared), held by the writer's seam just before the first call of
// the system step `passo` (Escreve: lines are written; Descarrega: the flush
// to disk; Substitui: the rename; Esvazia: the copy over the target of a
// rewrite in place, which noLugar forces) until the test has sent it sinal;
// then it goes on. With ignora the child starts with sinal ignored, as a
// parent may leave it.
Fim GeraEInterrompe(const std::string& nome, const std::string& passo, int sinal,
                    bool ignora = false, bool noLugar = false) {
  int pronto[2], solta[2], erro[2];
  if (::pipe(pronto) || ::pipe(solta) || ::pipe(erro)) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t filho = ::fork();
  if (filho == 0) {
    ::dup2(erro[1], STDERR_FILENO);
    if (ignora) ::signal(sinal, SIG_IGN);
    db::Conexao conexao;
    conexao.DefineBanco(kBanco);
    conexao.DefineHost(ServidorTeste().host);
    conexao.DefineSenha(ServidorTeste().senha);
    db::Consulta pesquisa(conexao, db::Leitura::Sequencial);
    DialogoGravado dialogo;
    RelogioFixo relogio;
    SistemaAnotado sistema;
    sistema.semAtributos = noLugar;
    bool segurou = false;
    sistema.antes = [&](const std::string& p, const std::string&) {
      if (p != passo || std::exchange(segurou, true)) return;
      char c = 1;
      (void)!::write(pronto[1], &c, 1);
      while (::read(solta[0], &c, 1) < 0 && errno == EINTR) {
      }
    };
    try {
      GerarArquivo(Pedido{nome, "1", "1", {2005, 7, 15}, {2005, 7, 15}}, pesquisa, dialogo,
                   Separadores{}, relogio, nullptr, sistema);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ::_exit(3);
    }
    ::_exit(0);
  }
  for (int fd : {pronto[1], solta[0], erro[1]}) ::close(fd);
  char c;
  if (::read(pronto[0], &c, 1) == 1) ::kill(filho, sinal);
  (void)!::write(solta[1], &c, 1);
  Fim fim;
  char bloco[4096];
  for (ssize_t n; (n = ::read(erro[0], bloco, sizeof bloco)) > 0;) {
    fim.erro.append(bloco, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(filho, &status, 0);
  for (int fd : {pronto[0], solta[1], erro[0]}) ::close(fd);
  if (WIFSIGNALED(status))
    fim.sinal = WTERMSIG(status);
  else
    fim.status = WEXITSTATUS(status);
  return fim;
}

TEST_F(GeradorTest, AnInterruptedGenerationLeavesTheTargetAndNoTemporaryFile) {
  const std::string nome = pasta.Caminho("saida.txt");
  for (const int sinal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* passo : {"Escreve", "Descarrega"}) {
      const std::string caso = std::string(strsignal(sinal)) + " before " + passo;
      teste::EscreveArquivo(nome, "anterior\r\n");
      const Fim fim = GeraEInterrompe(nome, passo, sinal);
      // Ended by that very signal: a shell shows 128 + its number.
      EXPECT_EQ(fim.sinal, sinal) << caso << ": " << fim.erro;
      EXPECT_EQ(fim.erro, "A geração do arquivo " + nome +
                              " foi interrompida; o arquivo ficou como estava.\n")
          << caso;
      EXPECT_EQ(LeArquivo(nome), "anterior\r\n") << caso;
      EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"}) << caso;
    }
  }
}

// A signal that comes while the new content goes into place (the rename, or
// the copy over the target) waits for it: the file is then complete, there
// is nothing to undo or to say, and the signal only ends the program.
TEST_F(GeradorTest, ASignalWhileTheFileGoesIntoPlaceWaitsForIt) {
  const std::string nome = pasta.Caminho("saida.txt");
  for (const bool noLugar : {false, true}) {
    teste::EscreveArquivo(nome, "anterior\r\n");
    const Fim fim =
        GeraEInterrompe(nome, noLugar ? "Esvazia" : "Substitui", SIGTERM, false, noLugar);
    EXPECT_EQ(fim.sinal, SIGTERM) << noLugar << ": " << fim.erro;
    EXPECT_EQ(fim.erro, "") << noLugar;
    EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas)) << noLugar;
    EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"}) << noLugar;
  }
}

TEST_F(GeradorTest, ASignalTheParentIgnoresStaysIgnored) {
  const std::string nome = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(nome, "anterior\r\n");
  const Fim fim = GeraEInterrompe(nome, "Escreve", SIGHUP, true);
  EXPECT_EQ(fim.sinal, 0);
  EXPECT_EQ(fim.status, 0) << fim.erro;
  EXPECT_EQ(fim.erro, "");
  EXPECT_EQ(Linhas(LeArquivo(nome)).size(), kLinhas.size());
}

void Conta(int) {}

TEST_F(GeradorTest, OutsideAGenerationTheSignalsKeepTheirEffect) {
  struct sigaction propria {
  }, antes{};
  propria.sa_handler = Conta;
  ASSERT_EQ(::sigaction(SIGHUP, &propria, &antes), 0);
  ASSERT_TRUE(Gera(PedidoPara(pasta.Caminho("saida.txt"))));
  EXPECT_FALSE(Gera(PedidoPara(pasta.Caminho("saida.txt"), {2006, 1, 1}, {2006, 1, 1})));
  struct sigaction agora {};
  ::sigaction(SIGHUP, &antes, &agora);
  EXPECT_EQ(agora.sa_handler, Conta);
  for (const int sinal : {SIGINT, SIGTERM}) {
    ::sigaction(sinal, nullptr, &agora);
    EXPECT_EQ(agora.sa_handler, SIG_DFL) << strsignal(sinal);
  }
}

TEST_F(GeradorTest, ASecondGenerationOfTheSameFileWhileOneRunsFails) {
  const std::string nome = pasta.Caminho("saida.txt");
  // What a running generation holds: the lock on its temporary file.
  const std::string temporario = pasta.Caminho(".saida.txt.gerando");
  const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(ErroAoGerar(PedidoPara(nome)),
            "O arquivo " + nome + " já está sendo gerado por outro processo");
  EXPECT_TRUE(std::filesystem::exists(temporario));  // the running one's file stays
  ::close(fd);
  ::unlink(temporario.c_str());
  EXPECT_TRUE(Gera(PedidoPara(nome)));
}

}  // namespace
}  // namespace ximbra::layout
