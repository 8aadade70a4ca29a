// Stopping a statement that another connection's session is running: a
// second, short connection with that connection's values sends KILL QUERY for
// the session and closes, all in steps that never wait (db/passo.h).
#pragma once

#include <string>

#include "db/conexao.h"
#include "db/passo.h"

namespace ximbra::db {

class Cancelamento final {
 public:
  // sessao: Conexao::IdSessao() of the session whose statement is to stop.
  Cancelamento(const Conexao& conexao, unsigned long sessao);
  // Gives up what is under way: the second connection is closed.
  ~Cancelamento();
  Cancelamento(const Cancelamento&) = delete;
  Cancelamento& operator=(const Cancelamento&) = delete;

  // Connects, sends the KILL, closes; Continua() goes on with the events
  // that came until a step is Feito(). A session that has already ended is
  // no error (its statement has stopped too). Throws ErroBanco with the
  // client library's or the server's text when connecting or the KILL fails.
  Passo Inicia();
  Passo Continua(int eventos);

 private:
  enum class Etapa { Nenhuma, Conectando, Matando, Fechando };
  Passo Avanca(int eventos);
  Passo Matou(int erro);
  Passo Fechou(int status);

  Conexao conexao_;
  const unsigned long sessao_;
  std::string comando_;
  Etapa etapa_ = Etapa::Nenhuma;
  void* fechando_ = nullptr;  // the client the library is closing
};

}  // namespace ximbra::db
