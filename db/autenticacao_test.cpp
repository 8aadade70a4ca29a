// The connection against servers that misbehave: small servers of the test's
// own on 127.0.0.1 that speak just enough of the protocol to ask for the
// password the wrong way, or say nothing at all. Each records every byte the
// client sent, so that a test sees whether any of the password left.
// POSIX sockets: Linux-only (XIMBRA_PROGRAMAS_SO_LINUX).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "db/conexao.h"
#include "testing/suporte.h"
#include "util/erros.h"

namespace ximbra::db {
namespace {

constexpr const char* kSenha = "SenhaSecreta123";

// What the server does once a client is in.
enum class Comportamento {
  kMudo,             // never says a word
  kSaudacaoEMudo,    // greets, then never answers the login
  kPedeOutroMetodo,  // greets, then asks for the login again by `metodo`
};

// Protocol 10 packets: 3 bytes of length, a sequence number, the payload.
std::string Pacote(unsigned char sequencia, const std::string& corpo) {
  std::string pacote;
  pacote += static_cast<char>(corpo.size() & 0xff);
  pacote += static_cast<char>((corpo.size() >> 8) & 0xff);
  pacote += static_cast<char>((corpo.size() >> 16) & 0xff);
  pacote += static_cast<char>(sequencia);
  return pacote + corpo;
}

std::string Inteiro(unsigned long valor, int bytes) {
  std::string texto;
  for (int i = 0; i < bytes; ++i) texto += static_cast<char>((valor >> (8 * i)) & 0xff);
  return texto;
}

// A greeting that offers no TLS and names mysql_native_password.
std::string Saudacao() {
  constexpr unsigned long kCapacidades = 0x00000001     // long password
                                         | 0x00000008   // connect with db
                                         | 0x00000200   // protocol 4.1
                                         | 0x00008000   // secure connection
                                         | 0x00080000;  // plugin auth
  std::string corpo = "\x0a";
  corpo += std::string("8.0.0-falso") + '\0';
  corpo += Inteiro(7, 4);  // connection id
  corpo += "abcdefgh";     // scramble, first part
  corpo += '\0';           // filler
  corpo += Inteiro(kCapacidades & 0xffff, 2);
  corpo += '\x08';         // latin1
  corpo += Inteiro(2, 2);  // autocommit
  corpo += Inteiro(kCapacidades >> 16, 2);
  corpo += '\x15';  // scramble length, 21
  corpo += std::string(10, '\0');
  corpo += std::string("ijklmnopqrst") + '\0';  // scramble, second part
  corpo += std::string("mysql_native_password") + '\0';
  return Pacote(0, corpo);
}

// Listens on 127.0.0.1, a port of its own; takes one client and records
// what it sends until it goes away.
class ServidorFalso {
 public:
  ServidorFalso(Comportamento comportamento, std::string metodo = "")
      : comportamento_(comportamento), metodo_(std::move(metodo)) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<sockaddr*>(&endereco), tamanho) != 0 ||
        ::listen(escuta_, 1) != 0 ||
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
      throw std::runtime_error("fake server: " + std::string(std::strerror(errno)));
    }
    porta_ = ntohs(endereco.sin_port);
    atende_ = std::thread([this] { Atende(); });
  }
  ~ServidorFalso() {
    Recebido();
    ::close(escuta_);
  }

  unsigned Porta() const { return porta_; }
  // Everything the client sent; waits until it has gone.
  const std::string& Recebido() {
    if (atende_.joinable()) atende_.join();
    return recebido_;
  }

 private:
  void Atende() {
    const int cliente = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
    if (cliente < 0) return;
    if (comportamento_ != Comportamento::kMudo) Envia(cliente, Saudacao());
    if (comportamento_ == Comportamento::kPedeOutroMetodo) {
      // The client's login, then the request to log in again by metodo_.
      LePacote(cliente);
      Envia(cliente, Pacote(2, "\xfe" + metodo_ + '\0' + "uvwxyzABCDEFGHIJKLMN" + '\0'));
    }
    for (char bloco[4096];;) {
      const ssize_t n = ::read(cliente, bloco, sizeof bloco);
      if (n <= 0) break;
      recebido_.append(bloco, static_cast<std::size_t>(n));
    }
    ::close(cliente);
  }
  void LePacote(int cliente) {
    auto completo = [this] {
      if (recebido_.size() < 4) return false;
      const std::size_t tamanho = static_cast<unsigned char>(recebido_[0]) |
                                  static_cast<std::size_t>(static_cast<unsigned char>(recebido_[1]))
                                      << 8;
      return recebido_.size() >= 4 + tamanho;
    };
    while (!completo()) {
      char bloco[4096];
      const ssize_t n = ::read(cliente, bloco, sizeof bloco);
      if (n <= 0) return;
      recebido_.append(bloco, static_cast<std::size_t>(n));
    }
  }
  static void Envia(int cliente, const std::string& dados) {
    (void)!::write(cliente, dados.data(), dados.size());
  }

  Comportamento comportamento_;
  std::string metodo_;
  int escuta_ = -1;
  unsigned porta_ = 0;
  std::string recebido_;
  std::thread atende_;
};

