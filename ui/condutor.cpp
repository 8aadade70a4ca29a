/*
 * Runs a stepwise operation as a loop through the event loop: Espera arms the sources a step
 * names, and whichever fires first enters Chegou. That disarms them all, asks the continuation for
 * the next step and either arms again or ends the operation. Both callbacks are held until the end
 * or Para.
 */
#include "ui/condutor.h"

#include <utility>

#include "platform/plataforma.h"

namespace ximbra::ui {
namespace {

constexpr int kSondagemMs = 20;

}  // namespace

Condutor::Condutor(QObject* parent) : QObject(parent) {
  prazo_.setSingleShot(true);
  connect(&prazo_, &QTimer::timeout, this, [this] { Chegou(db::kPrazo); });
  sondagem_.setInterval(kSondagemMs);
  connect(&sondagem_, &QTimer::timeout, this, [this] {
    // Timeout bits are masked out here, since prazo_ reports those; a result of 0 leaves the
    // polling running.
    const int mostra = plataforma::EventosDoSoquete(
        esperado_.soquete, esperado_.eventos & (db::kLeitura | db::kEscrita | db::kExcecao));
    if (mostra != 0) Chegou(mostra);
  });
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
  // Notifiers are only disabled, so later steps can reuse them.
  for (auto* notificador : {leitura_.get(), escrita_.get(), excecao_.get()}) {
    if (notificador) notificador->setEnabled(false);
  }
  prazo_.stop();
  sondagem_.stop();
}

QSocketNotifier& Condutor::Notificador(std::unique_ptr<QSocketNotifier>& notificador,
                                       QSocketNotifier::Type tipo, int evento, qintptr soquete) {
  // A new connection has a new socket (possibly with the number of an old
  // one): the notifier follows it.
  if (!notificador) {
    notificador = std::make_unique<QSocketNotifier>(tipo);
    notificador->setEnabled(false);
    // evento is captured once, at creation, so each notifier slot must always be passed the same
    // event.
    connect(notificador.get(), &QSocketNotifier::activated, this,
            [this, evento] { Chegou(evento); });
  }
  // setSocket leaves the notifier disabled, so Espera enables it afterwards.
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
  if (passo.eventos & db::kExcecao) {
    // Copied because the polling timer reads it after passo is gone.
    esperado_ = passo;
    sondagem_.start();
  }
}

void Condutor::Chegou(int eventos) {
  Silencia();
  if (!continua_) return;
  db::Passo passo;
  std::exception_ptr erro;
  try {
    // With 0, from an already finished first step, the continuation is skipped and the default
    // passo leads straight to fim.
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
  // Cleared before the call, so that Ativo() is false inside fim and a Segue made there is not
  // wiped afterwards.
  continua_ = nullptr;
  fim_ = nullptr;
  if (fim) fim(erro);
}

}  // namespace ximbra::ui
