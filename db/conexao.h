// The one connection to the MySQL server (Connector/C behind it).
//
// Values are set first, then Conecta() makes one client connection with them:
// user (default "root"), port (default 3306), no socket name, the database
// selected at connect time, latin1 as the connection's character set so that
// single-byte texts arrive byte for byte, and TLS only when asked for. Nothing
// else is sent when connecting. The login goes only by methods that never
// show the password (kMetodoRecusado says which), and each wait while
// connecting is limited (kPrazoConexao).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/passo.h"

struct st_mysql;

namespace ximbra::db {

class Cancelamento;
class Consulta;

// The error of a connection that came up in clear although TLS was asked for.
inline constexpr const char* kSemTls =
    "A conexão com o servidor não está cifrada, mas foi pedida com TLS";

// The error of a login that the server wanted by a method that is not
// allowed on this connection: the password was not sent. Only methods that
// never show the password to the other end are allowed (mysql_native_password,
// client_ed25519); those that send it readable to whoever answers, in clear or
// under a key the server itself names (mysql_clear_password,
// caching_sha2_password, sha256_password), only on a connection whose server
// was verified with a CA file.
inline constexpr const char* kMetodoRecusado =
    "O servidor pediu a senha por um método de autenticação não permitido nesta conexão; a "
    "senha não foi enviada. Sem tls_ca, só mysql_native_password e client_ed25519 são "
    "permitidos; com tls_ca, também caching_sha2_password, sha256_password e "
    "mysql_clear_password";

// How long connecting may wait for the server, in seconds, unless set
// otherwise (DefinePrazo): the TCP connection, the server's greeting, the
// TLS handshake and each answer of the login. A statement is not limited.
inline constexpr unsigned kPrazoConexao = 30;

// Where a failure of a connection came, for the sentence that says what
// happened (Conexao::FraseDoErro).
enum class Momento {
  kConectando,  // connecting and logging in
  kConsulta,    // a statement, or its rows
  kRelatorio,   // the report's statement, or its rows, while a file was made
};

// The client library's and the server's codes of a connection that is gone:
// the server went away or was stopped, the connection was lost or killed.
bool ConexaoCaiu(unsigned codigo);

// Told when the database starts and stops working (connecting, disconnecting,
// opening or closing a query), so that the window can show its wait cursor.
// Termina() is called also when the work fails. Calls do not nest: an
// operation inside another reports nothing of its own.
class GanchoEspera {
 public:
  virtual ~GanchoEspera() = default;
  virtual void Inicia() = 0;
  virtual void Termina() = 0;
};

class Conexao final {
 public:
  Conexao();
  // Disconnects; the queries made on it stay usable as closed datasets.
  ~Conexao();
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;

  // Each value is cut to its first 255 characters.
  void DefineBanco(std::string_view banco);
  void DefineHost(std::string_view host);
  void DefineSenha(std::string_view senha);
  void DefineUsuario(std::string_view usuario);
  void DefinePorta(unsigned porta);
  // Asks for an encrypted connection: Conecta() then fails when the session
  // comes up in clear. The server's certificate is not checked.
  void DefineTls(bool tls);
  // A PEM file of trusted certificate authorities (empty: none). With one,
  // the connection is encrypted and the server's certificate and host name
  // are verified against it before anything is sent; the file is read when
  // connecting.
  void DefineTlsCa(std::string_view arquivo);
  // The limit of each wait while connecting, in seconds (kPrazoConexao
  // unless set); 0 is taken as 1.
  void DefinePrazo(unsigned segundos);

  const std::string& Banco() const { return banco_; }
  const std::string& Host() const { return host_; }
  const std::string& Usuario() const { return usuario_; }
  unsigned Porta() const { return porta_; }
  bool Tls() const { return tls_ || !tlsCa_.empty(); }
  const std::string& TlsCa() const { return tlsCa_; }

