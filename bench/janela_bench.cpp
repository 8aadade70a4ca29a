// The window's generate under load: opens the real window (offscreen) on the
// settings files of a folder, sets the period, presses the generate button
// and waits for the box, while a 10 ms timer measures how late the event loop
// lets it fire. Prints "<seconds from the press to the box> <longest lateness
// in ms>" and exits 0 when the file was written. bench/carga runs it.
//
//   bench_janela PASTA AAAA-MM-DD AAAA-MM-DD
#include <QDate>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <string>

#include "ui/UGeraLayOut.h"
#include "ui/aplicacao.h"
#include "ui/avisos.h"
#include "ui/caixa_data.h"

using namespace ximbra::ui;

namespace {

// The boxes are recorded, so that nothing waits for a person.
class Registro final : public Avisos {
 public:
  void Mostra(const Aviso& aviso) override { textos << aviso.texto; }
  QStringList textos;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_janela PASTA AAAA-MM-DD AAAA-MM-DD\n");
    return 2;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Aplicacao aplicacao(argc, argv);
  Registro registro;
  DefineAvisos(&registro);
  const QDate inicio = QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
  const QDate fim = QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate);

  int resultado = 1;
  qint64 atrasoMaximo = 0;
  double segundos = 0;
  {
    TFZunde janela(nullptr, std::string(argv[1]) + "/");
    janela.show();
    janela.findChild<CaixaData*>(QStringLiteral("dtInicial"))->DefineData(inicio);
    janela.findChild<CaixaData*>(QStringLiteral("dtFinal"))->DefineData(fim);
    if (!registro.textos.isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(registro.textos.join('\n')));
      return 1;
    }

    constexpr int kIntervalo = 10;
    QTimer relogio;
    relogio.setTimerType(Qt::PreciseTimer);
    relogio.setInterval(kIntervalo);
    QElapsedTimer desdeUltimo;
    QObject::connect(&relogio, &QTimer::timeout, [&] {
      atrasoMaximo = std::max(atrasoMaximo, desdeUltimo.restart() - kIntervalo);
    });
    QElapsedTimer cronometro;
    QTimer::singleShot(0, &janela, [&] {
      desdeUltimo.start();
      relogio.start();
      cronometro.start();
      janela.findChild<QToolButton*>(QStringLiteral("sbListarFunc"))->click();
    });
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
      if (cronometro.isValid() && !janela.Gerando()) {
        segundos = static_cast<double>(cronometro.nsecsElapsed()) / 1e9;
        QCoreApplication::quit();
      }
    });
    vigia.start(1);
    QCoreApplication::exec();
    const QString texto = registro.textos.value(0);
    resultado = texto.contains(QStringLiteral("gerado com sucesso")) ? 0 : 1;
    if (resultado != 0) std::fprintf(stderr, "%s\n", qPrintable(texto));
  }
  DefineAvisos(nullptr);
  std::printf("%.3f %lld\n", segundos, static_cast<long long>(atrasoMaximo));
  return resultado;
}
