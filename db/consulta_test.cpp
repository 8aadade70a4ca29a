/*
 * Checks the query dataset against a running server, through the blocking calls and through the
 * step-wise ones. The fixture remakes a small database and configures a connection that is still
 * closed; a test then gives a dataset its lines, opens it and compares rows, error texts or the
 * server's own log with what it expects. Failures are provoked on the server itself: sessions are
 * killed, the server is stopped, a table is locked. Conduz() plays the event loop for the steps,
 * and EsperaComando() puts what two sessions do in a fixed order. Tests that stop the server start
 * it again before they go on.
 */
#include "db/consulta.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <iostream>

#include "db/cancelamento.h"
#include "db/conexao.h"
#include "testing/suporte.h"
#include "util/erros.h"

namespace ximbra::db {
namespace {

using teste::ServidorTeste;

// The name is also written out in the GRANT of the login test and in the expected text for a
// missing table; a change here must be made there too.
constexpr const char* kBanco = "t_consulta";

// Only fills in settings and connects nothing, so a test can still spoil or replace one of them
// before the first Conecta() or Abre().
void Configura(Conexao& conexao, std::string_view banco = kBanco) {
  conexao.DefineBanco(banco);
  conexao.DefineHost(ServidorTeste().host);
  conexao.DefineSenha(ServidorTeste().senha);
}

class ConsultaTest : public ::testing::Test {
 protected:
  // Each test case runs in a process of its own: the database is made in
  // SetUp so that a missing server fails the test instead of skipping it.
  static void CriaDados() {
    // Three rows, inserted out of numeric order, one with a NULL name and one with bytes above
    // 0x7F. The literal is split after \xfa because a hex escape takes as many hex digits as
    // follow: the "ca" of "car" would become part of it.
    teste::CriaBanco(kBanco,
                     "INSERT INTO empresa VALUES (1, 'Alfa'), (12, 'A\xe7\xfa"
                     "car'), (3, NULL);");
  }
  void SetUp() override {
    CriaDados();
    Configura(conexao);
  }

  // Clearing the text first also closes the dataset. Without that a second use on the same dataset
  // would add to the old lines, and Abre() would do nothing because it is already open.
  void Abre(Consulta& consulta, std::initializer_list<const char*> linhas) {
    consulta.LimpaTexto();
    for (const char* linha : linhas) consulta.AdicionaLinha(linha);
    consulta.Abre();
  }

