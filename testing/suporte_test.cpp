/*
 * Exercises the test harness itself against the running test server: where the server is and who
 * may log in, making databases and querying them, capturing the general log, temporary files, and
 * stopping and restarting the server. Executa and Consulta are the harness's own way in, while
 * ConexaoTcp opens a separate client connection to check the path the program uses. The tests
 * share one server, so those that need data make a database under a name of their own, and the one
 * that stops the server must bring it back before others run.
 */
#include "testing/suporte.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

namespace ximbra::teste {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Stands for SQL NULL in expected rows, kept apart from the empty string that information_schema
// gives for an empty key or extra.
const std::optional<std::string> kNulo = std::nullopt;

// Catches std::runtime_error only, so an exception outside that family escapes and fails the test.
// When nothing is thrown, the returned text makes the caller's matcher fail with a readable
// reason.
std::string TextoDaExcecao(const std::function<void()>& acao) {
  try {
    acao();
  } catch (const std::runtime_error& erro) {
    return erro.what();
  }
  return "(nothing thrown)";
}

// A client connection made the way the program makes its own: TCP to
// 127.0.0.1, no socket name.
class ConexaoTcp {
 public:
  // A refused login does not throw: the text is copied into erro_, and the caller must look at
  // Erro() before using Roda.
  explicit ConexaoTcp(const std::string& senha) : mysql_(mysql_init(nullptr)) {
    // Connection options count only when set before mysql_real_connect. With latin1 a byte such as
    // C7 travels as one character.
    mysql_options(mysql_, MYSQL_SET_CHARSET_NAME, "latin1");
    const Servidor& servidor = ServidorTeste();
    if (mysql_real_connect(mysql_, servidor.host.c_str(), "root", senha.c_str(), nullptr,
                           servidor.porta, nullptr, 0) == nullptr) {
      erro_ = mysql_error(mysql_);
    }
  }
  // The handle from mysql_init has to be closed even when the connection failed. Copying is
  // deleted because two owners would close it twice.
  ~ConexaoTcp() { mysql_close(mysql_); }
  ConexaoTcp(const ConexaoTcp&) = delete;
  ConexaoTcp& operator=(const ConexaoTcp&) = delete;

  // Empty when connected.
  const std::string& Erro() const { return erro_; }

  // ASSERT_EQ leaves only this method on failure; the calling test goes on with the failure
  // recorded.
  void Roda(const std::string& sql) {
    ASSERT_EQ(mysql_real_query(mysql_, sql.data(), sql.size()), 0) << mysql_error(mysql_);
    // The result must be fetched before the connection takes another statement. A statement
    // without rows gives null here, which mysql_free_result accepts.
    mysql_free_result(mysql_store_result(mysql_));
  }

