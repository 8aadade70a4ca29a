#include "db/conexao.h"

#include <mysqld_error.h>

#include <algorithm>

#include "db/cliente.h"
#include "db/consulta.h"
#include "platform/plataforma.h"
#include "util/erros.h"
#include "util/texto.h"

namespace ximbra::db {
namespace {

constexpr std::size_t kTamanhoMaximo = 255;

std::string Corta(std::string_view valor) { return std::string(valor.substr(0, kTamanhoMaximo)); }

// The wait of a step of connecting, for Conecta(): the events that came, or
// kPrazo when its limit passed first.
int Aguarda(const Passo& passo) {
  const int eventos = passo.eventos & (kLeitura | kEscrita | kExcecao);
  const int prazo = (passo.eventos & kPrazo) ? static_cast<int>(passo.prazoMs) : -1;
  const int vieram = plataforma::EventosDoSoquete(passo.soquete, eventos, prazo);
  return vieram != 0 ? vieram : kPrazo;
}

}  // namespace

bool ConexaoCaiu(unsigned codigo) {
  return codigo == CR_SERVER_GONE_ERROR || codigo == CR_SERVER_LOST ||
         codigo == CR_SERVER_LOST_EXTENDED || codigo == ER_CONNECTION_KILLED ||
         codigo == ER_SERVER_SHUTDOWN;
}

ErroBanco ErroDoCliente(MYSQL* m) {
  return ErroBanco(mysql_errno(m), std::string(Apara(mysql_error(m))));
}

Espera::Espera(Conexao& conexao) : conexao_(conexao) {
  if (conexao_.esperas_++ == 0 && conexao_.gancho_) conexao_.gancho_->Inicia();
}

Espera::~Espera() {
  if (--conexao_.esperas_ == 0 && conexao_.gancho_) conexao_.gancho_->Termina();
}

Conexao::Conexao() = default;

Conexao::~Conexao() {
  Desconecta();
  for (Consulta* consulta : consultas_) consulta->conexao_ = nullptr;
}

void Conexao::DefineBanco(std::string_view banco) { banco_ = Corta(banco); }
void Conexao::DefineHost(std::string_view host) { host_ = Corta(host); }
void Conexao::DefineSenha(std::string_view senha) { senha_ = Corta(senha); }
void Conexao::DefineUsuario(std::string_view usuario) { usuario_ = Corta(usuario); }
void Conexao::DefinePorta(unsigned porta) { porta_ = porta; }
void Conexao::DefineTls(bool tls) { tls_ = tls; }
void Conexao::DefineTlsCa(std::string_view arquivo) { tlsCa_ = std::string(arquivo); }
void Conexao::DefinePrazo(unsigned segundos) { prazo_ = segundos; }

bool Conexao::Conectado() const { return cliente_ != nullptr; }

unsigned long Conexao::IdSessao() const { return mysql_thread_id(cliente_->mysql.get()); }

void Conexao::CopiaValores(const Conexao& outra) {
  banco_ = outra.banco_;
  host_ = outra.host_;
  senha_ = outra.senha_;
  usuario_ = outra.usuario_;
  porta_ = outra.porta_;
  tls_ = outra.tls_;
  tlsCa_ = outra.tlsCa_;
  prazo_ = outra.prazo_;
}

bool Conexao::Encerrada() const {
  const my_socket soquete = mysql_get_socket(cliente_->mysql.get());
  return plataforma::SoqueteSinaliza(static_cast<std::intptr_t>(soquete));
}

std::unique_ptr<Conexao::Cliente> Conexao::NovoCliente() {
  if (!tlsCa_.empty()) {
    // The client library would say only "No such file or directory (2)",
    // and only once the server has answered.
    if (const int codigo = plataforma::ErroAoAbrir(tlsCa_)) {
      throw Erro("O arquivo de autoridades " + tlsCa_ +
                 " (tls_ca) não pôde ser aberto: " + plataforma::ErroDoSistema(codigo).what());
    }
  }
  MysqlPtr mysql(mysql_init(nullptr));
  if (!mysql) throw ErroBanco(CR_OUT_OF_MEMORY, "Out of memory");
  MYSQL* m = mysql.get();
  // Every connection can also be driven step by step (IniciaConecta(),
  // Consulta::IniciaAbre()); the blocking calls work on it as before.
  if (mysql_options(m, MYSQL_OPT_NONBLOCK, nullptr) != 0) {
    throw ErroBanco(CR_OUT_OF_MEMORY, "Out of memory");
  }
  // Texts travel as single bytes, unconverted, in both directions.
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
  // The library waits this long for the TCP connection and then for each
  // read and write of the greeting, the TLS handshake and the login; once
  // logged in it sets the read and write limits of the session, none here,
  // so that a long statement is not cut.
  const unsigned prazo = std::max(prazo_, 1u);
  bool recusada = mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &prazo) != 0;
  // Only methods that never show the password to the other end; those that
  // send it readable (in clear inside TLS, or under a public key the server
  // itself sends) only when the server is verified. The library refuses any
  // other before the method's first packet.
  recusada = recusada || mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH,
                                        tlsCa_.empty() ? "mysql_native_password,client_ed25519"
                                                       : "mysql_native_password,client_ed25519,"
                                                         "caching_sha2_password,sha256_password,"
                                                         "mysql_clear_password") != 0;
  // A method the server names that is not built in is loaded from this
  // folder only: the library loads it before it looks at the list above, so
  // that it must never come from the current folder, PATH or a folder the
  // environment names (MARIADB_PLUGIN_DIR).
  recusada = recusada || mysql_optionsv(m, MYSQL_PLUGIN_DIR,
                                        plataforma::PastaDeModulos(MARIADB_PLUGINDIR).c_str()) != 0;
  if (recusada) {
    throw Erro(
        "A biblioteca do cliente não aceitou o prazo ou a lista de métodos de autenticação; a "
        "conexão não foi tentada");
  }
  if (Tls()) {
    const my_bool sim = 1;
    // Enforce alone still lets a server without TLS in: the check after
    // connecting is what guarantees the encryption. Verifying the server's
    // certificate makes the library refuse such a server before the login.
    recusada = mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &sim) != 0;
    if (!tlsCa_.empty()) {
      // The library opens the file with the system's narrow calls.
      const std::string ca = plataforma::CaminhoParaBiblioteca(
          tlsCa_, "O arquivo de autoridades " + tlsCa_ + " (tls_ca)");
      recusada = recusada || mysql_options(m, MYSQL_OPT_SSL_CA, ca.c_str()) != 0 ||
                 mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &sim) != 0;
    }
    if (recusada) throw Erro(kSemTls);
  }
  return std::make_unique<Cliente>(Cliente{std::move(mysql)});
}

