// ximbra-cli run as a separate process against the test server.
#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>

#include "cli/roda_teste.h"
#include "platform/plataforma.h"
#include "settings/configuracao.h"
#include "testing/suporte.h"
#include "util/cifra.h"

namespace ximbra::cli {
namespace {

using teste::LeArquivo;
using teste::Roda;
using teste::Saida;
using teste::ServidorTeste;
using teste::Terminal;

constexpr const char* kBanco = "t_cli";

class CliTest : public ::testing::Test {
 protected:
  // Each test case runs in a process of its own: the database is made in
  // SetUp so that a missing server fails the test instead of skipping it.
  static void CriaDados() {
    teste::CriaBanco(kBanco,
                     "INSERT INTO empresa VALUES (1, 'Alfa'), (2, 'Beta');"
                     "INSERT INTO clientes VALUES (1, '12345', 1), (2, '22222', 2);"
                     "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort,"
                     " apagado, quantidade) VALUES"
                     " (1, '2005-07-15 08:00:00', '123456', 1234.5, 0, 'N', 1),"
                     " (1, '2005-07-15 09:00:00', '123457', 0.125, 0, 'N', 1),"
                     " (2, '2005-07-15 09:00:00', '999999', 7, 0, 'N', 1);");
  }

  void SetUp() override { CriaDados(); }

  std::string Config(const std::string& senha = ServidorTeste().senha) {
    const std::string caminho = pasta.Caminho("conexao" + std::to_string(++configs_) + ".ini");
    teste::EscreveArquivo(
        caminho, "[ip]\nlocal=127.0.0.1\ndatabase=" + std::string(kBanco) +
                     "\nsenha=" + CifraTexto("E", senha, config::ChaveImplantacao()) + "\n");
    return caminho;
  }

  std::vector<std::string> Gerar(const std::string& config, const std::string& arquivo,
                                 const std::string& empresa = "1",
                                 const std::string& inicio = "2005-07-15",
                                 const std::string& fim = "2005-07-15") {
    return {"gerar", "--empresa", empresa, "--inicio", inicio, "--fim",
            fim,     "--arquivo", arquivo, "--config", config};
  }

  teste::PastaTemporaria pasta;
  int configs_ = 0;
};

TEST_F(CliTest, GeneratesAndPrintsTheNameAndTotal) {
  const std::string arquivo = pasta.Caminho("saida");
  const Saida s = Roda(XIMBRA_CLI, Gerar(Config(), arquivo));
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "Arquivo " + arquivo + ".txt gerado com sucesso.\nValor Total: 1,234.63\n");
  EXPECT_EQ(s.err, "");
  const std::string conteudo = LeArquivo(arquivo + ".txt");
  EXPECT_EQ(conteudo.size(), 2u * 39u);
  EXPECT_NE(conteudo.find("000002345"), std::string::npos);
}

// The total's separators and the query's dates come from the system locale,
// which needs no locale installed on the system (Qt's own data). ar_SA's date
// pattern carries a right-to-left mark before each "/", which is no
// separator: the query still finds the period's rows.
TEST_F(CliTest, UsesTheSystemLocaleSeparators) {
  const std::pair<const char*, const char*> casos[] = {
      {"LC_ALL=pt_BR.UTF-8", "1.234,63"},
      {"LC_ALL=ar_SA.UTF-8", "1\u066c234\u066b63"},
  };
  const std::string arquivo = pasta.Caminho("saida.txt");
  for (const auto& [ambiente, total] : casos) {
    const Saida s = Roda(XIMBRA_CLI, Gerar(Config(), arquivo), {ambiente});
    EXPECT_EQ(s.status, 0) << ambiente << ": " << s.out << s.err;
    EXPECT_EQ(s.out, "Arquivo " + arquivo +
                         " gerado com sucesso.\nValor Total: " + std::string(total) + "\n")
        << ambiente;
  }
}

TEST_F(CliTest, ReadsTheSettingsBesideTheExecutable) {
  const std::string programa = pasta.Caminho(std::filesystem::path(XIMBRA_CLI).filename().string());
  std::filesystem::copy_file(XIMBRA_CLI, programa);
  std::filesystem::rename(Config(), pasta.Caminho(config::kArquivoConexao));
  const std::string arquivo = pasta.Caminho("saida.txt");
  const Saida s = Roda(programa, {"gerar", "--empresa", "2", "--inicio", "2005-07-15", "--fim",
                                  "2005-07-15", "--arquivo", arquivo});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "Arquivo " + arquivo + " gerado com sucesso.\nValor Total: 7.00\n");
}