 private:
  MYSQL* mysql_;
  std::string erro_;
};

TEST(ServidorTest, TellsWhereTheCtestServerIs) {
  const Servidor& servidor = ServidorTeste();
  ASSERT_NE(std::getenv("XIMBRA_TESTE_DIR"), nullptr);
  EXPECT_EQ(servidor.dir, std::getenv("XIMBRA_TESTE_DIR"));
  EXPECT_EQ(servidor.socket, servidor.dir + "/sock");
  EXPECT_EQ(servidor.host, "127.0.0.1");
  EXPECT_EQ(servidor.porta, 3306u);
  EXPECT_FALSE(servidor.senha.empty());
  // The password file must be readable and writable by its owner and nobody else (mode 0600).
  EXPECT_EQ(std::filesystem::status(servidor.dir + "/senha").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The program logs in over TCP as root@127.0.0.1; only the right password
// lets anyone in, through TCP or the socket.
TEST(ServidorTest, OnlyRootsPasswordGetsIn) {
  const Servidor& servidor = ServidorTeste();
  EXPECT_EQ(ConexaoTcp(servidor.senha).Erro(), "");
  EXPECT_EQ(ConexaoTcp(servidor.senha + "x").Erro(),
            "Access denied for user 'root'@'127.0.0.1' (using password: YES)");

  // The host "localhost" with a socket path goes through the socket, and the null password is what
  // the server reports as "using password: NO".
  MYSQL* semSenha = mysql_init(nullptr);
  EXPECT_EQ(mysql_real_connect(semSenha, "localhost", "root", nullptr, nullptr, 0,
                               servidor.socket.c_str(), 0),
            nullptr);
  EXPECT_EQ(std::string(mysql_error(semSenha)),
            "Access denied for user 'root'@'localhost' (using password: NO)");
  mysql_close(semSenha);
}

TEST(CriaBancoTest, CriaBancoMakesTheThreeTablesInLatin1) {
  CriaBanco("suporte_esquema");
  const auto colunas = Consulta(
      "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, EXTRA, "
      "CHARACTER_SET_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
      "'suporte_esquema' ORDER BY TABLE_NAME, ORDINAL_POSITION");
  // Rows follow the query's order: tables by name, then columns by position. The last value is
  // NULL for columns that hold no text, and latin1 for the others.
  const std::vector<Linha> esperadas = {
      {"clientes", "clientes_id", "int(11)", "NO", "PRI", "", kNulo},
      {"clientes", "chapa", "varchar(20)", "YES", "", "", "latin1"},
      {"clientes", "empresa_id", "int(11)", "YES", "", "", kNulo},
      {"empresa", "empresa_id", "int(11)", "NO", "PRI", "", kNulo},
      {"empresa", "nome", "varchar(60)", "YES", "", "", "latin1"},
      {"receber", "receber_id", "int(11)", "NO", "PRI", "auto_increment", kNulo},
      {"receber", "clientes_id", "int(11)", "YES", "", "", kNulo},
      {"receber", "datahora", "datetime", "YES", "", "", kNulo},
      {"receber", "numlanc", "varchar(20)", "YES", "", "", "latin1"},
      {"receber", "valortotal", "decimal(15,4)", "YES", "", "", kNulo},
      {"receber", "amort", "decimal(7,2)", "YES", "", "", kNulo},
      {"receber", "apagado", "char(1)", "YES", "", "", "latin1"},
      {"receber", "quantidade", "decimal(10,3)", "YES", "", "", kNulo},
  };
  EXPECT_EQ(colunas, esperadas);
  EXPECT_EQ(Consulta("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA "
                     "WHERE SCHEMA_NAME = 'suporte_esquema'"),
            std::vector<Linha>{{"latin1"}});
}

TEST(CriaBancoTest, DataComesBackByteForByteAndNullAsNull) {
  CriaBanco("suporte_dados",
            "INSERT INTO empresa VALUES (1, 'Cia \xC7'), (2, NULL);\n"
            "INSERT INTO receber (clientes_id, valortotal, apagado) VALUES (7, 12.5, 'N')");
  // HEX shows the bytes as stored, whatever the connection converts: "Cia " is 43 69 61 20 and the
  // last letter the single byte C7. A name stored as UTF-8 would end in C3 87.
  EXPECT_EQ(Consulta("SELECT empresa_id, nome, HEX(nome) FROM empresa ORDER BY empresa_id",
                     "suporte_dados"),
            (std::vector<Linha>{{"1", "Cia \xC7", "43696120C7"}, {"2", kNulo, kNulo}}));
  // The database is named in the query, as none is passed. 12.5 comes back with the four decimals
  // of decimal(15,4), and receber_id is 1 because the table is new.
  EXPECT_EQ(Consulta("SELECT receber_id, clientes_id, valortotal, apagado, amort "
                     "FROM suporte_dados.receber"),
            (std::vector<Linha>{{"1", "7", "12.5000", "N", kNulo}}));
  // SQL's \0 is a zero byte inside the value. The expected string gives its length, 3, because
  // building it from the literal alone would stop after "a".
  EXPECT_EQ(Consulta("SELECT 'a\\0b'"), std::vector<Linha>{{std::string("a\0b", 3)}});

  // Creating it again starts from empty tables.
  CriaBanco("suporte_dados");
  EXPECT_EQ(Consulta("SELECT COUNT(*) FROM empresa", "suporte_dados"), std::vector<Linha>{{"0"}});
}

TEST(CriaBancoTest, ConsultaGivesTheRowsOfTheLastStatementThatHadRows) {
  // The second SELECT replaces the row of the first, and DO, which yields no result set, leaves it
  // in place.
  EXPECT_EQ(Consulta("SELECT 1; SELECT 2, NULL; DO 3"), (std::vector<Linha>{{"2", kNulo}}));
  EXPECT_EQ(Consulta("SELECT 1 FROM DUAL WHERE 1 = 0"), std::vector<Linha>{});
  EXPECT_EQ(Consulta("DO 1"), std::vector<Linha>{});
}

TEST(CriaBancoTest, FailuresBecomeExceptionsWithTheServerText) {
  struct Caso {
    std::string sql;
    std::string banco;
    std::string trecho;
  };
  // The second and third rows fail after a first statement that succeeded. Such an error shows
  // only when the later results are read, so both functions must go through all of them.
  const Caso casos[] = {
      {"SELEC 1", "", "You have an error in your SQL syntax"},
      {"SELECT 1; SELEC 2", "", "near 'SELEC 2' at line 1"},
      {"DO 1; DROP TABLE suporte_nao_existe.t", "", "Unknown table 'suporte_nao_existe.t'"},
      {"SELECT 1", "suporte_nao_existe", "Unknown database 'suporte_nao_existe'"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.sql);
    EXPECT_THAT(TextoDaExcecao([&] { Executa(caso.sql, caso.banco); }), HasSubstr(caso.trecho));
    EXPECT_THAT(TextoDaExcecao([&] { Consulta(caso.sql, caso.banco); }), HasSubstr(caso.trecho));
  }
}

TEST(LogGeralTest, KeepsEachStatementAsItWasSent) {
  Executa("SELECT 'antes do log'");
  // Shapes that could mislead a reader of the log: line breaks and blank lines inside a statement,
  // a semicolon in a string, a byte outside ASCII, two statements sent as one, and a line ending
  // in the word Query, which the log also uses in its entries.
  const std::vector<std::string> enviados = {
      "SELECT 1",           "SELECT\n  'a',\n\n\t'b'", "SELECT 'a;b', '\xC7'",
      "SELECT 3; SELECT 4", "SELECT\n  2 AS Query",
  };
  std::vector<std::string> comandos;
  {
    LogGeral log;
    for (const std::string& sql : enviados) Executa(sql);
    // A statement the server rejects is logged too, hence "SELEC 5" at the end of the expected
    // list.
    EXPECT_THAT(TextoDaExcecao([] { Executa("SELEC 5"); }), HasSubstr("SQL syntax"));
    comandos = log.Comandos();
  }
  std::vector<std::string> esperados = enviados;
  esperados.push_back("SELEC 5");
  EXPECT_EQ(comandos, esperados);
  // Leaving the block above must have switched the server's log off again.
  EXPECT_EQ(Consulta("SELECT @@general_log"), std::vector<Linha>{{"0"}});
}

TEST(LogGeralTest, TrimsTheEndsAsTheServerDoes) {
  LogGeral log;
  Executa("  SELECT 1;  ");
  Executa("\nSELECT\n2\n\n");
  Executa("SELECT 3 ;; ");
  // Outer blanks and trailing semicolons go, even several with a space after them, while the line
  // break inside the second statement stays.
  EXPECT_EQ(log.Comandos(), (std::vector<std::string>{"SELECT 1", "SELECT\n2", "SELECT 3"}));
}

// A long-lived connection, like the program's: when a second has gone by, the
// entry starts with the time instead of tabs.
TEST(LogGeralTest, ReadsEntriesWithTheirTime) {
  ConexaoTcp conexao(ServidorTeste().senha);
  ASSERT_EQ(conexao.Erro(), "");
  std::string arquivo;
  {
    LogGeral log;
    arquivo = log.Arquivo();
    conexao.Roda("SELECT 'x'");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    conexao.Roda("SELECT\n'y'");
    // std::regex: gtest's own expressions, on Windows, have no classes or counts.
    const std::string texto = LeArquivo(arquivo);
    // Checks the raw file first, so that the test is known to have met an entry with a time: six
    // digits, a space, an hour whose first place may be blank, then the connection's number.
    EXPECT_TRUE(std::regex_search(texto, std::regex("\n[0-9]{6} [ 0-9][0-9]:[0-9:]+\t *"
                                                    "[0-9]+ Query\tSELECT\n'y'\n")))
        << texto;
    EXPECT_EQ(log.Comandos(), (std::vector<std::string>{"SELECT 'x'", "SELECT\n'y'"}));
  }
  EXPECT_FALSE(std::filesystem::exists(arquivo));

  // A new log starts empty: the statements of the previous one must not show up in it.
  LogGeral outro;
  EXPECT_EQ(outro.Comandos(), std::vector<std::string>{});
}

TEST(EscreveArquivoTest, WritesAndReadsByteForByte) {
  std::string caminho;
  {
    PastaTemporaria pasta;
    caminho = pasta.Caminho("a.bin");
    EXPECT_EQ(std::filesystem::status(pasta.Caminho()).permissions(), std::filesystem::perms::all);
    // The length 6 keeps the zero byte. CR LF and a lone LF would show any line-end translation on
    // writing or reading.
    const std::string bytes("x\0\r\n\xFF\n", 6);
    EscreveArquivo(caminho, bytes);
    EXPECT_EQ(LeArquivo(caminho), bytes);
    // Shorter than what was there, so the old bytes must be cut off and not merely overwritten.
    EscreveArquivo(caminho, "y");
    EXPECT_EQ(LeArquivo(caminho), "y");
    EscreveArquivo(caminho, "");
    EXPECT_EQ(LeArquivo(caminho), "");
    std::filesystem::create_directory(pasta.Caminho("sub"));
    // Leaves a folder with a file in it, so removing the temporary folder has to go down into
    // subfolders.
    EscreveArquivo(pasta.Caminho("sub/b"), "b");
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(caminho).parent_path()));
  EXPECT_THAT(TextoDaExcecao([&] { LeArquivo(caminho); }), HasSubstr(caminho));
  EXPECT_THAT(TextoDaExcecao([&] { EscreveArquivo(caminho, "z"); }), HasSubstr(caminho));
}

TEST(ServidorTest, StopsAndComesBackWithTheSameData) {
  CriaBanco("suporte_reinicio", "INSERT INTO empresa VALUES (5, 'fica')");
  ParaServidor();
  // Restarts the server however the test ends, including by an exception, since later tests need
  // it. The destructor catches because an exception leaving it would end the whole process. On the
  // normal path it runs after the explicit start below, so IniciaServidor is then called with the
  // server already up.
  struct Religa {
    ~Religa() {
      try {
        IniciaServidor();
      } catch (const std::exception& erro) {
        ADD_FAILURE() << erro.what();
      }
    }
  } religa;
  // The harness reaches the server through its socket where it has one.
  EXPECT_THAT(
      TextoDaExcecao([] { Executa("SELECT 1"); }),
      HasSubstr(ServidorTeste().socket.empty() ? "Can't connect to server on '127.0.0.1'"
                                               : "Can't connect to local server through socket"));
  // The library's blocking connect gives the code of its own wait there
  // ("(115)" on Linux), not the refusal's that the program's connection shows
  // (kConexaoRecusada).
  EXPECT_THAT(ConexaoTcp(ServidorTeste().senha).Erro(),
              StartsWith("Can't connect to server on '127.0.0.1' ("));
  IniciaServidor();
  EXPECT_EQ(Consulta("SELECT nome FROM suporte_reinicio.empresa"), std::vector<Linha>{{"fica"}});
  EXPECT_EQ(ConexaoTcp(ServidorTeste().senha).Erro(), "");
}

}  // namespace
}  // namespace ximbra::teste