// The connection's values for the fake server, with the test's password.
void ApontaPara(Conexao& conexao, const ServidorFalso& servidor) {
  conexao.DefineHost("127.0.0.1");
  conexao.DefinePorta(servidor.Porta());
  conexao.DefineSenha(kSenha);
}

std::string ErroAoConectar(Conexao& conexao) {
  try {
    conexao.Conecta();
  } catch (const Erro& erro) {
    return erro.what();
  }
  return "(connected)";
}

// The same through the steps that never wait (the window's way), driven as
// an event loop would; prazoMs: the longest timeout a step asked for.
std::string ErroAoConectarEmPassos(Conexao& conexao, unsigned* prazoMs = nullptr) {
  try {
    Passo passo = conexao.IniciaConecta();
    while (!passo.Feito()) {
      const bool comPrazo = passo.eventos & kPrazo;
      if (comPrazo && prazoMs) *prazoMs = std::max(*prazoMs, passo.prazoMs);
      passo = conexao.ContinuaConecta(teste::EsperaSoquete(
          passo.soquete, passo.eventos, comPrazo ? static_cast<int>(passo.prazoMs) : -1));
    }
  } catch (const Erro& erro) {
    return erro.what();
  }
  return "(connected)";
}

// A server (or whatever answers at its address) that offers no TLS and asks
// for the password by a method that would show it: the password never
// leaves, whatever TLS setting, and the error says why in the program's
// words.
TEST(ConexaoTest, AMethodThatWouldShowThePasswordIsRefusedBeforeItLeaves) {
  teste::PastaTemporaria pasta;
  // Any file will do: the server has no TLS, so the library never reads it.
  const std::string ca = pasta.Caminho("ca.pem");
  teste::EscreveArquivo(ca, "x");
  const std::string semTls = "TLS/SSL error: SSL is required, but the server does not support it";
  const struct Caso {
    const char* metodo;
    bool tls;
    std::string ca;
    std::string erro;
  } casos[] = {
      {"mysql_clear_password", false, "", kMetodoRecusado},
      {"mysql_clear_password", true, "", kMetodoRecusado},
      {"caching_sha2_password", false, "", kMetodoRecusado},
      {"sha256_password", false, "", kMetodoRecusado},
      {"dialog", false, "", kMetodoRecusado},
      // With a CA file the clear method would be allowed, inside a verified
      // session only: a server without TLS is refused before the login.
      {"mysql_clear_password", true, ca, semTls},
  };
  for (const Caso& caso : casos) {
    const std::string nome =
        std::string(caso.metodo) + (caso.tls ? ", tls" : "") + (caso.ca.empty() ? "" : ", tls_ca");
    for (const bool emPassos : {false, true}) {
      ServidorFalso servidor(Comportamento::kPedeOutroMetodo, caso.metodo);
      Conexao conexao;
      ApontaPara(conexao, servidor);
      conexao.DefineTls(caso.tls);
      conexao.DefineTlsCa(caso.ca);
      conexao.DefinePrazo(5);
      EXPECT_EQ(emPassos ? ErroAoConectarEmPassos(conexao) : ErroAoConectar(conexao), caso.erro)
          << nome << (emPassos ? ", in steps" : "");
      EXPECT_FALSE(conexao.Conectado()) << nome;
      const std::string& recebido = servidor.Recebido();
      EXPECT_EQ(recebido.find(kSenha), std::string::npos) << nome;
      // Not even a piece of it in clear.
      EXPECT_EQ(recebido.find(std::string(kSenha).substr(0, 5)), std::string::npos) << nome;
    }
  }
}