// Each outcome as a script or a schedule sees it. Runtime errors and usage
// errors name the program; a usage error says where to look instead of
// printing the whole usage; what the command line gets wrong (a reversed
// period, a missing --config file) stops before any connection (the port
// given there has no server).
TEST_F(CliTest, OutcomesAndExitCodes) {
  const std::string arquivo = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(arquivo, "anterior");
  const std::string ajuda = Roda(XIMBRA_CLI, {"--help"}).out;
  ASSERT_TRUE(ajuda.starts_with("Uso:")) << ajuda;
  auto mais = [](std::vector<std::string> args, std::initializer_list<std::string> extra) {
    args.insert(args.end(), extra);
    return args;
  };
  const std::string semServidor = "3307";
  const std::string semArquivo = pasta.Caminho("nao-existe.ini");
  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } casos[] = {
      {"no rows", Gerar(Config(), arquivo, "1", "2005-07-16", "2005-07-31"), 1,
       "O arquivo não pode ser gerado, pois não possuí clientes no período marcado.\n", ""},
      {"--version", {"--version"}, 0, "ximbra-cli (Ximbra) " XIMBRA_VERSAO "\n", ""},
      {"gerar --help", {"gerar", "--help"}, 0, ajuda, ""},
      {"gerar --help after options", {"gerar", "--empresa", "1", "-h"}, 0, ajuda, ""},
      {"cifrar --help", {"cifrar", "--help"}, 0, ajuda, ""},
      {"a usage error", mais(Gerar(Config(), arquivo), {"--bogus"}), 2, "",
       "ximbra-cli: opção desconhecida: --bogus\nuse ximbra-cli --help\n"},
      {"a reversed period",
       mais(Gerar(Config(), arquivo, "1", "2005-07-31", "2005-07-01"), {"--porta", semServidor}), 2,
       "",
       "ximbra-cli: o período está invertido: --inicio 2005-07-31 é depois de --fim "
       "2005-07-01\nuse ximbra-cli --help\n"},
      {"--config naming a missing file", mais(Gerar(semArquivo, arquivo), {"--porta", semServidor}),
       2, "", "ximbra-cli: O arquivo de configuração " + semArquivo + " não existe.\n"},
      {"a folder's name as the file",
       mais(Gerar(Config(), pasta.Caminho("mensal/")), {"--porta", semServidor}), 2, "",
       "ximbra-cli: " + pasta.Caminho("mensal/") +
           " é uma pasta, não um nome de arquivo.\nuse ximbra-cli --help\n"},
      {"company not in the list", Gerar(Config(), arquivo, "99"), 2, "",
       "ximbra-cli: A empresa 99 não está na lista de empresas.\n"},
      {"wrong password", Gerar(Config("errada"), arquivo), 2, "",
       "ximbra-cli: Access denied for user 'root'@'127.0.0.1' (using password: YES)\n"
       "O servidor em 127.0.0.1, porta " +
           std::to_string(ServidorTeste().porta) +
           ", recusou o login do usuário root com senha: veja se o usuário e a senha estão "
           "certos e se o servidor exige TLS.\n"},
      {"another user, no password",
       mais(Gerar(pasta.Caminho("sem-senha.ini"), arquivo), {"--usuario", "ana"}), 2, "",
       "ximbra-cli: Access denied for user 'ana'@'127.0.0.1' (using password: NO)\n"
       "O servidor em 127.0.0.1, porta " +
           std::to_string(ServidorTeste().porta) +
           ", recusou o login do usuário ana sem senha: veja se o usuário e a senha estão certos "
           "e se o servidor exige TLS.\n"},
      {"empty password key", Gerar(pasta.Caminho("vazia.ini"), arquivo), 2, "",
       "ximbra-cli: '$' is not a valid integer value.\nA chave senha de " +
           pasta.Caminho("vazia.ini") +
           " não pôde ser decifrada: grave nela o que ximbra-cli cifrar escreve.\n"},
      {"a month and a period",
       mais(Gerar(Config(), arquivo), {"--mes", "2005-07", "--porta", semServidor}), 2, "",
       "ximbra-cli: --mes não se usa com --inicio ou --fim\nuse ximbra-cli --help\n"},
      {"a month that is none",
       {"gerar", "--empresa", "1", "--mes", "2005-13", "--arquivo", arquivo, "--config", Config()},
       2,
       "",
       "ximbra-cli: --mes precisa de um mês AAAA-MM ou de anterior\nuse ximbra-cli --help\n"},
      {"no limit at all", mais(Gerar(Config(), arquivo), {"--limite", "0", "--porta", semServidor}),
       2, "",
       "ximbra-cli: --limite precisa de um número de segundos de 1 a 2147483647\n"
       "use ximbra-cli --help\n"},
      {"database from the command line", mais(Gerar(Config(), arquivo), {"--banco", "nao_existe"}),
       2, "", "ximbra-cli: Unknown database 'nao_existe'\n"},
      {"port from the command line", mais(Gerar(Config(), arquivo), {"--porta", semServidor}), 2,
       "",
       "ximbra-cli: Can't connect to server on '127.0.0.1' (" +
           std::string(teste::kConexaoRecusada) +
           ")\nO servidor em 127.0.0.1, porta 3307, recusou a conexão: veja se ele está no ar e "
           "se atende nesse endereço e nessa porta.\n"},
  };
  teste::EscreveArquivo(pasta.Caminho("vazia.ini"), "[ip]\nsenha=\n");
  teste::EscreveArquivo(pasta.Caminho("sem-senha.ini"),
                        "[ip]\nlocal=127.0.0.1\ndatabase=" + std::string(kBanco) + "\n");
  for (const auto& c : casos) {
    const Saida s = Roda(XIMBRA_CLI, c.args);
    EXPECT_EQ(s.status, c.status) << c.nome << ": " << s.err;
    EXPECT_EQ(s.out, c.out) << c.nome;
    EXPECT_EQ(s.err, c.err) << c.nome;
  }
  EXPECT_EQ(LeArquivo(arquivo), "anterior");
}

