// Runs a program of the build as a separate process, for the command-line
// tests: its exit status and everything it wrote (testing/suporte.h, Roda);
// and a report that keeps the server working, for the tests of what an
// interruption leaves there.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "settings/configuracao.h"
#include "testing/suporte.h"
#include "util/cifra.h"

namespace ximbra::cli {

// Database `nome` where the report of company 1 on 2005-07-15 keeps the
// server working for half a minute: receber is a view over 300 rows whose
// amount sleeps a tenth of a second a row. Made in well under a second.
inline void CriaBancoLento(const std::string& nome) {
  teste::CriaBanco(
      nome,
      "INSERT INTO empresa VALUES (1, 'Alfa');"
      "INSERT INTO clientes VALUES (1, '12345', 1);"
      "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, apagado, "
      "quantidade) SELECT 1, TIMESTAMP('2005-07-15') + INTERVAL seq SECOND, "
      "LPAD(seq, 6, '0'), 1.5, 0, 'N', 1 FROM seq_1_to_300;"
      "RENAME TABLE receber TO receber_linhas;"
      "CREATE VIEW receber AS SELECT receber_id, clientes_id, datahora, numlanc, "
      "valortotal + SLEEP(0.1) AS valortotal, amort, apagado, quantidade "
      "FROM receber_linhas");
}

// The connection settings of `banco` on the test server, written to `caminho`.
inline void EscreveConexao(const std::string& caminho, const std::string& banco) {
  teste::EscreveArquivo(
      caminho, "[ip]\nlocal=127.0.0.1\ndatabase=" + banco + "\nsenha=" +
                   CifraTexto("E", teste::ServidorTeste().senha, config::ChaveImplantacao()) +
                   "\n");
}

// Which statements count: any, or only the report's (not the company list
// that comes before it).
enum class Statements { kTodos, kRelatorio };

// The ids of the sessions that run a statement in `banco` (the process list;
// this one's own connection has no database).
inline std::vector<std::string> StatementsEm(const std::string& banco,
                                             Statements quais = Statements::kTodos) {
  std::vector<std::string> ids;
  const std::string soRelatorio =
      quais == Statements::kRelatorio ? " AND INFO LIKE '%from receber%'" : "";
  for (const teste::Linha& linha :
       teste::Consulta("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + banco +
                       "' AND COMMAND = 'Query'" + soRelatorio)) {
    ids.push_back(linha.at(0).value_or(""));
  }
  return ids;
}

// Waits until the process list shows `quantos` statements in `banco`, at
// most `limite`; whether it did.
inline bool EsperaStatements(const std::string& banco, std::size_t quantos,
                             std::chrono::milliseconds limite,
                             Statements quais = Statements::kTodos) {
  const auto fim = std::chrono::steady_clock::now() + limite;
  for (;;) {
    if (StatementsEm(banco, quais).size() == quantos) return true;
    if (std::chrono::steady_clock::now() > fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Stops what still runs in `banco`, so that a failed test leaves no work on
// the server for the next.
inline void ParaStatements(const std::string& banco) {
  for (const std::string& id : StatementsEm(banco)) {
    try {
      teste::Executa("KILL QUERY " + id);
    } catch (const std::exception&) {
      // It ended in between.
    }
  }
}

}  // namespace ximbra::cli
