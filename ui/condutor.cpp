/*
 * Turns socket and timer events into calls of the stored continuation, one step at a time. Segue
 * stores the callbacks and Espera arms what the step asks for; an event enters Chegou, which
 * disarms everything, runs the continuation and then either arms again or ends. An error thrown by
 * a step reaches the end callback as an exception_ptr instead of unwinding into the event loop.
 */
#include "ui/condutor.h"

#include <utility>

namespace ximbra::ui {

Condutor::Condutor(QObject* parent) : QObject(parent) {
  prazo_.setSingleShot(true);
  connect(&prazo_, &QTimer::timeout, this, [this] { Chegou(db::kPrazo); });
}

Condutor::~Condutor() { Para(); }

void Condutor::Segue(const db::Passo& passo, Continua continua, Fim fim) {
  continua_ = std::move(continua);
  fim_ = std::move(fim);
  if (passo.Feito()) {
    Chegou(0);
    return;
  }
  Espera(passo);
}

void Condutor::Para() {
  Silencia();
  continua_ = nullptr;
  fim_ = nullptr;
}

void Condutor::Silencia() {
  for (auto* notificador : {leitura_.get(), escrita_.get(), excecao_.get()}) {
    if (notificador) notificador->setEnabled(false);
  }
  prazo_.stop();
}

QSocketNotifier& Condutor::Notificador(std::unique_ptr<QSocketNotifier>& notificador,
                                       QSocketNotifier::Type tipo, int evento, qintptr soquete) {
  // A new connection has a new socket (possibly with the number of an old
  // one): the notifier follows it.
  if (!notificador) {
    notificador = std::make_unique<QSocketNotifier>(tipo);
    notificador->setEnabled(false);
    connect(notificador.get(), &QSocketNotifier::activated, this,
            [this, evento] { Chegou(evento); });
  }
  // setSocket also disables the notifier, so Espera has to enable it after this call.
  if (notificador->socket() != soquete) notificador->setSocket(soquete);
  return *notificador;
}

void Condutor::Espera(const db::Passo& passo) {
  const auto soquete = static_cast<qintptr>(passo.soquete);
  if (passo.eventos & db::kLeitura) {
    Notificador(leitura_, QSocketNotifier::Read, db::kLeitura, soquete).setEnabled(true);
  }
  if (passo.eventos & db::kEscrita) {
    Notificador(escrita_, QSocketNotifier::Write, db::kEscrita, soquete).setEnabled(true);
  }
  if (passo.eventos & db::kExcecao) {
    Notificador(excecao_, QSocketNotifier::Exception, db::kExcecao, soquete).setEnabled(true);
  }
  if (passo.eventos & db::kPrazo) prazo_.start(static_cast<int>(passo.prazoMs));
}

void Condutor::Chegou(int eventos) {
  Silencia();
  if (!continua_) return;
  db::Passo passo;
  std::exception_ptr erro;
  try {
    // Segue passes 0 for a first step that is already done: the continuation is skipped and the
    // default Passo must be Feito() for fim to run.
    if (eventos != 0) passo = continua_(eventos);
  } catch (...) {
    erro = std::current_exception();
  }
  if (!erro && !passo.Feito()) {
    Espera(passo);
    return;
  }
  // fim may start the next operation.
  Fim fim = std::move(fim_);
  // Cleared before the call, so that callbacks fim stores through Segue are not wiped afterwards.
  continua_ = nullptr;
  fim_ = nullptr;
  if (fim) fim(erro);
}

}  // namespace ximbra::ui
