// The generation cases that need what only POSIX systems have: the error
// codes of a file that cannot be written, signals and flock. Built into
// gerador_test where those exist; the writer's own POSIX cases are in
// writer/posix/substituicao_test.cpp.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layout/geracao.h"
#include "layout/gerador_teste.h"
#include "platform/interrupcao.h"
#include "platform/plataforma.h"

namespace ximbra::layout {
namespace {

// A file that cannot be written: the run-time library's text first, as
// ever, then the sentence that names the file and says why.
TEST_F(GeradorTest, AFileThatCannotBeWrittenIsNamed) {
  const std::string somenteLeitura = pasta.Caminho("protegido.txt");
  teste::EscreveArquivo(somenteLeitura, "anterior\r\n");
  ::chmod(somenteLeitura.c_str(), 0444);
  ::mkdir(pasta.Caminho("pasta.txt").c_str(), 0755);
  const std::string longo = pasta.Caminho(std::string(300, 'x'));
  // Another account's link in a folder its group may write, which even root
  // does not follow (only root can give a link to another account).
  const std::string grupo = pasta.Caminho("grupo");
  ::mkdir(grupo.c_str(), 0775);
  ::chmod(grupo.c_str(), 0775);
  const std::string plantado = grupo + "/plantado.txt";
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::symlink(pasta.Caminho("alheio.txt").c_str(), plantado.c_str()), 0);
    const passwd* ninguem = ::getpwnam("nobody");
    ASSERT_NE(ninguem, nullptr);
    ASSERT_EQ(::lchown(plantado.c_str(), ninguem->pw_uid, ninguem->pw_gid), 0);
  }
  const struct {
    std::string caixa, texto;
  } casos[] = {
      {pasta.Caminho("nao/existe/saida"), "I/O error 2.\nNão foi possível gravar " +
                                              pasta.Caminho("nao/existe/saida.txt") +
                                              ": a pasta não existe."},
      {somenteLeitura,
       "File access denied.\nNão foi possível gravar " + somenteLeitura + ": acesso negado."},
      {pasta.Caminho("pasta.txt"), "I/O error 21.\nNão foi possível gravar " +
                                       pasta.Caminho("pasta.txt") + ": " + std::strerror(EISDIR) +
                                       "."},
      {longo, "I/O error 36.\nNão foi possível gravar " + longo + ".txt: o nome é longo demais."},
      {plantado, "File access denied.\nNão foi possível gravar " + plantado +
                     ": é um link de outro usuário numa pasta em que outros podem gravar; nada foi "
                     "gravado."},
  };
  for (const auto& c : casos) {
    if (c.caixa == plantado && !root) continue;  // no link of another account to be made
    std::string texto = "(no error)";
    try {
      Gera(PedidoPara(c.caixa));
    } catch (const std::exception& e) {
      texto = plataforma::TextoParaUsuario(e);
    }
    EXPECT_EQ(texto, c.texto);
  }
  EXPECT_EQ(LeArquivo(somenteLeitura), "anterior\r\n");
  EXPECT_FALSE(std::filesystem::exists(pasta.Caminho("alheio.txt")));
}

struct Fim {
  int sinal = 0;     // the signal that ended the child; 0 when it exited
  int status = -1;   // its exit status otherwise
  std::string erro;  // its standard error
};

// Generates nome in a child process (on a connection of its own: the test's
// cannot be shared), held by the writer's seam just before the first call of
// the system step `passo` (Escreve: lines are written; Descarrega: the flush
// to disk; Substitui: the rename; Reserva: the copy over the target of a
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
    // As the command line holds it around its generation.
    const plataforma::Guarda guarda(MensagemInterrompida(nome));
    db::Conexao conexao;
    conexao.DefineBanco(kBanco);
    conexao.DefineHost(ServidorTeste().host);
    conexao.DefineSenha(ServidorTeste().senha);
    db::Consulta pesquisa(conexao, db::Leitura::kSequencial);
    DialogoGravado dialogo;
    RelogioFixo relogio;
    escrita::SistemaAnotado sistema;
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

// A new target's lock file goes too: the folder holds only what it held.
TEST_F(GeradorTest, AnInterruptedGenerationLeavesTheTargetAndNoTemporaryFile) {
  const std::string nome = pasta.Caminho("saida.txt");
  for (const bool novo : {false, true}) {
    for (const int sinal : {SIGINT, SIGTERM, SIGHUP}) {
      for (const char* passo : {"Escreve", "Descarrega"}) {
        const std::string caso =
            std::string(novo ? "a new target, " : "") + strsignal(sinal) + " before " + passo;
        ::unlink(nome.c_str());
        if (!novo) teste::EscreveArquivo(nome, "anterior\r\n");
        const Fim fim = GeraEInterrompe(nome, passo, sinal);
        // Ended by that very signal: a shell shows 128 + its number.
        EXPECT_EQ(fim.sinal, sinal) << caso << ": " << fim.erro;
        EXPECT_EQ(fim.erro, "A geração do arquivo " + nome +
                                " foi interrompida; o arquivo ficou como estava.\n")
            << caso;
        if (novo) {
          EXPECT_TRUE(Sobras(pasta.Caminho()).empty()) << caso;
        } else {
          EXPECT_EQ(LeArquivo(nome), "anterior\r\n") << caso;
          EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"}) << caso;
        }
      }
    }
  }
}

// A signal that comes while the new content goes into place (the rename, or
// the copy over the target) waits for it: the file is then complete, there
// is nothing to undo or to say, and the signal only ends the program.
// A new target's lock file goes as well.
TEST_F(GeradorTest, ASignalWhileTheFileGoesIntoPlaceWaitsForIt) {
  const std::string nome = pasta.Caminho("saida.txt");
  ::unlink(nome.c_str());
  GeraEInterrompe(nome, "Substitui", SIGTERM);
  EXPECT_EQ(Ordenadas(Linhas(LeArquivo(nome))), Ordenadas(kLinhas)) << "a new target";
  EXPECT_EQ(Sobras(pasta.Caminho()), std::vector<std::string>{"saida.txt"}) << "a new target";
  for (const bool noLugar : {false, true}) {
    teste::EscreveArquivo(nome, "anterior\r\n");
    const Fim fim =
        GeraEInterrompe(nome, noLugar ? "Reserva" : "Substitui", SIGTERM, false, noLugar);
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

// A running generation of an older version held only its temporary file's
// lock: a second generation of the same file is still refused, once the rows
// are there, and the running one's files are left alone.
TEST_F(GeradorTest, AnOlderVersionsGenerationIsRefusedOnceTheRowsAreThere) {
  const std::string nome = pasta.Caminho("saida.txt");
  const std::string temporario = pasta.Caminho(".saida.txt.gerando");
  teste::EscreveArquivo(nome, "anterior\r\n");
  const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::vector<std::string> antes = Sobras(pasta.Caminho());
  Consultas linha;
  std::string erro = "(no error)";
  try {
    GerarArquivo(PedidoPara(nome), pesquisa, dialogo, separadores, relogio, &linha);
  } catch (const Erro& e) {
    erro = e.what();
  }
  EXPECT_EQ(erro, "O arquivo " + nome + " já está sendo gerado por outro processo");
  EXPECT_EQ(linha.vezes, 1) << "statements sent";
  EXPECT_EQ(Sobras(pasta.Caminho()), antes);
  EXPECT_EQ(LeArquivo(nome), "anterior\r\n");
  ::close(fd);
  ::unlink(temporario.c_str());
  EXPECT_TRUE(Gera(PedidoPara(nome)));
}

}  // namespace
}  // namespace ximbra::layout
