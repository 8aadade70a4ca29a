// Encrypted connections: against the TLS test server (clear TCP sessions
// refused, a certificate for 127.0.0.1 only) and against the first test
// server, which has no TLS. Whether a session is encrypted is asked of the
// server, on the connection itself.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "db/cancelamento.h"
#include "db/conexao.h"
#include "db/consulta.h"
#include "testing/suporte.h"
#include "util/erros.h"

namespace ximbra::db {
namespace {

using teste::ServidorTeste;
using teste::ServidorTls;

// The server's own view of the session: its Ssl_cipher status, empty for a
// session in clear.
std::string CifraDaSessao(Conexao& conexao) {
  Consulta consulta(conexao);
  consulta.AdicionaLinha("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
  consulta.Abre();
  return std::string(consulta.ComoTexto(1));
}

std::string IdDaSessao(Conexao& conexao) {
  Consulta consulta(conexao);
  consulta.AdicionaLinha("SELECT CONNECTION_ID()");
  consulta.Abre();
  return std::string(consulta.ComoTexto(0));
}

TEST(ConexaoTest, WhatEachSettingGivesOnEachServer) {
  const std::string pasta = ServidorTls().tls;
  struct Caso {
    const char* nome;
    const teste::Servidor& servidor;
    std::string host;
    bool tls;
    std::string ca;
    std::optional<std::string> erro;  // none: connects encrypted
  } casos[] = {
      {"nothing asked, the server requires TLS", ServidorTls(), "127.0.0.1", false, "",
       "Access denied for user 'root'@'127.0.0.1' (using password: YES)"},
      {"tls", ServidorTls(), "127.0.0.1", true, "", std::nullopt},
      {"tls checks no name", ServidorTls(), "127.0.0.2", true, "", std::nullopt},
      {"the server's authority", ServidorTls(), "127.0.0.1", false, pasta + "ca.pem", std::nullopt},
      {"another authority", ServidorTls(), "127.0.0.1", true, pasta + "outra-ca.pem",
       "TLS/SSL error: self-signed certificate in certificate chain"},
      {"a certificate for another name", ServidorTls(), "127.0.0.2", true, pasta + "ca.pem",
       "TLS/SSL error: Validation of SSL server certificate failed"},
      {"a missing authorities file", ServidorTls(), "127.0.0.1", true, pasta + "nao-existe.pem",
       "O arquivo de autoridades " + pasta +
           "nao-existe.pem (tls_ca) não pôde ser aberto: I/O "
           "error 2"},
      {"tls, a server without TLS", ServidorTeste(), "127.0.0.1", true, "", kSemTls},
      {"an authority, a server without TLS", ServidorTeste(), "127.0.0.1", true, pasta + "ca.pem",
       "TLS/SSL error: SSL is required, but the server does not support it"},
  };
  for (const Caso& caso : casos) {
    Conexao conexao;
    conexao.DefineHost(caso.host);
    conexao.DefinePorta(caso.servidor.porta);
    conexao.DefineSenha(caso.servidor.senha);
    conexao.DefineTls(caso.tls);
    conexao.DefineTlsCa(caso.ca);
    try {
      conexao.Conecta();
    } catch (const Erro& erro) {
      EXPECT_EQ(std::optional<std::string>(erro.what()), caso.erro) << caso.nome;
      EXPECT_FALSE(conexao.Conectado()) << caso.nome;
      continue;
    }
    EXPECT_EQ(caso.erro, std::nullopt) << caso.nome << ": connected";
    EXPECT_NE(CifraDaSessao(conexao), "") << caso.nome;
  }
}

// A connection the server closed while idle is made again with the same TLS
// settings: the server refuses a clear one, and the new session is encrypted.
TEST(ConexaoTest, ReconnectingKeepsTheEncryption) {
  Conexao conexao;
  conexao.DefineHost(ServidorTls().host);
  conexao.DefinePorta(ServidorTls().porta);
  conexao.DefineSenha(ServidorTls().senha);
  conexao.DefineTlsCa(ServidorTls().tls + "ca.pem");
  conexao.Conecta();
  const std::string primeira = IdDaSessao(conexao);
  teste::Executa(ServidorTls(), "KILL " + primeira);
  const std::string ainda =
      "SELECT COUNT(*) FROM information_schema.processlist WHERE id = " + primeira;
  for (int i = 0; i < 500 && teste::Consulta(ServidorTls(), ainda).at(0).at(0) != "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string segunda = IdDaSessao(conexao);
  EXPECT_NE(segunda, primeira);
  EXPECT_NE(CifraDaSessao(conexao), "");
}

// The cancel's own short connection takes the CA file with the rest of the
// connection's values: it verifies the server as that connection did, and
// so fails once the file holds an authority that signed nothing of the
// server's.
TEST(ConexaoTest, TheCancelVerifiesTheServerAsTheConnectionDid) {
  teste::PastaTemporaria pasta;
  const std::string ca = pasta.Caminho("ca.pem");
  teste::EscreveArquivo(ca, teste::LeArquivo(ServidorTls().tls + "ca.pem"));
  Conexao conexao;
  conexao.DefineHost(ServidorTls().host);
  conexao.DefinePorta(ServidorTls().porta);
  conexao.DefineSenha(ServidorTls().senha);
  conexao.DefineTls(true);
  conexao.DefineTlsCa(ca);
  conexao.Conecta();
  const auto cancela = [&]() -> std::string {
    Cancelamento cancelamento(conexao, conexao.IdSessao());
    try {
      for (Passo passo = cancelamento.Inicia(); !passo.Feito();) {
        const int prazo = passo.eventos & kPrazo ? static_cast<int>(passo.prazoMs) : -1;
        passo = cancelamento.Continua(teste::EsperaSoquete(passo.soquete, passo.eventos, prazo));
      }
    } catch (const Erro& erro) {
      return erro.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(cancela(), "(no error)");
  teste::EscreveArquivo(ca, teste::LeArquivo(ServidorTls().tls + "outra-ca.pem"));
  EXPECT_EQ(cancela(), "TLS/SSL error: self-signed certificate in certificate chain");
}

}  // namespace
}  // namespace ximbra::db
