/*
 * Stops the statement another session is running by sending KILL QUERY with that session's id over
 * a connection of its own, opened with the first one's values. Executa does it in blocking calls;
 * Inicia and Continua do it in steps that return what to wait for, with etapa_ going from
 * connecting to killing to closing. CancelaAoInterromper runs the blocking way from the platform's
 * interruption hook.
 */
#include "db/cancelamento.h"

#include <mysqld_error.h>

#include "db/cliente.h"
#include "platform/plataforma.h"

namespace ximbra::db {

Cancelamento::Cancelamento(const Conexao& conexao, unsigned long sessao) : sessao_(sessao) {
  conexao_.CopiaValores(conexao);
}

Cancelamento::~Cancelamento() {
  // Set only when the steps were dropped halfway through the close; by then conexao_ no longer
  // owns the client.
  if (fechando_) {
    auto* m = static_cast<MYSQL*>(fechando_);
    // Whatever the library still wanted to send returns at once.
    plataforma::CortaSoquete(static_cast<std::intptr_t>(mysql_get_socket(m)));
    mysql_close(m);
  }
}

Passo Cancelamento::Inicia() {
  etapa_ = Etapa::kConectando;
  return Avanca(-1);
}

Passo Cancelamento::Continua(int eventos) { return Avanca(eventos); }

// eventos -1: the step's first call (the library's _start); otherwise the
// events that came (its _cont).
Passo Cancelamento::Avanca(int eventos) {
  try {
    switch (etapa_) {
      case Etapa::kNenhuma:
        return Passo::Pronto();
      case Etapa::kConectando: {
        const Passo passo =
            eventos < 0 ? conexao_.IniciaConecta() : conexao_.ContinuaConecta(eventos);
        if (!passo.Feito()) return passo;
        etapa_ = Etapa::kMatando;
        // Kept in a member because the library may still read the text in a later _cont call,
        // after this function has returned.
        comando_ = "KILL QUERY " + std::to_string(sessao_);
        MYSQL* m = conexao_.cliente_->mysql.get();
        int erro = 0;
        const int status = mysql_real_query_start(&erro, m, comando_.data(), comando_.size());
        if (status != 0) return PassoDe(m, status);
        return Matou(erro);
      }
      case Etapa::kMatando: {
        MYSQL* m = conexao_.cliente_->mysql.get();
        int erro = 0;
        const int status = mysql_real_query_cont(&erro, m, ParaBiblioteca(eventos));
        if (status != 0) return PassoDe(m, status);
        return Matou(erro);
      }
      case Etapa::kFechando:
        return Fechou(mysql_close_cont(static_cast<MYSQL*>(fechando_), ParaBiblioteca(eventos)));
    }
  } catch (...) {
    // A later Continua then answers that all is done instead of resuming a failed client.
    etapa_ = Etapa::kNenhuma;
    throw;
  }
  return Passo::Pronto();
}

Passo Cancelamento::Matou(int erro) {
  MYSQL* m = conexao_.cliente_->mysql.get();
  // An unknown id means the session has already ended, so nothing is left to stop and the close
  // goes on.
  if (erro != 0 && mysql_errno(m) != ER_NO_SUCH_THREAD) throw ErroDoCliente(m);
  // From here on the library owns the client: mysql_close_start() frees it
  // once it is done.
  etapa_ = Etapa::kFechando;
  fechando_ = conexao_.cliente_->mysql.release();
  conexao_.cliente_.reset();
  return Fechou(mysql_close_start(static_cast<MYSQL*>(fechando_)));
}

Passo Cancelamento::Fechou(int status) {
  if (status != 0) return PassoDe(static_cast<MYSQL*>(fechando_), status);
  // The library has freed it; left set, the destructor would close it again.
  fechando_ = nullptr;
  etapa_ = Etapa::kNenhuma;
  return Passo::Pronto();
}

void Cancelamento::Executa() {
  conexao_.Conecta();
  MYSQL* m = conexao_.cliente_->mysql.get();
  comando_ = "KILL QUERY " + std::to_string(sessao_);
  if (mysql_real_query(m, comando_.data(), comando_.size()) != 0 &&
      mysql_errno(m) != ER_NO_SUCH_THREAD) {
    throw ErroDoCliente(m);
  }
  conexao_.Desconecta();
}

CancelaAoInterromper::CancelaAoInterromper(const Conexao& conexao) : conexao_(conexao) {
  valores_.CopiaValores(conexao);
  valores_.DefinePrazo(kPrazoCancelamento);
  // Made last, so that valores_ and its time limit are in place before the function can run.
  gancho_ = std::make_unique<plataforma::AoInterromper>(
      [this] {
        // The id is asked for at the moment of the interruption; zero sends nothing.
        const unsigned long sessao = conexao_.UltimaSessao();
        if (sessao != 0) Cancelamento(valores_, sessao).Executa();
      },
      kEsperaCancelamento);
}

}  // namespace ximbra::db
