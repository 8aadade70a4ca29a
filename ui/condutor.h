// Drives an operation that runs in steps that never wait (db/passo.h) from
// the event loop: a socket notifier for each event a step waits for on the
// connection's socket and a timer for its timeout, so that the window's one
// thread answers the desktop between the steps.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

#include "db/passo.h"

namespace ximbra::ui {

class Condutor final : public QObject {
  Q_OBJECT

 public:
  using Continua = std::function<db::Passo(int eventos)>;
  using Fim = std::function<void(std::exception_ptr erro)>;

  explicit Condutor(QObject* parent = nullptr);
  ~Condutor() override;

  // From passo on (the operation's first step), waits for what each step
  // waits for and then calls continua with the events that came, until a
  // step is Feito() or continua throws; then calls fim once, from the event
  // loop or, for a passo that is already Feito(), from here: nullptr, or the
  // error. One operation at a time.
  void Segue(const db::Passo& passo, Continua continua, Fim fim);
  // Forgets the operation: nothing more is called.
  void Para();
  bool Ativo() const { return static_cast<bool>(continua_); }

 private:
  void Espera(const db::Passo& passo);
  void Chegou(int eventos);
  QSocketNotifier& Notificador(std::unique_ptr<QSocketNotifier>& notificador,
                               QSocketNotifier::Type tipo, int evento, qintptr soquete);
  void Silencia();

  Continua continua_;
  Fim fim_;
  std::unique_ptr<QSocketNotifier> leitura_, escrita_, excecao_;
  QTimer prazo_;
  // While a step waits for the exception event (on Windows, a connect under
  // way), the socket is also looked at every kSondagemMs: a failed connect
  // shows only there, and no notifier reports it.
  QTimer sondagem_;
  db::Passo esperado_;
};

}  // namespace ximbra::ui