void Conexao::Conecta() {
  if (Conectado()) return;
  Espera espera(*this);
  // In steps, waited for here: the library's blocking connect reports a
  // refused TCP connection with the code of its own wait ("(115)", in
  // progress) rather than the refusal's ("(111)"), which the steps give.
  for (Passo passo = IniciaConecta(); !passo.Feito();) passo = ContinuaConecta(Aguarda(passo));
}

void Conexao::FalhaAoConectar(MYSQL* m) const {
  const unsigned codigo = mysql_errno(m);
  // The library's own text names the greeting's method, not the one
  // refused.
  if (codigo == CR_PLUGIN_NOT_ALLOWED) throw ErroBanco(CR_PLUGIN_NOT_ALLOWED, kMetodoRecusado);
  throw ErroDoCliente(m).ComFrase(FraseDoErro(codigo, Momento::kConectando));
}

std::string Conexao::Servidor() const {
  if (host_.empty()) {
    const std::string soquete = SoqueteDoHostVazio();
    if (!soquete.empty()) return "o servidor no soquete local " + soquete;
  }
  return "o servidor em " + (host_.empty() ? std::string("localhost") : host_) + ", porta " +
         std::to_string(porta_);
}

std::string Conexao::FraseDoErro(unsigned codigo, Momento momento, std::string_view arquivo) const {
  const std::string servidor = Servidor();
  // "o servidor em H, porta P" takes a comma before what follows it; "o
  // servidor no soquete local S" none.
  const bool porTcp = !host_.empty() || SoqueteDoHostVazio().empty();
  const std::string fecho = porTcp ? "," : "";
  const std::string sujeito = "O" + servidor.substr(1);
  if (momento == Momento::kConectando && prazoEsgotado_) {
    const unsigned prazo = std::max(prazo_, 1u);
    return sujeito + fecho + " não respondeu em " + std::to_string(prazo) +
           (prazo == 1 ? " segundo" : " segundos") +
           ": veja se o endereço está certo e se a rede chega até ele.";
  }
  switch (codigo) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
      return sujeito + fecho + " recusou a conexão: veja se ele está no ar e se atende " +
             (porTcp ? "nesse endereço e nessa porta." : "nesse soquete.");
    case CR_UNKNOWN_HOST:
      return "O nome " + host_ + " não foi encontrado: veja se o endereço do servidor está certo.";
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
      return sujeito + fecho + " recusou o login do usuário " + usuario_ +
             (senha_.empty() ? " sem senha" : " com senha") +
             // A server that requires TLS refuses a clear session so.
             ": veja se o usuário e a senha estão certos" +
             (Tls() ? "." : " e se o servidor exige TLS.");
    default:
      break;
  }
  if (!ConexaoCaiu(codigo)) return {};
  std::string frase = "A conexão com " + servidor + fecho + " caiu ";
  switch (momento) {
    case Momento::kConectando:
      return frase + "antes do fim do login.";
    case Momento::kConsulta:
      return frase + "durante a consulta.";
    case Momento::kRelatorio:
      frase += "durante o relatório";
      if (!arquivo.empty()) frase += "; o arquivo " + std::string(arquivo) + " ficou como estava";
      return frase + ".";
  }
  return {};
}