// A server that accepts the connection and says nothing, or greets and never
// answers the login, is given up after the connection's limit, with the
// library's text; the limit here is one second, set on the connection.
TEST(ConexaoTest, AServerThatNeverAnswersIsGivenUpAfterTheLimit) {
  const struct Caso {
    const char* nome;
    Comportamento comportamento;
    std::string erro;
  } casos[] = {
      {"no greeting", Comportamento::kMudo,
       "Lost connection to server at 'handshake: reading initial communication packet', system "
       "error: 110"},
      {"no answer to the login", Comportamento::kSaudacaoEMudo,
       "Lost connection to server at 'reading authorization packet', system error: 110"},
  };
  for (const Caso& caso : casos) {
    ServidorFalso servidor(caso.comportamento);
    Conexao conexao;
    ApontaPara(conexao, servidor);
    conexao.DefinePrazo(1);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(ErroAoConectar(conexao), caso.erro) << caso.nome;
    // For the record only: how long it took.
    std::cout << caso.nome << ": "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - inicio)
                     .count()
              << " ms\n";
    EXPECT_EQ(servidor.Recebido().find(kSenha), std::string::npos) << caso.nome;
  }
  // Below the library's text, the program's sentence says so, whichever way
  // the connection was driven.
  for (const Caso& caso : casos) {
    for (const bool emPassos : {false, true}) {
      ServidorFalso servidor(caso.comportamento);
      Conexao conexao;
      ApontaPara(conexao, servidor);
      conexao.DefinePrazo(1);
      std::string frase = "(no database error)";
      try {
        if (!emPassos) conexao.Conecta();
        for (Passo passo = emPassos ? conexao.IniciaConecta() : Passo::Pronto(); !passo.Feito();) {
          const bool comPrazo = passo.eventos & kPrazo;
          passo = conexao.ContinuaConecta(teste::EsperaSoquete(
              passo.soquete, passo.eventos, comPrazo ? static_cast<int>(passo.prazoMs) : -1));
        }
      } catch (const ErroBanco& erro) {
        frase = erro.Frase();
      }
      EXPECT_EQ(frase, "O servidor em 127.0.0.1, porta " + std::to_string(servidor.Porta()) +
                           ", não respondeu em 1 segundo: veja se o endereço está certo e se a "
                           "rede chega até ele.")
          << caso.nome << (emPassos ? ", in steps" : "");
    }
  }
  // In steps, the library asks its caller to wait for the limit.
  for (const Caso& caso : casos) {
    ServidorFalso servidor(caso.comportamento);
    Conexao conexao;
    ApontaPara(conexao, servidor);
    conexao.DefinePrazo(1);
    unsigned prazoMs = 0;
    EXPECT_EQ(ErroAoConectarEmPassos(conexao, &prazoMs), caso.erro) << caso.nome << ", in steps";
    EXPECT_GT(prazoMs, 0u) << caso.nome;
    EXPECT_LE(prazoMs, 1000u) << caso.nome;
  }
}

}  // namespace
}  // namespace ximbra::db