  // Connects when not connected. Throws ErroBanco with the client library's
  // error text, trimmed (a server that does not answer in time, a
  // certificate that does not verify, a server without TLS when a CA file is
  // given), ErroBanco(CR_PLUGIN_NOT_ALLOWED, kMetodoRecusado) when the server
  // wants a login method that is not allowed, Erro naming the CA file when it
  // cannot be opened (before anything is sent), or Erro(kSemTls), the
  // program's own text, when TLS was asked for and the session is not
  // encrypted.
  void Conecta();
  // Conecta() in steps that never wait (db/passo.h): IniciaConecta() starts
  // and ContinuaConecta() goes on with the events that came, until a step is
  // Feito(); then the connection is up, as after Conecta(), or the step threw
  // what Conecta() throws. Nothing when connected.
  Passo IniciaConecta();
  Passo ContinuaConecta(int eventos);
  // Closes the open queries, then the client connection. Nothing when not
  // connected.
  void Desconecta();
  bool Conectado() const;
  // Whether the server has closed the connection while it was idle (its
  // socket reads as ready with nothing asked). REQUIRES: Conectado().
  bool Encerrada() const;
  // The server's id of this session, as KILL takes it. REQUIRES: Conectado().
  unsigned long IdSessao() const;
  // The id of the session last made, from any thread (0 before the first).
  unsigned long UltimaSessao() const { return ultimaSessao_; }
  // Takes the values another connection was given (not its session).
  void CopiaValores(const Conexao& outra);

  // Where this connection goes, in words: "o servidor em 127.0.0.1, porta
  // 3306", or "o servidor no soquete local /run/mysqld/mysqld.sock" when the
  // host is empty and the client library then takes its local socket (on
  // Windows it takes localhost over TCP).
  std::string Servidor() const;
  // The program's own sentence, in Portuguese, that an ErroBanco of this
  // connection carries below the library's text (ErroBanco::Frase()), from
  // the error's code and this connection's values, never from the text: the
  // server refused the connection or gave no answer within the limit (the
  // last connecting of this connection waited that long), its host name was
  // not found, it refused the login (the user, and whether a password was
  // sent), or the connection was lost (while connecting, during a
  // statement, or during the report, which adds that the file `arquivo` was
  // left as it was). Empty for the other codes.
  std::string FraseDoErro(unsigned codigo, Momento momento, std::string_view arquivo = {}) const;

  // The hook is not owned; nullptr removes it.
  void DefineGanchoEspera(GanchoEspera* gancho) { gancho_ = gancho; }

 private:
  friend class Cancelamento;
  friend class Consulta;
  friend class Espera;
  struct Cliente;

  std::string banco_, host_, senha_, usuario_ = "root";
  unsigned porta_ = 3306;
  unsigned prazo_ = kPrazoConexao;
  bool tls_ = false;
  std::string tlsCa_;
  std::unique_ptr<Cliente> cliente_;
  std::unique_ptr<Cliente> conectando_;  // IniciaConecta() under way
  bool prazoEsgotado_ = false;           // the last connecting waited out its limit
  std::atomic<unsigned long> ultimaSessao_{0};

  // A client with every option of this connection set, not yet connected.
  std::unique_ptr<Cliente> NovoCliente();
  // A login that failed on m, as Conecta() reports it.
  [[noreturn]] void FalhaAoConectar(st_mysql* m) const;
  // After the login: checks the session (TLS) and makes it this connection's.
  void Estabelece(std::unique_ptr<Cliente> cliente);
  // The step of IniciaConecta() or ContinuaConecta() that returned status;
  // conectou: the library gave the connection back.
  Passo TerminaConecta(int status, bool conectou);
  // Closes the sequential query whose rows are still arriving, if any, so
  // that the connection may carry something else.
  void LiberaLeitura();
  // Shuts the client connection's socket down, so that a result whose rows
  // are still arriving can be released without reading them.
  void CortaSocket();

  std::vector<Consulta*> consultas_;  // every query made on this connection
  Consulta* lendo_ = nullptr;         // the sequential query with rows pending
  GanchoEspera* gancho_ = nullptr;
  int esperas_ = 0;
};

}  // namespace ximbra::db
