// The condutor from the event loop: it waits on the socket each step names,
// also when a step's continuation waits on another socket than the step
// before (a connection made again).
#include <QTest>
#include <exception>

#include "testing/suporte.h"
#include "ui/condutor.h"

using namespace ximbra;
using namespace ximbra::ui;

namespace {

db::Passo LeituraEm(const teste::ParDeSoquetes& par) {
  db::Passo passo;
  passo.eventos = db::kLeitura;
  passo.soquete = par.Soquete();
  return passo;
}

}  // namespace

class TesteCondutor final : public QObject {
  Q_OBJECT

 private slots:
  void AContinuationThatWaitsOnAnotherSocketIsFollowed();
};

void TesteCondutor::AContinuationThatWaitsOnAnotherSocketIsFollowed() {
  teste::ParDeSoquetes a, b;
  Condutor condutor;
  QList<int> eventos;
  bool terminou = false;
  std::exception_ptr erro;
  condutor.Segue(
      LeituraEm(a),
      [&](int chegou) {
        eventos << chegou;
        // What came is read, as the client library reads it.
        if (eventos.size() == 1) {
          a.Recebe();
          return LeituraEm(b);
        }
        b.Recebe();
        return db::Passo::Pronto();
      },
      [&](std::exception_ptr e) {
        terminou = true;
        erro = e;
      });
  a.Envia();
  QTRY_COMPARE(eventos, QList<int>{db::kLeitura});
  QVERIFY(!terminou);
  b.Envia();
  QTRY_VERIFY(terminou);
  QCOMPARE(eventos, (QList<int>{db::kLeitura, db::kLeitura}));
  QVERIFY(!erro);
  QVERIFY(!condutor.Ativo());
}

QTEST_GUILESS_MAIN(TesteCondutor)

#include "condutor_test.moc"
