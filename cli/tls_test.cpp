// ximbra-cli over encrypted connections: against the TLS test server, which
// refuses clear TCP sessions, and the first test server, which has no TLS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/roda_teste.h"
#include "db/conexao.h"
#include "settings/configuracao.h"
#include "testing/suporte.h"
#include "util/cifra.h"

namespace ximbra::cli {
namespace {

using teste::Roda;
using teste::Saida;
using teste::Servidor;
using teste::ServidorTeste;
using teste::ServidorTls;

// The name is the same on both servers, so the settings files differ only in host, password and
// the TLS lines.
constexpr const char* kBanco = "t_cli_tls";
// One row, on the day Gerar asks for and the same on both servers, so that a report made over TLS
// can be compared byte for byte with the clear one.
constexpr const char* kDados =
    "INSERT INTO empresa VALUES (1, 'Alfa');"
    "INSERT INTO clientes VALUES (1, '12345', 1);"
    "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, apagado, quantidade)"
    " VALUES (1, '2005-07-15 08:00:00', '123456', 1234.5, 0, 'N', 1);";

// TLS handshakes the server has completed so far.
int Apertos() {
  // Row 0, column 1 is the value; column 0 is the variable's name. The count covers the whole
  // server, so a TLS session opened by anything else between two readings would spoil their
  // difference.
  return std::stoi(teste::Consulta(ServidorTls(), "SHOW GLOBAL STATUS LIKE 'Ssl_finished_accepts'")
                       .at(0)
                       .at(1)
                       .value());
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::CriaBanco(ServidorTeste(), kBanco, kDados);
    teste::CriaBanco(ServidorTls(), kBanco, kDados);
  }

  // A settings file for servidor, with the lines in extra.
  std::string Config(const Servidor& servidor, const std::string& extra,
                     const std::string& host = "127.0.0.1") {
    // Each call gets a name of its own. WhatEachSettingGives builds all its configurations before
    // its first case runs, so with one fixed name every case would read the last file written.
    // There conexao1.ini serves the clear run, and conexao2.ini to conexao11.ini the ten cases.
    const std::string caminho = pasta.Caminho("conexao" + std::to_string(++configs_) + ".ini");
    // The port is not written here; Gerar passes it as an option. The text in extra lands inside
    // [ip], after senha, so it must be whole lines of that section.
    teste::EscreveArquivo(caminho, "[ip]\nlocal=" + host + "\ndatabase=" + kBanco + "\nsenha=" +
                                       CifraTexto("E", servidor.senha, config::ChaveImplantacao()) +
                                       "\n" + extra);
    return caminho;
  }

  // The port comes from servidor and the password from config, so both must be made for the same
  // server.
  std::vector<std::string> Gerar(const std::string& config, const Servidor& servidor,
                                 std::vector<std::string> mais = {}) {
    std::vector<std::string> args{"gerar",
                                  "--empresa",
                                  "1",
                                  "--inicio",
                                  "2005-07-15",
                                  "--fim",
                                  "2005-07-15",
                                  "--arquivo",
                                  arquivo,
                                  "--config",
                                  config,
                                  "--porta",
                                  std::to_string(servidor.porta)};
    // These go last, right after the port's value; AnUnknownTlsValueStopsBeforeConnecting counts
    // back from the end to find it.
    args.insert(args.end(), mais.begin(), mais.end());
    return args;
  }