  // A member rather than a local of the tests: the datasets declared in a test body are destroyed
  // before the connection they point to.
  Conexao conexao;
};

// Gives the message of the Erro that acao throws. An action that succeeds gives a text no test
// expects, so a missing error shows up as a plain mismatch; exceptions of other types pass through
// and fail the test.
std::string ErroDe(const std::function<void()>& acao) {
  try {
    acao();
  } catch (const Erro& e) {
    return e.what();
  }
  return "(no error)";
}

TEST_F(ConsultaTest, ConnectFailuresCarryTheLibraryText) {
  struct Caso {
    const char* nome;
    std::function<void(Conexao&)> ajuste;
    std::string erro;
  } casos[] = {
      {"wrong password", [](Conexao& c) { c.DefineSenha("errada"); },
       "Access denied for user 'root'@'127.0.0.1' (using password: YES)"},
      {"unknown database", [](Conexao& c) { c.DefineBanco("nao_existe"); },
       "Unknown database 'nao_existe'"},
      {"nothing listening", [](Conexao& c) { c.DefinePorta(3307); },
       "Can't connect to server on '127.0.0.1'"},
      // Named before anything is sent (the system's code differs by platform).
      {"a CA file that is not there", [](Conexao& c) { c.DefineTlsCa("nao-existe/ca.pem"); },
       "O arquivo de autoridades nao-existe/ca.pem (tls_ca) não pôde ser aberto: I/O error "},
  };
  for (const auto& caso : casos) {
    // A new connection for each case, so the setting spoiled by one case does not reach the next.
    Conexao c;
    Configura(c);
    caso.ajuste(c);
    const std::string erro = ErroDe([&] { c.Conecta(); });
    // Only the beginning is compared, since some of these messages go on with a system code or
    // text that differs by platform.
    EXPECT_TRUE(erro.starts_with(caso.erro)) << caso.nome << ": " << erro;
    EXPECT_FALSE(c.Conectado()) << caso.nome;
  }
}

// The login methods that never show the password log in (ed25519 is a
// plugin of the server, installed here for the test), and the connection's
// limit holds only while connecting: a statement may take longer.
TEST_F(ConsultaTest, TheAllowedLoginMethodsLogInAndStatementsHaveNoLimit) {
  // OR REPLACE lets the test run again after a run that ended before the DROP below. The grant is
  // needed because Configura() names this database, and an account without rights on it could not
  // log in to it.
  teste::Executa(
      "INSTALL PLUGIN IF NOT EXISTS ed25519 SONAME 'auth_ed25519';"
      "CREATE OR REPLACE USER 'ximbra_ed'@'127.0.0.1' IDENTIFIED VIA ed25519 USING "
      "PASSWORD('s3nha ed');"
      "CREATE OR REPLACE USER 'ximbra_nativa'@'127.0.0.1' IDENTIFIED VIA mysql_native_password "
      "USING PASSWORD('s3nha nativa');"
      "GRANT SELECT ON t_consulta.* TO 'ximbra_ed'@'127.0.0.1', 'ximbra_nativa'@'127.0.0.1'");
  for (const auto& [usuario, senha] :
       {std::pair{"ximbra_ed", "s3nha ed"}, std::pair{"ximbra_nativa", "s3nha nativa"}}) {
    Conexao c;
    Configura(c);
    c.DefineUsuario(usuario);
    c.DefineSenha(senha);
    // The limit of 1 is shorter than the two seconds the statement sleeps: if it also held for
    // statements, the opening below would fail.
    c.DefinePrazo(1);
    Consulta q(c);
    Abre(q, {"select current_user(), sleep(2)"});
    EXPECT_EQ(q.ComoTexto(0), std::string(usuario) + "@127.0.0.1");
    // SLEEP gives 0 when it ran its full time and 1 when it was interrupted.
    EXPECT_EQ(q.ComoTexto(1), "0");
  }
  // Accounts belong to the server, not to a database, so remaking kBanco in SetUp would not remove
  // them.
  teste::Executa("DROP USER 'ximbra_ed'@'127.0.0.1', 'ximbra_nativa'@'127.0.0.1'");
}

// 300 is well past the limit and 256 is the shortest length that gets cut; both must end at 255.
TEST_F(ConsultaTest, ValuesAreCutTo255Characters) {
  Conexao c;
  c.DefineBanco(std::string(300, 'b'));
  c.DefineHost(std::string(256, 'h'));
  EXPECT_EQ(c.Banco().size(), 255u);
  EXPECT_EQ(c.Host().size(), 255u);
}

TEST_F(ConsultaTest, TheServerGetsTheJoinedStatementAndOnlyThat) {
  Consulta consulta(conexao);
  // Connecting before the log starts keeps whatever the connecting itself sends out of the log, so
  // exactly one command is left to count.
  conexao.Conecta();
  teste::LogGeral log;
  Abre(consulta, {"  select  nome,", "\tempresa_id from empresa ", " where nome <> \"a  :b %\" "});
  const auto comandos = log.Comandos();
  ASSERT_EQ(comandos.size(), 1u);
  // The end of the first line and the tab that opens the second become one blank between "nome,"
  // and "empresa_id"; the two blanks in "a  :b" stay two because they are inside quotes.
  EXPECT_EQ(comandos[0], "select nome, empresa_id from empresa where nome <> \"a  :b %\"");
}

TEST_F(ConsultaTest, AnEmptyStatementIsRefusedBeforeSending) {
  Consulta consulta(conexao);
  conexao.Conecta();
  teste::LogGeral log;
  // The text has a line, but joining trims it to nothing: it is the joined statement that is
  // tested for being empty, not the list of lines.
  consulta.AdicionaLinha("  ");
  EXPECT_EQ(ErroDe([&] { consulta.Abre(); }), "Empty SQL statement");
  EXPECT_TRUE(log.Comandos().empty());
  EXPECT_FALSE(consulta.Aberta());
}

TEST_F(ConsultaTest, ReadsFieldsByTheirColumnType) {
  Consulta q(conexao);
  Abre(q, {"select 7 as i, cast(2.50 as decimal(6,2)) as d, 'abc' as t, null as n,",
           "cast(1.5 as double) as f, '3,25' as s, 'x1' as ruim, -12 as neg"});
  // A DECIMAL and a DOUBLE column both count as kReal; the difference shows only in the text,
  // where the decimal keeps its scale ("2.50").
  EXPECT_EQ(q.Tipo(q.IndiceCampo("i")), TipoCampo::kInteiro);
  EXPECT_EQ(q.Tipo(q.IndiceCampo("d")), TipoCampo::kReal);
  EXPECT_EQ(q.Tipo(q.IndiceCampo("f")), TipoCampo::kReal);
  EXPECT_EQ(q.Tipo(q.IndiceCampo("t")), TipoCampo::kTexto);
  EXPECT_EQ(q.ComoTexto("i"), "7");
  EXPECT_EQ(q.ComoInteiro("i"), 7);
  EXPECT_EQ(q.ComoInteiro("neg"), -12);
  EXPECT_EQ(q.ComoTexto("d"), "2.50");
  EXPECT_DOUBLE_EQ(q.ComoReal("d"), 2.5);
  EXPECT_DOUBLE_EQ(q.ComoReal("f"), 1.5);
  EXPECT_DOUBLE_EQ(q.ComoReal("s"), 3.25);
  EXPECT_DOUBLE_EQ(q.ComoReal("ruim"), 0.0);
  EXPECT_EQ(q.ComoInteiro("ruim"), 0);
  EXPECT_TRUE(q.Nulo(q.IndiceCampo("n")));
  // NULL reads like an empty text or a zero through the conversions, so only Nulo() tells them
  // apart.
  EXPECT_EQ(q.ComoTexto("n"), "");
  EXPECT_DOUBLE_EQ(q.ComoReal("n"), 0.0);
  EXPECT_EQ(q.ComoInteiro("N"), 0);  // names are not case-sensitive
  EXPECT_EQ(ErroDe([&] { (void)q.IndiceCampo("nada"); }), "Field 'nada' not found");
}

TEST_F(ConsultaTest, TextsArriveByteForByte) {
  Consulta q(conexao);
  Abre(q, {"select nome from empresa where empresa_id = 12"});
  // Six bytes, with E7 and FA as they were inserted. A conversion from Latin-1 to UTF-8 on the way
  // would turn those two into four and the comparison would fail.
  EXPECT_EQ(q.ComoTexto("nome"),
            "A\xe7\xfa"
            "car");
}

TEST_F(ConsultaTest, WalksTheStoredRows) {
  Consulta q(conexao);
  // A closed dataset answers these two without throwing, so a loop on !Fim() just does not run;
  // reading a field is what throws.
  EXPECT_TRUE(q.Vazia());
  EXPECT_TRUE(q.Fim());
  EXPECT_EQ(ErroDe([&] { (void)q.ComoTexto(0); }), kDataSetFechado);

  Abre(q, {"select empresa_id, nome from empresa order by empresa_id"});
  EXPECT_FALSE(q.Vazia());
  EXPECT_EQ(q.QuantidadeLinhas(), 3u);
  std::vector<std::string> ids;
  // Each value is copied into a string because the view from ComoTexto() is valid only until
  // Proximo(). The expected order 1, 3, 12 is numeric; as text, "12" would come before "3".
  for (q.Primeiro(); !q.Fim(); q.Proximo()) ids.emplace_back(q.ComoTexto(0));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "12"}));

  // The loop above left the dataset past its last row, so finding 12 also shows that the search
  // does not start from the current position.
  EXPECT_TRUE(q.Localiza(0, "12"));
  EXPECT_EQ(q.ComoTexto(1),
            "A\xe7\xfa"
            "car");
  EXPECT_FALSE(q.Localiza(0, "99"));
  EXPECT_EQ(q.ComoTexto(0), "12");  // stays where it was
  q.VaiPara(0);
  EXPECT_EQ(q.ComoTexto(0), "1");

  Abre(q, {"select * from empresa where empresa_id < 0"});
  EXPECT_TRUE(q.Vazia());
  EXPECT_TRUE(q.Fim());
}

