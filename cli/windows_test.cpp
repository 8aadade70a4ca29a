// ximbra-cli.exe under Wine: what Ctrl-C on its console (testing/consola_windows.cpp)
// does to a generation, and the password cifrar reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/roda_teste.h"
#include "settings/configuracao.h"
#include "testing/suporte.h"
#include "util/cifra.h"

namespace ximbra::cli {
namespace {

using teste::Roda;
using teste::Saida;

constexpr const char* kBanco = "t_cli_consola";

// The Windows name of a path of the build (Wine's drive Z: is the root).
std::string NoWindows(const std::string& caminho) {
  std::string nome = caminho.starts_with('/') ? "Z:" + caminho : caminho;
  for (char& c : nome) {
    if (c == '/') c = '\\';
  }
  return nome;
}

// Runs ximbra-cli with args on a console, after consola_teste's options.
Saida NoConsole(std::vector<std::string> opcoes, const std::vector<std::string>& args) {
  opcoes.push_back(NoWindows(XIMBRA_CLI));
  opcoes.insert(opcoes.end(), args.begin(), args.end());
  return Roda(XIMBRA_CONSOLA, opcoes);
}

class CliTest : public ::testing::Test {
 protected:
  teste::PastaTemporaria pasta;
};

TEST_F(CliTest, CtrlCEndsAGenerationAsWindowsEndsAProgramAndLeavesTheTarget) {
  // Enough rows that a run is caught while it writes.
  teste::CriaBanco(kBanco,
                   "INSERT INTO empresa VALUES (1, 'Alfa');"
                   "INSERT INTO clientes VALUES (1, '12345', 1);"
                   "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, "
                   "apagado, quantidade) SELECT 1, TIMESTAMP('2005-07-15') + INTERVAL (seq % "
                   "86400) SECOND, LPAD(seq, 6, '0'), 1.5, 0, 'N', 1 FROM seq_1_to_300000");
  const std::string config = pasta.Caminho("conexao.ini");
  teste::EscreveArquivo(
      config, "[ip]\nlocal=127.0.0.1\ndatabase=" + std::string(kBanco) + "\nsenha=" +
                  CifraTexto("E", teste::ServidorTeste().senha, config::ChaveImplantacao()) + "\n");
  const std::string arquivo = pasta.Caminho("saida.txt");
  const std::string temporario = pasta.Caminho(".saida.txt.gerando");
  const std::vector<std::string> gerar = {"gerar",      "--empresa", "1",          "--inicio",
                                          "2005-07-15", "--fim",     "2005-07-15", "--arquivo",
                                          arquivo,      "--config",  config};
  for (const char* evento : {"c", "break"}) {
    SCOPED_TRACE(evento);
    bool pego = false;
    for (int tentativa = 0; tentativa < 5 && !pego; ++tentativa) {
      teste::EscreveArquivo(arquivo, "anterior");
      // The event goes once the temporary file is there: the run is writing.
      const Saida s = NoConsole({"--evento", evento, "--quando", temporario}, gerar);
      if (s.status == 125) continue;  // it ended before: try again
      if (s.status == 124 && std::string(evento) == "break") {
        // Wine 8 sends no Ctrl-Break (GenerateConsoleCtrlEvent answers
        // "not implemented"); Windows does, and the same handler takes it.
        std::cout << "Ctrl-Break cannot be sent here: " << s.err;
        pego = true;
        break;
      }
      pego = true;
      EXPECT_EQ(static_cast<DWORD>(s.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << s.err;
      EXPECT_EQ(s.err, "ximbra-cli: A geração do arquivo " + arquivo +
                           " foi interrompida; o arquivo ficou como estava.\n");
      EXPECT_EQ(teste::LeArquivo(arquivo), "anterior");
      EXPECT_FALSE(std::filesystem::exists(temporario));
    }
    EXPECT_TRUE(pego) << "no run was caught while it wrote";
  }
}

// Ctrl+C on the console while the server works on the report statement
// (half a minute of it): a second connection stops it before the program
// ends, so that the process list no longer shows it within a few seconds.
// The exit code and the message are those of an interrupted generation.
TEST_F(CliTest, CtrlCStopsTheStatementOnTheServer) {
  constexpr const char* kLento = "t_cli_consola_lento";
  CriaBancoLento(kLento);
  const std::string config = pasta.Caminho("lento.ini");
  EscreveConexao(config, kLento);
  const std::string arquivo = pasta.Caminho("saida.txt");
  teste::EscreveArquivo(arquivo, "anterior");
  // Made by the test once the server works on the statement: the event goes.
  const std::string agora = pasta.Caminho("agora");
  Saida s;
  std::thread cli([&] {
    s = NoConsole({"--evento", "c", "--quando", agora},
                  {"gerar", "--empresa", "1", "--inicio", "2005-07-15", "--fim", "2005-07-15",
                   "--arquivo", arquivo, "--config", config});
  });
  const bool trabalhando =
      EsperaStatements(kLento, 1, std::chrono::seconds(30), Statements::kRelatorio);
  teste::EscreveArquivo(agora, "");
  cli.join();
  ASSERT_TRUE(trabalhando) << s.err;
  EXPECT_EQ(static_cast<DWORD>(s.status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << s.err;
  EXPECT_EQ(s.err, "ximbra-cli: A geração do arquivo " + arquivo +
                       " foi interrompida; o arquivo ficou como estava.\n");
  EXPECT_TRUE(EsperaStatements(kLento, 0, std::chrono::seconds(3)))
      << "the statement still runs on the server";
  ParaStatements(kLento);
  EXPECT_EQ(teste::LeArquivo(arquivo), "anterior");
}

// A byte-order mark before piped text says UTF-8: it is no part of the
// password, and the rest is turned into the ANSI code page (1252 here), the
// bytes the window and the server use; without it the bytes are the code
// page's already. (A console's characters take the same conversion, read with
// ReadConsoleW; Wine 8 gives a program started without a terminal no console
// handles that read, so that path is not run here.)
TEST_F(CliTest, CifrarTakesThePasswordInTheAnsiCodePage) {
  const auto decifra = [](const std::string& entrada) {
    const Saida s = Roda(XIMBRA_CLI, {"cifrar"}, {}, entrada);
    if (s.status != 0 || !s.out.ends_with('\n')) {
      return "(status " + std::to_string(s.status) + ") " + s.err;
    }
    return CifraTexto("D", s.out.substr(0, s.out.size() - 1), config::ChaveImplantacao());
  };
  EXPECT_EQ(decifra("\xEF\xBB\xBF"
                    "Ação€\r\n"),
            "A\xe7\xe3o\x80");
  EXPECT_EQ(decifra("A\xe7\xe3o\x80\r\n"), "A\xe7\xe3o\x80");
  // A character the code page lacks would be enciphered as "?".
  EXPECT_EQ(decifra("\xEF\xBB\xBF"
                    "Ωmega\n"),
            "(status 2) ximbra-cli: A entrada tem um caractere que a página de código 1252 do "
            "Windows não "
            "tem.\n");
}

}  // namespace
}  // namespace ximbra::cli
