// A server that refuses the connection, as the window's steps see it
// (db::Conexao's connect in steps driven by the Condutor from the event loop):
// at once, with the text of a refusal, which is the blocking connect's on
// Windows. On Windows a refused
// non-blocking connect shows only as the socket's exception event, which no
// socket notifier of the event loop reports; missed, the wait lasted until
// the connect timeout (30 s).
#include <QElapsedTimer>
#include <QTest>
#include <cerrno>
#include <exception>
#include <string>

#include "db/conexao.h"
#include "ui/aplicacao.h"
#include "ui/condutor.h"
#include "util/erros.h"

using namespace ximbra;

namespace {

// A port nobody listens on, on the suite's private loopback.
constexpr unsigned kPortaRecusada = 3397;

// The client library's text for a refusal: the system's code for it.
#ifdef _WIN32
constexpr int kRecusada = 10061;  // WSAECONNREFUSED
#else
constexpr int kRecusada = ECONNREFUSED;
#endif
const std::string kTextoRecusa =
    "Can't connect to server on '127.0.0.1' (" + std::to_string(kRecusada) + ")";

std::string ErroDe(const std::exception_ptr& erro) {
  try {
    if (erro) std::rethrow_exception(erro);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace

class TesteRecusa final : public QObject {
  Q_OBJECT

 private slots:
  void ARefusedConnectionIsSeenAtOnceWithTheBlockingText();
};

void TesteRecusa::ARefusedConnectionIsSeenAtOnceWithTheBlockingText() {
  auto valores = [](db::Conexao& conexao) {
    conexao.DefineHost("127.0.0.1");
    conexao.DefinePorta(kPortaRecusada);
  };
  db::Conexao bloqueante;
  valores(bloqueante);
  std::string esperado;
  try {
    bloqueante.Conecta();
  } catch (const ErroBanco& erro) {
    esperado = erro.what();
  }
  if (esperado.find("Can't connect to server on '127.0.0.1'") != 0) {
    QSKIP(qPrintable(QStringLiteral("port %1 does not refuse here: '%2'")
                         .arg(kPortaRecusada)
                         .arg(QString::fromStdString(esperado))));
  }

  db::Conexao conexao;
  valores(conexao);
  ui::Condutor condutor;
  bool acabou = false;
  std::exception_ptr erro;
  QElapsedTimer relogio;
  relogio.start();
  condutor.Segue(
      conexao.IniciaConecta(), [&conexao](int eventos) { return conexao.ContinuaConecta(eventos); },
      [&](std::exception_ptr e) {
        erro = e;
        acabou = true;
      });
  QTRY_VERIFY_WITH_TIMEOUT(acabou, 40000);
  const qint64 ms = relogio.elapsed();
  // The blocking connect's text on Windows. On Linux that one says
  // EINPROGRESS (115), the code of the library's own non-blocking connect.
  QCOMPARE(QString::fromStdString(ErroDe(erro)), QString::fromStdString(kTextoRecusa));
  QVERIFY2(ms < 5000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
  QVERIFY(!conexao.Conectado());
}

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::Aplicacao aplicacao(argc, argv);
  TesteRecusa casos;
  return QTest::qExec(&casos, argc, argv);
}

#include "recusa_test.moc"