TEST_F(ConsultaTest, ASequentialQueryReadsEachRowOnceInOrder) {
  Consulta q(conexao, Leitura::kSequencial);
  // seq_1_to_N is a virtual table of MariaDB's sequence engine holding the numbers 1 to N; nothing
  // has to be created for it.
  Abre(q, {"select seq, concat('n', seq) as nome from seq_1_to_5"});
  EXPECT_FALSE(q.Vazia());
  EXPECT_TRUE(q.Pendente());
  q.Primeiro();  // already there
  std::vector<std::string> nomes;
  for (; !q.Fim(); q.Proximo()) nomes.emplace_back(q.ComoTexto("nome"));
  EXPECT_EQ(nomes, (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5"}));
  // Reaching the end ends the pending state but not the open one: the count stays readable, while
  // going back to the first row is now refused.
  EXPECT_FALSE(q.Pendente());
  EXPECT_TRUE(q.Aberta());
  EXPECT_EQ(q.QuantidadeLinhas(), 5u);
  EXPECT_EQ(ErroDe([&] { q.Primeiro(); }), kLeituraUnica);
  EXPECT_EQ(ErroDe([&] { (void)q.Localiza(0, "1"); }), kLeituraUnica);

  // Opening already tries to read the first row, so an empty result is known to be at its end
  // before any Proximo().
  Abre(q, {"select seq from seq_1_to_5 where seq > 5"});
  EXPECT_TRUE(q.Vazia());
  EXPECT_TRUE(q.Fim());
  EXPECT_FALSE(q.Pendente());
}

// Rows still arriving on the connection would be taken for the next
// statement's answer; the pending query is closed first, without reading the
// rest of its rows.
TEST_F(ConsultaTest, PendingRowsAreLetGoBeforeTheConnectionCarriesAnythingElse) {
  Consulta linhas(conexao, Leitura::kSequencial), outra(conexao);
  // A hundred million rows cannot all have arrived by the time the first is read, so the dataset
  // is surely pending; reading them to the end would also make the test very slow.
  Abre(linhas, {"select seq from seq_1_to_100000000"});
  ASSERT_TRUE(linhas.Pendente());
  Abre(outra, {"select count(*) from empresa"});
  EXPECT_EQ(outra.ComoTexto(0), "3");
  EXPECT_FALSE(linhas.Aberta());
  EXPECT_EQ(ErroDe([&] { linhas.Proximo(); }), kDataSetFechado);

  // Closing it, and disconnecting under it, leave a connection that works.
  for (bool desconecta : {false, true}) {
    Abre(linhas, {"select seq from seq_1_to_100000000"});
    ASSERT_TRUE(linhas.Pendente());
    if (desconecta)
      conexao.Desconecta();
    else
      linhas.Fecha();
    EXPECT_FALSE(linhas.Aberta());
    Abre(outra, {"select 2"});
    EXPECT_EQ(outra.ComoTexto(0), "2");
  }
}

TEST_F(ConsultaTest, OpeningConnectsAndDisconnectingClosesQueries) {
  Consulta q(conexao);
  EXPECT_FALSE(conexao.Conectado());
  Abre(q, {"select 1"});
  EXPECT_TRUE(conexao.Conectado());
  conexao.Desconecta();
  // Disconnecting on purpose closes even a stored result. A connection lost by itself does not, as
  // the test with the stopped server shows.
  EXPECT_FALSE(q.Aberta());
  EXPECT_FALSE(conexao.Conectado());
  // Closing keeps the lines, so the same statement can be opened again without adding them anew.
  q.Abre();
  EXPECT_TRUE(q.Aberta());
}

TEST_F(ConsultaTest, ServerErrorsCarryTheServerText) {
  Consulta q(conexao);
  EXPECT_EQ(ErroDe([&] { Abre(q, {"select * from nao_existe"}); }),
            "Table 't_consulta.nao_existe' doesn't exist");
  EXPECT_FALSE(q.Aberta());
}

// Waits until the server has let go of connection id.
void EsperaFim(const std::string& id) {
  // Up to 500 tries with 10 ms between them, so about five seconds plus the queries' own time
  // before giving up.
  for (int i = 0; i < 500; ++i) {
    const auto linhas =
        teste::Consulta("select count(*) from information_schema.processlist where id = " + id);
    if (linhas.at(0).at(0) == "0") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // FAIL() returns from this helper only; the test that called it goes on, already marked as
  // failed.
  FAIL() << "connection " << id << " still there";
}

TEST_F(ConsultaTest, AnIdleConnectionClosedByTheServerIsMadeAgain) {
  Consulta q(conexao);
  Abre(q, {"select connection_id()"});
  const std::string id(q.ComoTexto(0));
  teste::Executa("KILL " + id);
  // KILL can return before the session has ended. Without the wait the next statement could meet a
  // session still closing instead of one already gone.
  EsperaFim(id);
  Abre(q, {"select connection_id()"});
  EXPECT_NE(q.ComoTexto(0), id);

  // A restart between two queries.
  teste::ParaServidor();
  teste::IniciaServidor();
  Abre(q, {"select 3"});
  EXPECT_EQ(q.ComoTexto(0), "3");
}

TEST_F(ConsultaTest, AConnectionKilledDuringTheStatementIsAnErrorNotARerun) {
  Consulta q(conexao);
  Abre(q, {"select connection_id()"});
  const std::string id(q.ComoTexto(0));
  teste::LogGeral log;
  // Abre() blocks until the statement ends, so the KILL has to come from a second thread, and only
  // once the server shows the statement running. id is captured by reference and stays valid
  // because the thread is joined in this scope.
  std::thread mata([&id] {
    teste::EsperaComando("select sleep(5)");
    teste::Executa("KILL " + id);
  });
  std::string erro = "(no error)", frase;
  try {
    Abre(q, {"select sleep(5)"});
  } catch (const ErroBanco& e) {
    erro = e.what();
    frase = e.Frase();
  }
  mata.join();
  EXPECT_EQ(erro, "Lost connection to server during query");
  // Below the library's text, the program's sentence: the server and when.
  EXPECT_EQ(frase, "A conexão com o servidor em 127.0.0.1, porta " +
                       std::to_string(teste::ServidorTeste().porta) + ", caiu durante a consulta.");
  EXPECT_FALSE(q.Aberta());
  int vezes = 0;
  // A statement sent again after the loss could take effect twice; a silent retry would make this
  // count 2.
  for (const std::string& c : log.Comandos()) vezes += c == "select sleep(5)";
  EXPECT_EQ(vezes, 1);
}

TEST_F(ConsultaTest, AStoppedServerFailsTheQueryUntilItIsBack) {
  Consulta empresas(conexao), q(conexao);
  Abre(empresas, {"select empresa_id from empresa order by empresa_id"});
  teste::ParaServidor();
  const std::string erro = ErroDe([&] { Abre(q, {"select 1"}); });
  // Started before the checks, since the second opening of q further down needs it.
  teste::IniciaServidor();
  EXPECT_TRUE(erro.starts_with("Can't connect to server on '127.0.0.1'")) << erro;
  EXPECT_FALSE(conexao.Conectado());
  EXPECT_TRUE(empresas.Aberta());  // rows already stored stay readable
  EXPECT_EQ(empresas.ComoTexto(0), "1");
  Abre(q, {"select 1"});  // connects again
  EXPECT_EQ(q.ComoTexto(0), "1");
}

// Two counters rather than a balance, so that an extra pair of calls is noticed as well as a
// missing Termina().
class ContaEspera final : public GanchoEspera {
 public:
  void Inicia() override { ++inicios; }
  void Termina() override { ++fins; }
  int inicios = 0, fins = 0;
};

TEST_F(ConsultaTest, TheWaitHookIsToldOnceAndAlsoOnFailure) {
  ContaEspera espera;
  conexao.DefineGanchoEspera(&espera);
  Consulta q(conexao);
  Abre(q, {"select 1"});  // connects inside the opening: one wait
  EXPECT_EQ(espera.inicios, 1);
  EXPECT_EQ(espera.fins, 1);
  // From 1 to 3: the helper's LimpaTexto() closes the open dataset, which is one wait, and the
  // opening is another. The second must reach Termina() although it leaves by an exception.
  EXPECT_THROW(Abre(q, {"select * from nao_existe"}), ErroBanco);
  EXPECT_EQ(espera.inicios, 3);  // closing, then the failed opening
  EXPECT_EQ(espera.fins, 3);
  // The connection outlives espera, which is a local; the pointer is taken back so that closing
  // the connection later cannot call a destroyed hook.
  conexao.DefineGanchoEspera(nullptr);
}

// Drives a step-wise operation to its end as an event loop would.
void Conduz(Passo passo, const std::function<Passo(int)>& continua) {
  // A first step that is already Feito() skips the loop and continua is never called. Otherwise
  // socket and events are taken anew from the latest step, and an exception from a step passes
  // straight to the caller.
  while (!passo.Feito()) {
    // prazoMs counts only when the step asks for kPrazo; otherwise -1 is passed, for a wait
    // without a time limit.
    const int prazo = passo.eventos & kPrazo ? static_cast<int>(passo.prazoMs) : -1;
    passo = continua(teste::EsperaSoquete(passo.soquete, passo.eventos, prazo));
  }
}

// In steps, from a closed connection: the same rows as the blocking calls
// give, the same errors, and the connection made on the way.
TEST_F(ConsultaTest, TheStepsReadWhatTheBlockingCallsRead) {
  Consulta q(conexao, Leitura::kSequencial);
  const auto abre = [&](const char* sql) {
    q.LimpaTexto();
    q.AdicionaLinha(sql);
    Conduz(q.IniciaAbre(), [&](int e) { return q.Continua(e); });
  };
  // Enough rows that some of them wait for the socket.
  abre("select seq, repeat('x', 100) as nome from seq_1_to_20000");
  EXPECT_TRUE(conexao.Conectado());
  EXPECT_FALSE(q.Vazia());
  EXPECT_FALSE(q.EmAndamento());
  std::uint64_t linhas = 0, soma = 0;
  while (!q.Fim()) {
    ++linhas;
    soma += static_cast<std::uint64_t>(q.ComoInteiro("seq"));
    Conduz(q.IniciaProximo(), [&](int e) { return q.Continua(e); });
  }
  // Count and sum together: one row lost and another read twice would leave the count right but
  // change the sum, expected to be 200010000.
  EXPECT_EQ(linhas, 20000u);
  EXPECT_EQ(soma, 20000u * 20001u / 2);
  EXPECT_FALSE(q.Pendente());

  abre("select seq from seq_1_to_5 where seq > 5");
  EXPECT_TRUE(q.Vazia());
  EXPECT_TRUE(q.Fim());
  EXPECT_EQ(ErroDe([&] { abre("select nada from empresa"); }), "Unknown column 'nada' in 'SELECT'");
  // A step that throws must leave no operation under way, because IniciaAbre() requires that
  // before it can be called again.
  EXPECT_FALSE(q.EmAndamento());

  // A stored result in steps, from a closed connection: every row is there
  // once it opens, and the dataset moves freely.
  conexao.Desconecta();
  Consulta guardada(conexao);
  const auto guarda = [&](const char* sql) {
    guardada.LimpaTexto();
    guardada.AdicionaLinha(sql);
    Conduz(guardada.IniciaAbre(), [&](int e) { return guardada.Continua(e); });
  };
  guarda("select seq, repeat('x', 100) as nome from seq_1_to_20000");
  EXPECT_TRUE(conexao.Conectado());
  EXPECT_FALSE(guardada.EmAndamento());
  // The whole count is known right after opening; on the sequential dataset above it would be just
  // the rows read so far.
  EXPECT_EQ(guardada.QuantidadeLinhas(), 20000u);
  EXPECT_EQ(guardada.ComoInteiro("seq"), 1);
  EXPECT_TRUE(guardada.Localiza(guardada.IndiceCampo("seq"), "12345"));
  // Rows count from 0 and seq from 1, so the value 12345 is at position 12344.
  EXPECT_EQ(guardada.Posicao(), 12344u);
  EXPECT_EQ(ErroDe([&] { guarda("select nada from empresa"); }),
            "Unknown column 'nada' in 'SELECT'");
  EXPECT_FALSE(guardada.Aberta());

  Conexao ninguem;
  Configura(ninguem);
  ninguem.DefineSenha("errada");
  Consulta r(ninguem, Leitura::kSequencial);
  r.AdicionaLinha("select 1");
  // Here the failure comes while connecting, before any statement is sent, and has the same text
  // as the blocking Conecta() gives for a wrong password.
  EXPECT_EQ(ErroDe([&] { Conduz(r.IniciaAbre(), [&](int e) { return r.Continua(e); }); }),
            "Access denied for user 'root'@'127.0.0.1' (using password: YES)");
  EXPECT_FALSE(ninguem.Conectado());
}

// A statement that waits for a lock is stopped by a second connection's
// KILL QUERY: its own connection gets the server's error, the server holds
// no statement any more, and the session goes on.
TEST_F(ConsultaTest, ACancelStopsTheStatementOnTheServer) {
  Consulta q(conexao, Leitura::kSequencial);
  q.AdicionaLinha("select count(*) from empresa");
  // With the connection already open, IniciaAbre() can send the statement by itself. From a closed
  // one it would stop at a connecting step, and the wait for the command below would see nothing,
  // as nobody calls Continua() meanwhile.
  conexao.Conecta();
  // A table lock lasts as long as the session that took it, so the sleep runs in the same session
  // to hold it for three seconds.
  std::thread trava([] { teste::Executa("LOCK TABLES empresa WRITE; SELECT SLEEP(3)", kBanco); });
  // The sleep comes after the LOCK in the same batch: once it is seen running, the lock is held
  // and the count is certain to wait.
  teste::EsperaComando("SELECT SLEEP(3)");
  Passo passo = q.IniciaAbre();
  teste::EsperaComando("select count(*) from empresa");
  EXPECT_FALSE(passo.Feito());
  EXPECT_TRUE(q.NoServidor());

  Cancelamento cancela(conexao, conexao.IdSessao());
  Conduz(cancela.Inicia(), [&](int e) { return cancela.Continua(e); });
  // Resumes from the step kept since IniciaAbre(); the cancel ran on another connection and only
  // this one receives the interrupted statement's error.
  const std::string erro = ErroDe([&] { Conduz(passo, [&](int e) { return q.Continua(e); }); });
  trava.join();
  EXPECT_EQ(erro, "Query execution was interrupted");
  EXPECT_FALSE(q.NoServidor());
  EXPECT_TRUE(conexao.Conectado());

  // A session that has ended is no error.
  Conexao outra;
  Configura(outra);
  outra.Conecta();
  // Read while still connected, so that the number belongs to a session that existed and has since
  // ended.
  const unsigned long sessao = outra.IdSessao();
  outra.Desconecta();
  Cancelamento tarde(conexao, sessao);
  EXPECT_NO_THROW(Conduz(tarde.Inicia(), [&](int e) { return tarde.Continua(e); }));
}

// A KILL the server refuses is an error, not a cancel: an account without
// the privilege to end another account's statement gets the server's
// refusal, and the statement runs on.
TEST_F(ConsultaTest, ACancelTheServerRefusesIsAnError) {
  teste::Executa("CREATE OR REPLACE USER 'ximbra_comum'@'127.0.0.1' IDENTIFIED BY 'comum'");
  Consulta q(conexao, Leitura::kSequencial);
  // Long enough to be still running after the refused KILL, which the look at the process list
  // depends on.
  q.AdicionaLinha("SELECT SLEEP(30)");
  conexao.Conecta();
  const unsigned long sessao = conexao.IdSessao();
  Passo passo = q.IniciaAbre();
  teste::EsperaComando("SELECT SLEEP(30)");

  Conexao comum;
  // Set up by hand instead of with Configura(): the account is given no rights, so naming kBanco
  // could make the login fail before any KILL is sent.
  comum.DefineHost(ServidorTeste().host);
  comum.DefineUsuario("ximbra_comum");
  comum.DefineSenha("comum");
  Cancelamento recusado(comum, sessao);
  unsigned codigo = 0;
  std::string erro = "(no error)";
  try {
    Conduz(recusado.Inicia(), [&](int e) { return recusado.Continua(e); });
  } catch (const ErroBanco& e) {
    codigo = e.Codigo();
    erro = e.what();
  }
  EXPECT_EQ(codigo, 1095u);
  EXPECT_EQ(erro, "You are not owner of thread " + std::to_string(sessao));
  // Asked from a separate session, since the one under test is busy. Both id and text must match,
  // so a session that is alive but idle would not count.
  EXPECT_EQ(teste::Consulta("SELECT COUNT(*) FROM information_schema.processlist WHERE id = " +
                            std::to_string(sessao) + " AND info = 'SELECT SLEEP(30)'")
                .at(0)
                .at(0),
            "1");

  // The statement's own account may end it.
  Cancelamento cancela(conexao, sessao);
  Conduz(cancela.Inicia(), [&](int e) { return cancela.Continua(e); });
  // The outcome is dropped on purpose: what matters is that the operation comes to an end, and the
  // next line checks that the server has let go of the statement.
  ErroDe([&] { Conduz(passo, [&](int e) { return q.Continua(e); }); });
  EXPECT_FALSE(q.NoServidor());
}

}  // namespace
}  // namespace ximbra::db