// The clerks' account as docs/settings.md makes it: SELECT on the three
// tables and nothing else, named with its port in the file, each of which
// the command line may override. It generates; an interruption's cancel
// needs nothing more (an account may always kill its own statements).
TEST_F(CliTest, AReadOnlyAccountNamedInTheFileGenerates) {
  teste::Executa("CREATE USER IF NOT EXISTS 'folha'@'%' IDENTIFIED BY 'folha-senha'");
  for (const char* tabela : {"empresa", "clientes", "receber"}) {
    teste::Executa("GRANT SELECT ON " + std::string(kBanco) + "." + tabela + " TO 'folha'@'%'");
  }
  const std::string arquivo = pasta.Caminho("saida.txt");
  const std::string porta = std::to_string(ServidorTeste().porta);
  const std::string semServidor = std::to_string(ServidorTeste().porta + 1);
  auto conexao = [&](const std::string& usuario, const std::string& portaDoArquivo) {
    const std::string caminho = pasta.Caminho("conta" + std::to_string(++configs_) + ".ini");
    teste::EscreveArquivo(
        caminho, "[ip]\nlocal=127.0.0.1\ndatabase=" + std::string(kBanco) + "\nusuario=" + usuario +
                     "\nporta=" + portaDoArquivo + "\nsenha=" +
                     CifraTexto("E", "folha-senha", config::ChaveImplantacao()) + "\n");
    return caminho;
  };
  auto mais = [](std::vector<std::string> args, std::initializer_list<std::string> extra) {
    args.insert(args.end(), extra);
    return args;
  };
  const std::string sucesso =
      "Arquivo " + arquivo + " gerado com sucesso.\nValor Total: 1,234.63\n";
  const struct Caso {
    const char* nome;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } casos[] = {
      {"the account and the port of the file", Gerar(conexao("folha", porta), arquivo), 0, sucesso,
       ""},
      {"the file's user is the one that logs in", Gerar(conexao("ninguem", porta), arquivo), 2, "",
       "ximbra-cli: Access denied for user 'ninguem'@'127.0.0.1' (using password: YES)\nO "
       "servidor em 127.0.0.1, porta " +
           porta +
           ", recusou o login do usuário ninguem com senha: veja se o usuário e a senha estão "
           "certos e se o servidor exige TLS.\n"},
      {"the file's port is the one connected to", Gerar(conexao("folha", semServidor), arquivo), 2,
       "",
       "ximbra-cli: Can't connect to server on '127.0.0.1' (" +
           std::string(teste::kConexaoRecusada) + ")\nO servidor em 127.0.0.1, porta " +
           semServidor +
           ", recusou a conexão: veja se ele está no ar e se atende nesse endereço e nessa "
           "porta.\n"},
      {"the command line over both",
       mais(Gerar(conexao("ninguem", semServidor), arquivo),
            {"--usuario", "folha", "--porta", porta}),
       0, sucesso, ""},
  };
  for (const Caso& c : casos) {
    const Saida s = Roda(XIMBRA_CLI, c.args);
    EXPECT_EQ(s.status, c.status) << c.nome << ": " << s.err;
    EXPECT_EQ(s.out, c.out) << c.nome;
    EXPECT_EQ(s.err, c.err) << c.nome;
  }
}

// --mes gives the whole month, its first day's midnight to its last day's
// 23:59:59 (a leap February too); --mes anterior the month before today's
// local date.
TEST_F(CliTest, AMonthRunsFromItsFirstToItsLastDay) {
  const std::tm hoje = plataforma::HoraLocal(std::time(nullptr));
  int ano = hoje.tm_year + 1900, mes = hoje.tm_mon;  // the month before: 1 to 12, or 0
  if (mes == 0) {
    mes = 12;
    --ano;
  }
  auto dia = [](int a, int m, int d) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", a, m, d);
    return std::string(texto);
  };
  // The last day of the month before: the day before the 1st of today's.
  const std::string primeiroDeHoje = dia(hoje.tm_year + 1900, hoje.tm_mon + 1, 1);
  const std::string anteriorInicio = dia(ano, mes, 1);
  std::string linhas;
  int numero = 0;
  for (const std::string& quando :
       std::vector<std::string>{"2006-01-31 23:59:59", "2006-02-01 00:00:00", "2006-02-28 23:59:59",
                                "2006-03-01 00:00:00", "2008-02-29 12:00:00", "2008-03-01 00:00:00",
                                anteriorInicio + " 00:00:00", primeiroDeHoje + " 00:00:00"}) {
    linhas += std::string(linhas.empty() ? "" : ",") + "(2, '" + quando + "', '" +
              std::to_string(700000 + ++numero) + "', 1, 0, 'N', 1)";
  }
  teste::Executa(
      "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, "
      "apagado, quantidade) VALUES " +
          linhas +
          ";"
          "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, "
          "apagado, quantidade) SELECT 2, TIMESTAMP('" +
          primeiroDeHoje + "') - INTERVAL 1 SECOND, '799999', 1, 0, 'N', 1",
      kBanco);
  const struct {
    const char* mes;
    std::size_t linhas;
  } casos[] = {{"2006-02", 2}, {"2008-02", 1}, {"anterior", 2}};
  const std::string arquivo = pasta.Caminho("mes.txt");
  for (const auto& caso : casos) {
    const Saida s = Roda(XIMBRA_CLI, {"gerar", "--empresa", "2", "--mes", caso.mes, "--arquivo",
                                      arquivo, "--config", Config()});
    EXPECT_EQ(s.status, 0) << caso.mes << ": " << s.err;
    EXPECT_EQ(LeArquivo(arquivo).size(), caso.linhas * 39u)
        << caso.mes << ": " << LeArquivo(arquivo);
  }
}

