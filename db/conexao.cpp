#include "db/conexao.h"

#include <poll.h>

#include <algorithm>

#include "db/cliente.h"
#include "db/consulta.h"
#include "util/erros.h"
#include "util/texto.h"

namespace ximbra::db {
namespace {

constexpr std::size_t kTamanhoMaximo = 255;

std::string Corta(std::string_view valor) { return std::string(valor.substr(0, kTamanhoMaximo)); }

}  // namespace

void LancaErroCliente(MYSQL* m) {
  throw ErroBanco(mysql_errno(m), std::string(Apara(mysql_error(m))));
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

bool Conexao::Conectado() const { return cliente_ != nullptr; }

bool Conexao::Encerrada() const {
  const int fd = mysql_get_socket(cliente_->mysql.get());
  if (fd < 0) return true;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

void Conexao::Conecta() {
  if (Conectado()) return;
  Espera espera(*this);
  MysqlPtr mysql(mysql_init(nullptr));
  if (!mysql) throw ErroBanco(CR_OUT_OF_MEMORY, "Out of memory");
  // Texts travel as single bytes, unconverted, in both directions.
  mysql_options(mysql.get(), MYSQL_SET_CHARSET_NAME, "latin1");
  if (!mysql_real_connect(mysql.get(), host_.c_str(), usuario_.c_str(), senha_.c_str(),
                          banco_.c_str(), porta_, nullptr, CLIENT_CONNECT_WITH_DB)) {
    LancaErroCliente(mysql.get());
  }
  cliente_ = std::make_unique<Cliente>(Cliente{std::move(mysql)});
}

void Conexao::Desconecta() {
  if (!Conectado()) return;
  Espera espera(*this);
  for (Consulta* consulta : consultas_) consulta->Fecha();
  cliente_.reset();
}

}  // namespace ximbra::db