void Conexao::Estabelece(std::unique_ptr<Cliente> cliente) {
  MYSQL* m = cliente->mysql.get();
  // A session without TLS has no cipher; one with TLS has a text, possibly
  // empty (some TLS back ends of the library give no name).
  if (Tls() && mysql_get_ssl_cipher(m) == nullptr) {
    throw Erro(kSemTls);
  }
  ultimaSessao_ = mysql_thread_id(m);
  cliente_ = std::move(cliente);
}

void Conexao::LiberaLeitura() {
  if (lendo_) lendo_->Fecha();
}

void Conexao::CortaSocket() {
  const my_socket soquete = mysql_get_socket(cliente_->mysql.get());
  plataforma::CortaSoquete(static_cast<std::intptr_t>(soquete));
}

void Conexao::Desconecta() {
  conectando_.reset();
  if (!Conectado()) return;
  Espera espera(*this);
  for (Consulta* consulta : consultas_) consulta->Fecha();
  cliente_.reset();
}

int ParaBiblioteca(int eventos) {
  if (eventos & kPrazo) plataforma::MarcaPrazoEsgotado();
  return eventos;
}

Passo PassoDe(MYSQL* m, int status) {
  Passo passo;
  passo.eventos = status & (kLeitura | kEscrita | kExcecao | kPrazo);
  passo.soquete = static_cast<std::intptr_t>(mysql_get_socket(m));
  if (status & kPrazo) passo.prazoMs = mysql_get_timeout_value_ms(m);
  return passo;
}

// The client library's events are this layer's.
static_assert(kLeitura == MYSQL_WAIT_READ && kEscrita == MYSQL_WAIT_WRITE &&
              kExcecao == MYSQL_WAIT_EXCEPT && kPrazo == MYSQL_WAIT_TIMEOUT);

Passo Conexao::IniciaConecta() {
  if (Conectado()) return Passo::Pronto();
  prazoEsgotado_ = false;
  conectando_ = NovoCliente();
  MYSQL* resposta = nullptr;
  const int status = mysql_real_connect_start(&resposta, conectando_->mysql.get(), host_.c_str(),
                                              usuario_.c_str(), senha_.c_str(), banco_.c_str(),
                                              porta_, nullptr, CLIENT_CONNECT_WITH_DB);
  return TerminaConecta(status, resposta != nullptr);
}

Passo Conexao::ContinuaConecta(int eventos) {
  if (!conectando_) return Passo::Pronto();
  if (eventos & kPrazo) prazoEsgotado_ = true;
  MYSQL* resposta = nullptr;
  const int status =
      mysql_real_connect_cont(&resposta, conectando_->mysql.get(), ParaBiblioteca(eventos));
  return TerminaConecta(status, resposta != nullptr);
}

Passo Conexao::TerminaConecta(int status, bool conectou) {
  if (status != 0) return PassoDe(conectando_->mysql.get(), status);
  std::unique_ptr<Cliente> cliente = std::move(conectando_);
  if (!conectou) FalhaAoConectar(cliente->mysql.get());
  Estabelece(std::move(cliente));
  return Passo::Pronto();
}

}  // namespace ximbra::db