// --limite: a run still working that long after it started stops as an
// interruption does (the statement stopped on the server, the file as it
// was), with exit 2 and its own message; connecting counts too (a listener
// that never answers). A run done within it is not touched.
TEST_F(CliTest, ARunPastItsLimitStopsWithExit2) {
  constexpr const char* kLento = "t_cli_limite";
  CriaBancoLento(kLento);
  const std::string lento = pasta.Caminho("lento.ini");
  EscreveConexao(lento, kLento);
  const std::string arquivo = pasta.Caminho("saida.txt");
  const std::string temporario = pasta.Caminho(".saida.txt.gerando");
  struct Caso {
    const char* nome;
    std::vector<std::string> extra;
    std::string config;
    int status;
    std::string err;
  };
  std::vector<Caso> casos = {
      {"the server working on the report",
       {"--limite", "2"},
       lento,
       2,
       "ximbra-cli: A geração do arquivo " + arquivo +
           " passou do limite de 2 s e foi interrompida; o arquivo ficou como estava.\n"},
      {"done within it", {"--limite", "600"}, Config(), 0, ""},
  };
#ifndef _WIN32
  const int calado = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof endereco;
  ASSERT_EQ(::bind(calado, reinterpret_cast<sockaddr*>(&endereco), tamanho), 0);
  ASSERT_EQ(::listen(calado, 1), 0);
  ASSERT_EQ(::getsockname(calado, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);
  casos.push_back(
      {"connecting",
       {"--limite=1", "--porta", std::to_string(ntohs(endereco.sin_port))},
       Config(),
       2,
       "ximbra-cli: A geração do arquivo " + arquivo +
           " passou do limite de 1 s e foi interrompida; o arquivo ficou como estava.\n"});
#endif
  for (const Caso& caso : casos) {
    teste::EscreveArquivo(arquivo, "anterior");
    std::vector<std::string> args = Gerar(caso.config, arquivo);
    args.insert(args.end(), caso.extra.begin(), caso.extra.end());
    const Saida s = Roda(XIMBRA_CLI, args);
    EXPECT_EQ(s.status, caso.status) << caso.nome << ": " << s.err;
    EXPECT_EQ(s.err, caso.err) << caso.nome;
    if (caso.status == 0) {
      EXPECT_NE(LeArquivo(arquivo), "anterior") << caso.nome;
    } else {
      EXPECT_EQ(s.out, "") << caso.nome;
      EXPECT_EQ(LeArquivo(arquivo), "anterior") << caso.nome;
    }
    EXPECT_FALSE(std::filesystem::exists(temporario)) << caso.nome;
  }
  EXPECT_TRUE(EsperaStatements(kLento, 0, std::chrono::seconds(3)))
      << "the statement still runs on the server";
  ParaStatements(kLento);
#ifndef _WIN32
  ::close(calado);
#endif
}

// A first start beside no sistema_tovik.ini: the connection's error is
// followed by the sentence that names the file, as in the window; beside one
// (here with a port where no server is), the error alone.
TEST_F(CliTest, AConnectionErrorBesideNoSettingsFileNamesIt) {
  const std::string programa = pasta.Caminho(std::filesystem::path(XIMBRA_CLI).filename().string());
  std::filesystem::copy_file(XIMBRA_CLI, programa);
  const std::string semServidor = std::to_string(ServidorTeste().porta + 1);
  const std::vector<std::string> args = {"gerar",      "--empresa",  "1",
                                         "--inicio",   "2005-07-15", "--fim",
                                         "2005-07-15", "--arquivo",  pasta.Caminho("saida.txt"),
                                         "--host",     "127.0.0.1",  "--porta",
                                         semServidor};
  // The sentence on what the server did comes first, then the missing file's.
  const std::string erro = "ximbra-cli: Can't connect to server on '127.0.0.1' (" +
                           std::string(teste::kConexaoRecusada) +
                           ")\nO servidor em 127.0.0.1, porta " + semServidor +
                           ", recusou a conexão: veja se ele está no ar e se atende nesse "
                           "endereço e nessa porta.";
  const Saida sem = Roda(programa, args);
  EXPECT_EQ(sem.status, 2) << sem.err;
  EXPECT_TRUE(sem.err.starts_with(erro + "\nFalta o arquivo ")) << sem.err;
  EXPECT_TRUE(
      sem.err.ends_with(std::string(config::kArquivoConexao) + ", com os dados da conexão: veja " +
                        std::string(plataforma::AjudaDaConfiguracao()) + " como criá-lo.\n"))
      << sem.err;
  EXPECT_EQ(std::count(sem.err.begin(), sem.err.end(), '\n'), 3) << sem.err;
  teste::EscreveArquivo(pasta.Caminho(config::kArquivoConexao), "[ip]\n");
  const Saida com = Roda(programa, args);
  EXPECT_EQ(com.status, 2) << com.err;
  EXPECT_EQ(com.err, erro + "\n");
}

// The two outcomes whose sentences come from the settings reader and the
// file writer: a settings file that exists but may not be read, and a target
// in a folder that does not exist, each named. They expect those sentences as
// the change to settings/ and util/ for the window makes them; until that
// change is in, this test fails (the first gave the defaults' connection
// error, the second "I/O error 2.").
TEST_F(CliTest, AnUnreadableSettingsFileAndAMissingFolderAreNamed) {
  const std::string arquivo = pasta.Caminho("nao-existe") + "/saida.txt";
  const Saida s = Roda(XIMBRA_CLI, Gerar(Config(), arquivo));
  EXPECT_EQ(s.status, 2) << s.err;
  EXPECT_TRUE(s.err.starts_with("ximbra-cli: ")) << s.err;
  EXPECT_NE(s.err.find("Não foi possível gravar " + arquivo + ": a pasta não existe"),
            std::string::npos)
      << s.err;
  EXPECT_EQ(s.out, "");

#ifndef _WIN32
  // A user who may not read the file (outside group ximbra in the Debian
  // package): as root, the program runs as nobody, copied into the test's
  // folder, which nobody may enter.
  const std::string config = Config();
  std::filesystem::permissions(
      config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string programa = pasta.Caminho(std::filesystem::path(XIMBRA_CLI).filename().string());
  std::filesystem::copy_file(XIMBRA_CLI, programa);
  std::vector<std::string> args = Gerar(config, pasta.Caminho("saida.txt"));
  std::string comando = programa;
  if (::geteuid() == 0) {
    args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", programa});
    comando = "/usr/bin/setpriv";
  }
  const Saida ilegivel = Roda(comando, args);
  EXPECT_EQ(ilegivel.status, 2) << ilegivel.err;
  EXPECT_TRUE(ilegivel.err.starts_with("ximbra-cli: O arquivo de configuração " + config +
                                       " não pôde ser lido: "))
      << ilegivel.err;
  EXPECT_TRUE(ilegivel.err.ends_with(".\n")) << ilegivel.err;
  EXPECT_EQ(ilegivel.out, "");
#endif
}

#ifndef _WIN32
// A pseudo-terminal, and signals sent to a stopped run: Linux-only
// (XIMBRA_SO_LINUX). Windows has no SIGTERM or SIGHUP: a console's Ctrl-C
// has its own cases (cli/windows_test.cpp).
// The server kept busy for two seconds by another client holding receber.
TEST_F(CliTest, ALongRunShowsItsProgressOnATerminalOnly) {
  const std::string arquivo = pasta.Caminho("saida.txt");
  const std::string sucesso =
      "Arquivo " + arquivo + " gerado com sucesso.\nValor Total: 1,234.63\n";
  for (const bool terminal : {true, false}) {
    std::thread trava(
        [] { teste::Executa("LOCK TABLES receber WRITE; DO SLEEP(2); UNLOCK TABLES", kBanco); });
    teste::EsperaComando("SLEEP(2)");
    std::optional<Terminal> tela;
    if (terminal) tela.emplace();
    const Saida s =
        Roda(XIMBRA_CLI, Gerar(Config(), arquivo), {"LC_ALL=C"}, "", tela ? &*tela : nullptr);
    trava.join();
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, sucesso);
    if (!terminal) {
      EXPECT_EQ(s.err, "");
      continue;
    }
    // Redrawn in place, then blanked, the cursor back at the start of the line.
    EXPECT_TRUE(s.err.starts_with("\rAguardando o servidor: ")) << s.err;
    EXPECT_EQ(s.err.find('\n'), std::string::npos) << s.err;
    const std::size_t ultima = s.err.rfind("\rAguardando o servidor: ");
    const std::string fim = s.err.substr(s.err.find('\r', ultima + 1));
    EXPECT_EQ(fim, "\r" + std::string(fim.size() - 2, ' ') + "\r") << s.err;
  }
}

// How a run in the background ended.
struct Fim {
  int sinal = 0;    // the signal that ended it (WIFSIGNALED, WTERMSIG); 0 when it exited
  int status = -1;  // its exit status when it exited
  std::string err;  // its standard error
};

// ximbra-cli running in the background, standard error into a pipe.
class EmCurso {
 public:
  EmCurso(const std::string& programa, std::vector<std::string> args) {
    int err[2];
    if (::pipe(err)) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int nulo = ::open("/dev/null", O_RDWR);
      ::dup2(nulo, 0);
      ::dup2(nulo, 1);
      ::dup2(err[1], 2);
      ::putenv(const_cast<char*>("LC_ALL=C"));
      std::vector<char*> argv{const_cast<char*>(programa.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(programa.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    err_ = err[0];
  }
  ~EmCurso() {
    if (!terminou_) Espera();
  }
  // Whether it has ended, without waiting.
  bool Terminou() {
    int status = 0;
    if (!terminou_ && ::waitpid(pid_, &status, WNOHANG) == pid_) Anota(status);
    return terminou_;
  }
  // Stops it where it is; false when it ended first.
  bool Para() {
    if (Terminou()) return false;
    ::kill(pid_, SIGSTOP);
    int status = 0;
    ::waitpid(pid_, &status, WUNTRACED);
    if (!WIFSTOPPED(status)) Anota(status);
    return !terminou_;
  }
  void Sinal(int sinal) { ::kill(pid_, sinal); }
  Fim Espera() {
    if (!terminou_) {
      ::kill(pid_, SIGCONT);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      Anota(status);
    }
    fim_.err = teste::LeTudo(err_);
    ::close(err_);
    return fim_;
  }

 private:
  void Anota(int status) {
    terminou_ = true;
    if (WIFSIGNALED(status)) {
      fim_.sinal = WTERMSIG(status);
    } else {
      fim_.status = WEXITSTATUS(status);
    }
  }
  pid_t pid_;
  int err_;
  bool terminou_ = false;
  Fim fim_;
};

TEST_F(CliTest, AnInterruptedRunLeavesTheTargetAndEndsAsTheSignalDoes) {
  // Enough rows that a run can be caught while it writes.
  teste::Executa(
      "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, apagado, "
      "quantidade) SELECT 1, TIMESTAMP('2005-07-15') + INTERVAL (seq % 86400) SECOND, "
      "LPAD(seq, 6, '0'), 1.5, 0, 'N', 1 FROM seq_1_to_300000",
      kBanco);
  const std::string arquivo = pasta.Caminho("saida.txt");
  const std::string temporario = pasta.Caminho(".saida.txt.gerando");
  const std::string config = Config();
  for (const int sinal : {SIGINT, SIGTERM, SIGHUP}) {
    bool pego = false;
    for (int tentativa = 0; tentativa < 5 && !pego; ++tentativa) {
      teste::EscreveArquivo(arquivo, "anterior");
      EmCurso cli(XIMBRA_CLI, Gerar(config, arquivo));
      // Stopped while its temporary file is there, the run is inside the
      // writing: the signal is handled there once it goes on.
      while (!std::filesystem::exists(temporario) && !cli.Terminou()) {
      }
      pego = cli.Para() && std::filesystem::exists(temporario);
      if (pego) cli.Sinal(sinal);
      const Fim s = cli.Espera();
      if (!pego) continue;
      // Ended by that very signal, not by an exit with its shell status (128 + the signal).
      EXPECT_EQ(s.sinal, sinal) << strsignal(sinal) << ": exit status " << s.status << ": "
                                << s.err;
      EXPECT_EQ(s.err, "ximbra-cli: A geração do arquivo " + arquivo +
                           " foi interrompida; o arquivo ficou como estava.\n");
      EXPECT_EQ(LeArquivo(arquivo), "anterior");
      EXPECT_FALSE(std::filesystem::exists(temporario));
    }
    EXPECT_TRUE(pego) << strsignal(sinal) << ": no run was caught while it wrote";
  }
}

// SIGINT, SIGTERM or SIGHUP while the server works on the report statement
// (half a minute of it): a second connection stops it before the program
// ends, so that the process list no longer shows it within a few seconds.
// The program ends by the signal, with the message of an interrupted
// generation, and the target is as it was.
TEST_F(CliTest, AnInterruptionStopsTheStatementOnTheServer) {
  constexpr const char* kLento = "t_cli_lento";
  CriaBancoLento(kLento);
  const std::string config = pasta.Caminho("lento.ini");
  EscreveConexao(config, kLento);
  const std::string arquivo = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(arquivo, "anterior");
  for (const int sinal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sinal));
    EmCurso cli(XIMBRA_CLI, Gerar(config, arquivo));
    ASSERT_TRUE(EsperaStatements(kLento, 1, std::chrono::seconds(20), Statements::kRelatorio));
    cli.Sinal(sinal);
    const Fim s = cli.Espera();
    EXPECT_EQ(s.sinal, sinal) << "exit status " << s.status << ": " << s.err;
    EXPECT_EQ(s.err, "ximbra-cli: A geração do arquivo " + arquivo +
                         " foi interrompida; o arquivo ficou como estava.\n");
    EXPECT_TRUE(EsperaStatements(kLento, 0, std::chrono::seconds(3)))
        << "the statement still runs on the server";
    ParaStatements(kLento);
    EXPECT_EQ(LeArquivo(arquivo), "anterior");
  }
}

// Every message goes out whole or the run fails: standard output on a full
// disk (/dev/full, Linux-only) gives exit 2 and the error, whatever was
// to be written; with standard error full too, exit 2 all the same.
TEST_F(CliTest, AMessageThatCannotBeWrittenEndsWithExit2) {
  const std::string arquivo = pasta.Caminho("saida.txt");
  const std::string cheia = "ximbra-cli: A saída padrão não pôde ser escrita: I/O error 28.\n";
  // Standard output closed, as some schedulers start a program: its number
  // is held by /dev/null, so the connection's socket never takes it.
  const std::string fechada = "ximbra-cli: A saída padrão não pôde ser escrita: I/O error 9.\n";
  const std::string semSaida = pasta.Caminho("sem-saida.txt");
  const struct Caso {
    const char* nome;
    std::vector<std::string> args;
    const char* redirecao;
    std::string err;
  } casos[] = {
      {"cifrar", {"cifrar"}, ">/dev/full", cheia},
      {"the usage", {"--help"}, ">/dev/full", cheia},
      {"the version", {"--version"}, ">/dev/full", cheia},
      {"the file's name and total", Gerar(Config(), arquivo), ">/dev/full", cheia},
      {"no rows", Gerar(Config(), arquivo, "1", "2005-07-16", "2005-07-31"), ">/dev/full", cheia},
      {"an error, standard error full", Gerar(Config("errada"), arquivo), "2>/dev/full", ""},
      {"both full", {"cifrar"}, ">/dev/full 2>/dev/full", ""},
      {"the file's name and total, standard output closed", Gerar(Config(), semSaida), ">&-",
       fechada},
      {"no rows, standard output closed",
       Gerar(Config(), pasta.Caminho("vazio.txt"), "1", "2005-07-16", "2005-07-31"), ">&-",
       fechada},
  };
  for (const Caso& caso : casos) {
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" " + std::string(caso.redirecao),
                                  XIMBRA_CLI};
    args.insert(args.end(), caso.args.begin(), caso.args.end());
    const Saida s = Roda("/bin/sh", args, {"LC_ALL=C"}, "s3gredo\n");
    EXPECT_EQ(s.status, 2) << caso.nome << ": " << s.err;
    EXPECT_EQ(s.err, caso.err) << caso.nome;
  }
  // The file is written before its message is.
  EXPECT_EQ(LeArquivo(semSaida).size(), 2u * 39u);
}

// A program on a terminal of its own (a new session whose controlling
// terminal is the pseudo-terminal), its standard input and error there.
class NoTerminal {
 public:
  NoTerminal(const std::string& programa, std::vector<std::string> args) {
    escravo_ = ::open(tela_.nome.c_str(), O_RDWR | O_NOCTTY);
    if (escravo_ < 0) throw std::runtime_error("open " + tela_.nome);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int fd = ::open(tela_.nome.c_str(), O_RDWR);  // the controlling terminal
      const int nulo = ::open("/dev/null", O_RDWR);
      ::dup2(fd, 0);
      ::dup2(nulo, 1);
      ::dup2(fd, 2);
      ::putenv(const_cast<char*>("LC_ALL=C"));
      std::vector<char*> argv{const_cast<char*>(programa.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(programa.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~NoTerminal() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      Fim();
    }
    ::close(escravo_);
  }
  // Reads what the program writes until `texto` is there (or it has gone).
  bool Espera(const std::string& texto) {
    while (lido_.find(texto) == std::string::npos) {
      pollfd p{tela_.mestre, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return false;
      char bloco[512];
      const ssize_t n = ::read(tela_.mestre, bloco, sizeof bloco);
      if (n <= 0) return false;
      lido_.append(bloco, static_cast<std::size_t>(n));
    }
    return true;
  }
  void Digita(const std::string& texto) {
    (void)!::write(tela_.mestre, texto.data(), texto.size());
  }
  void Sinal(int sinal) { ::kill(pid_, sinal); }
  bool Eco() const {
    termios modo{};
    ::tcgetattr(escravo_, &modo);
    return (modo.c_lflag & ECHO) != 0;
  }
  // Its status as a shell shows it; what it wrote lands in Lido().
  int Fim() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // What is left on the terminal, until it reads as ended.
    for (char bloco[512];;) {
      pollfd p{tela_.mestre, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      const ssize_t n = ::read(tela_.mestre, bloco, sizeof bloco);
      if (n <= 0) break;
      lido_.append(bloco, static_cast<std::size_t>(n));
    }
    return status_;
  }
  const std::string& Lido() const { return lido_; }

 private:
  Terminal tela_;
  int escravo_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string lido_;
};

// A dash user's Ctrl-C at the prompt: the shell does not restore the
// terminal, so the program must.
TEST_F(CliTest, ASignalAtThePasswordPromptPutsTheEchoBack) {
  const struct Caso {
    const char* nome;
    int sinal;
    bool digitado;  // Ctrl-C typed on the terminal, not sent
  } casos[] = {{"Ctrl-C", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}};
  for (const Caso& caso : casos) {
    NoTerminal cli(XIMBRA_CLI, {"cifrar"});
    ASSERT_TRUE(cli.Espera("Senha: ")) << caso.nome << ": " << cli.Lido();
    EXPECT_FALSE(cli.Eco()) << caso.nome;
    if (caso.digitado) {
      cli.Digita("abc\x03");
    } else {
      cli.Sinal(caso.sinal);
    }
    EXPECT_EQ(cli.Fim(), 128 + caso.sinal) << caso.nome << ": " << cli.Lido();
    EXPECT_TRUE(cli.Eco()) << caso.nome;
  }
}

// Ctrl-C while the server keeps the run waiting (here a listener that never
// answers: the connection is still being made): the progress line goes, the
// generation's message follows on the blanked line and the program ends by
// the signal.
TEST_F(CliTest, AnInterruptionWhileConnectingBlanksTheProgressLine) {
  const int escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof endereco;
  ASSERT_EQ(::bind(escuta, reinterpret_cast<sockaddr*>(&endereco), tamanho), 0);
  ASSERT_EQ(::listen(escuta, 1), 0);
  ASSERT_EQ(::getsockname(escuta, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);
  const std::string porta = std::to_string(ntohs(endereco.sin_port));
  const std::string arquivo = pasta.Caminho("saida.txt");
  for (const int sinal : {SIGINT, SIGTERM, SIGHUP}) {
    auto args = Gerar(Config(), arquivo);
    args.insert(args.end(), {"--porta", porta});
    NoTerminal cli(XIMBRA_CLI, args);
    ASSERT_TRUE(cli.Espera("\rAguardando o servidor: 1 s")) << cli.Lido();
    cli.Sinal(sinal);
    EXPECT_EQ(cli.Fim(), 128 + sinal) << strsignal(sinal) << ": " << cli.Lido();
    EXPECT_TRUE(cli.Lido().ends_with("\r\033[Kximbra-cli: A geração do arquivo " + arquivo +
                                     " foi interrompida; o arquivo ficou como estava.\r\n"))
        << strsignal(sinal) << ": " << cli.Lido();
  }
  ::close(escuta);
}

#endif

// The error in one line, then where the usage is; nothing on standard output.
TEST_F(CliTest, WrongUsageSaysWhatAndWhereToLook) {
  const std::vector<std::string> errados[] = {
      {},
      {"nada"},
      {"gerar"},
      {"gerar", "--empresa", "1", "--inicio", "2005-02-30", "--fim", "2005-07-15", "--arquivo",
       "x"},
      {"gerar", "--empresa", "x1", "--inicio", "2005-07-15", "--fim", "2005-07-15", "--arquivo",
       "x"},
      {"gerar", "--empresa", "1", "--inicio", "2005-07-15", "--fim", "2005-07-15"},
      {"gerar", "--senha", "x"},
      {"gerar", "--empresa", "1", "--empresa", "2"},
      {"gerar", "--tls=1"},
      {"gerar", "--help=1"},
      {"gerar", "--empresa", "1", "--inicio", "2005-07-15", "--fim", "2005-07-15", "--arquivo", "x",
       "--tls-ca", ""},
      {"cifrar", "extra"},
      {"--version", "extra"},
  };
  for (const auto& args : errados) {
    const Saida s = Roda(XIMBRA_CLI, args);
    const std::string caso = args.empty() ? "(none)" : args.back();
    EXPECT_EQ(s.status, 2) << caso;
    EXPECT_TRUE(s.err.starts_with("ximbra-cli: ")) << caso << ": " << s.err;
    EXPECT_TRUE(s.err.ends_with("\nuse ximbra-cli --help\n")) << caso << ": " << s.err;
    EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 2) << caso << ": " << s.err;
    EXPECT_EQ(s.out, "") << caso;
  }
  // "/?" as a Windows console program answers it.
  for (const char* pedido : {"--help", "-h", "ajuda", "/?"}) {
    const Saida ajuda = Roda(XIMBRA_CLI, {pedido});
    EXPECT_EQ(ajuda.status, 0) << pedido;
    EXPECT_TRUE(ajuda.out.starts_with("Uso:")) << pedido;
    EXPECT_EQ(ajuda.err, "") << pedido;
  }
}

TEST_F(CliTest, CifrarMakesTheSenhaKey) {
  const Saida s = Roda(XIMBRA_CLI, {"cifrar"}, {},
                       "s3gr\xe9"
                       "do\n");
  ASSERT_EQ(s.status, 0) << s.err;
  ASSERT_TRUE(s.out.ends_with("\n"));
  EXPECT_EQ(CifraTexto("D", s.out.substr(0, s.out.size() - 1), config::ChaveImplantacao()),
            "s3gr\xe9"
            "do");
  EXPECT_EQ(s.out.size(), 2 + 2 * 7 + 1u);

  // A byte-order mark before the text (a file saved as "UTF-8 with BOM") is
  // no part of the password.
  const Saida marcada = Roda(XIMBRA_CLI, {"cifrar"}, {}, "\xEF\xBB\xBFsegredo\r\n");
  ASSERT_EQ(marcada.status, 0) << marcada.err;
  EXPECT_EQ(
      CifraTexto("D", marcada.out.substr(0, marcada.out.size() - 1), config::ChaveImplantacao()),
      "segredo");

  const Saida vazia = Roda(XIMBRA_CLI, {"cifrar"}, {}, "\n");
  EXPECT_EQ(vazia.status, 2);
  EXPECT_EQ(vazia.out, "");
}

}  // namespace
}  // namespace ximbra::cli
