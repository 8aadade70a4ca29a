// Stopping a statement that another connection's session is running: a
// second, short connection with that connection's values sends KILL QUERY for
// the session and closes, in steps that never wait (db/passo.h) or at once.
#pragma once

#include <memory>
#include <string>

#include "db/conexao.h"
#include "db/passo.h"
#include "platform/interrupcao.h"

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
  // The same, waiting for each step.
  void Executa();

 private:
  enum class Etapa { kNenhuma, kConectando, kMatando, kFechando };
  Passo Avanca(int eventos);
  Passo Matou(int erro);
  Passo Fechou(int status);

  Conexao conexao_;
  const unsigned long sessao_;
  std::string comando_;
  Etapa etapa_ = Etapa::kNenhuma;
  void* fechando_ = nullptr;  // the client the library is closing
};

// The second connection's limit for each wait while connecting, in seconds,
// and how long an interruption waits for the statement to be stopped, in
// milliseconds.
inline constexpr unsigned kPrazoCancelamento = 2;
inline constexpr int kEsperaCancelamento = 3000;

// While it lives, an interruption of a generation (platform/interrupcao.h:
// Ctrl-C, SIGTERM, SIGHUP, a console's close) first stops the statement of
// the session `conexao` last made, through a second connection with its
// values, as Cancelamento does: the server does not go on working for a
// program that has ended. The interruption waits for that at most
// kEsperaCancelamento milliseconds; whatever happens, the program then ends
// as it would have.
class CancelaAoInterromper final {
 public:
  explicit CancelaAoInterromper(const Conexao& conexao);

 private:
  const Conexao& conexao_;
  Conexao valores_;  // conexao_'s values, copied before the thread starts
  std::unique_ptr<plataforma::AoInterromper> gancho_;
};

}  // namespace ximbra::db