  // Must stay declared before arquivo, whose initializer uses it: members are initialized in the
  // order of their declaration.
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho("saida.txt");
  int configs_ = 0;
};

TEST_F(CliTest, WhatEachSettingGives) {
  const Saida clara = Roda(XIMBRA_CLI, Gerar(Config(ServidorTeste(), ""), ServidorTeste()));
  ASSERT_EQ(clara.status, 0) << clara.err;
  // Read now, because each case below removes this file before its own run.
  const std::string esperado = teste::LeArquivo(arquivo);
  const std::string gerado = clara.out;

  // The file names are joined to the prefix with no separator between them, so the prefix has to
  // end with one.
  const std::string ca = ServidorTls().tls + "ca.pem";
  const std::string outraCa = ServidorTls().tls + "outra-ca.pem";
  const std::string semTls = "ximbra-cli: " + std::string(db::kSemTls) + ".\n";
  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    std::string err;  // empty: the same file and output as on the clear connection
  } casos[] = {
      {"no tls key", Gerar(Config(ServidorTls(), ""), ServidorTls()),
       "ximbra-cli: Access denied for user 'root'@'127.0.0.1' (using password: YES)\nO servidor "
       "em 127.0.0.1, porta " +
           std::to_string(ServidorTls().porta) +
           ", recusou o login do usuário root com senha: veja se o usuário e a senha estão certos "
           "e se o servidor exige TLS.\n"},
      {"tls=1", Gerar(Config(ServidorTls(), "tls=1\n"), ServidorTls()), ""},
      {"tls_ca, the server's authority",
       Gerar(Config(ServidorTls(), "tls_ca=" + ca + "\n"), ServidorTls()), ""},
      {"tls_ca, another authority",
       Gerar(Config(ServidorTls(), "tls_ca=" + outraCa + "\n"), ServidorTls()),
       "ximbra-cli: TLS/SSL error: self-signed certificate in certificate chain.\n"},
      {"tls_ca, a certificate for another name",
       Gerar(Config(ServidorTls(), "tls_ca=" + ca + "\n", "127.0.0.2"), ServidorTls()),
       "ximbra-cli: TLS/SSL error: Validation of SSL server certificate failed.\n"},
      {"tls=1, a server without TLS", Gerar(Config(ServidorTeste(), "tls=1\n"), ServidorTeste()),
       semTls},
      {"--tls", Gerar(Config(ServidorTls(), "tls=0\n"), ServidorTls(), {"--tls"}), ""},
      {"--tls, a server without TLS",
       Gerar(Config(ServidorTeste(), ""), ServidorTeste(), {"--tls"}), semTls},
      {"--tls-ca over tls_ca",
       Gerar(Config(ServidorTls(), "tls_ca=" + outraCa + "\n"), ServidorTls(), {"--tls-ca", ca}),
       ""},
      {"--tls-ca, another authority",
       Gerar(Config(ServidorTls(), ""), ServidorTls(), {"--tls-ca", outraCa}),
       "ximbra-cli: TLS/SSL error: self-signed certificate in certificate chain.\n"},
  };
  for (const Caso& caso : casos) {
    // Without this, the file of an earlier case could pass for this one's report, or make a
    // refused run look as if it had written something.
    std::filesystem::remove(arquivo);
    // Taken right before the run, so that the difference is the run's own handshake: 7 before must
    // become 8 after.
    const int antes = Apertos();
    const Saida s = Roda(XIMBRA_CLI, caso.args);
    if (caso.err.empty()) {
      EXPECT_EQ(s.status, 0) << caso.nome << ": " << s.err;
      EXPECT_EQ(s.out, gerado) << caso.nome;
      EXPECT_EQ(teste::LeArquivo(arquivo), esperado) << caso.nome;
      // The server counts the generate's session as a TLS one.
      EXPECT_EQ(Apertos(), antes + 1) << caso.nome;
    } else {
      EXPECT_EQ(s.status, 2) << caso.nome;
      EXPECT_EQ(s.out, "") << caso.nome;
      EXPECT_EQ(s.err, caso.err) << caso.nome;
      // A refused connection must not leave even an empty file at the target.
      EXPECT_FALSE(std::filesystem::exists(arquivo)) << caso.nome;
    }
  }
}

// A tls value that means neither is refused before any connection: nothing
// listens on the port given, yet the error is about the value.
TEST_F(CliTest, AnUnknownTlsValueStopsBeforeConnecting) {
  const std::string config = Config(ServidorTls(), "tls=banana\n");
  // The --tls option does not rescue the file's bad value: it is still checked and refused.
  std::vector<std::string> args = Gerar(config, ServidorTls(), {"--tls"});
  // Gerar gives 13 arguments and --tls makes 14, so size minus 2 is index 12, the value after
  // --porta.
  args[args.size() - 2] = "3307";
  const Saida s = Roda(XIMBRA_CLI, args);
  EXPECT_EQ(s.status, 2);
  // The whole text is compared, so a connection error in its place, or added to it, would fail
  // here.
  EXPECT_EQ(s.err, "ximbra-cli: A chave tls de " + config + " vale 'banana'; use 0 ou 1.\n");
  EXPECT_FALSE(std::filesystem::exists(arquivo));
}

}  // namespace
}  // namespace ximbra::cli
