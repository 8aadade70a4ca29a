// The main window and the message boxes as Windows sees them, through Qt's
// Windows platform plugin (not the offscreen one of the other window tests):
// a tool-window frame on a window that has a taskbar button and an Alt+Tab
// entry, and boxes owned by it (so that Windows keeps them above it), centred
// on the screen.
#include <windows.h>

#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <memory>
#include <string>

#include "ui/UGeraLayOut.h"
#include "ui/aplicacao.h"
#include "ui/avisos.h"
#include "ui/testes_ui.h"

using namespace ximbra;
using namespace ximbra::ui;

namespace {

HWND Hwnd(const QWidget& janela) { return reinterpret_cast<HWND>(janela.winId()); }

}  // namespace

class TesteJanelaWindows final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void TheWindowHasTheToolFrameAndATaskbarButton();
  void AMessageBoxStaysAboveTheWindowCentredOnTheScreen();
  void TheClientAreaStaysAfterAStartUpBox_data();
  void TheClientAreaStaysAfterAStartUpBox();

 private:
  // The window, started with no settings files of its own: its start-up
  // fails (the error box is recorded) and it opens all the same.
  std::unique_ptr<ui::TFZunde> Abre();

  std::filesystem::path pasta_;
};

void TesteJanelaWindows::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
  pasta_ = std::filesystem::temp_directory_path() /
           ("ximbra-janela-windows-" + std::to_string(QCoreApplication::applicationPid()));
  std::filesystem::create_directories(pasta_);
}

void TesteJanelaWindows::cleanupTestCase() {
  std::error_code erro;
  std::filesystem::remove_all(pasta_, erro);
}

std::unique_ptr<ui::TFZunde> TesteJanelaWindows::Abre() {
  GravadorAvisos avisos;
  auto janela = std::make_unique<ui::TFZunde>(nullptr, pasta_.string() + "\\");
  janela->show();
  if (!QTest::qWaitForWindowExposed(janela.get())) return nullptr;
  return janela;
}

void TesteJanelaWindows::TheWindowHasTheToolFrameAndATaskbarButton() {
  const auto janela = Abre();
  QVERIFY(janela != nullptr);
  const HWND hwnd = Hwnd(*janela);
  const auto estendido = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  const auto estilo = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  // The tool-window frame: the small caption; WS_EX_APPWINDOW puts it on the
  // taskbar and in Alt+Tab, which a tool window alone is not; and unowned.
  QVERIFY2(estendido & WS_EX_TOOLWINDOW, qPrintable(QString::number(estendido, 16)));
  QVERIFY2(estendido & WS_EX_APPWINDOW, qPrintable(QString::number(estendido, 16)));
  QVERIFY(::GetWindow(hwnd, GW_OWNER) == nullptr);
  // A caption with only the close box.
  QVERIFY((estilo & WS_CAPTION) == WS_CAPTION && (estilo & WS_SYSMENU));
  QVERIFY(!(estilo & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)));
  RECT cliente{}, inteira{};
  ::GetClientRect(hwnd, &cliente);
  QCOMPARE(int(cliente.right - cliente.left), 461);
  QCOMPARE(int(cliente.bottom - cliente.top), 93);
  // The frame Windows draws is the one of these styles: the small caption.
  RECT esperada = cliente;
  ::AdjustWindowRectEx(&esperada, estilo, FALSE, estendido);
  ::GetWindowRect(hwnd, &inteira);
  QCOMPARE(int(inteira.bottom - inteira.top), int(esperada.bottom - esperada.top));
  RECT comum = cliente;
  ::AdjustWindowRectEx(&comum, estilo, FALSE, estendido & ~static_cast<DWORD>(WS_EX_TOOLWINDOW));
  QVERIFY(esperada.bottom - esperada.top < comum.bottom - comum.top);
  // An ordinary window: activated when shown, as a main window is.
  QTRY_VERIFY(janela->isActiveWindow());
}

void TesteJanelaWindows::AMessageBoxStaysAboveTheWindowCentredOnTheScreen() {
  const auto janela = Abre();
  QVERIFY(janela != nullptr);
  const HWND principal = Hwnd(*janela);
  HWND dono = nullptr;
  bool acima = false;
  QPoint meio, meioDaTela;
  AoAbrir<QMessageBox>([&](QMessageBox* caixa) {
    const HWND hwnd = Hwnd(*caixa);
    dono = ::GetWindow(hwnd, GW_OWNER);
    // Above: the main window comes after the box in the z-order.
    for (HWND h = ::GetWindow(hwnd, GW_HWNDNEXT); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
      if (h == principal) acima = true;
    }
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    meio = QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    meioDaTela = QPoint((monitor.rcWork.left + monitor.rcWork.right) / 2,
                        (monitor.rcWork.top + monitor.rcWork.bottom) / 2);
    QTest::keyClick(caixa, Qt::Key_Return);
  });
  QObject vigia;
  QTimer::singleShot(10000, &vigia, [] {
    if (QWidget* aberta = QApplication::activeModalWidget()) aberta->close();
  });
  ui::MostraMensagem(QStringLiteral("Uma mensagem"));
  QVERIFY(dono == principal);
  QVERIFY(acima);
  QVERIFY2((meio - meioDaTela).manhattanLength() <= 2,
           qPrintable(QStringLiteral("(%1, %2) for (%3, %4)")
                          .arg(meio.x())
                          .arg(meio.y())
                          .arg(meioDaTela.x())
                          .arg(meioDaTela.y())));
}

void TesteJanelaWindows::TheClientAreaStaysAfterAStartUpBox_data() {
  QTest::addColumn<QString>("conexao");  // sistema_tovik.ini; empty: none
  // The defaults against whatever listens on 3306, or nothing.
  QTest::newRow("no sistema_tovik.ini") << QString();
  QTest::newRow("a senha that does not decipher") << QStringLiteral("[ip]\r\nsenha=\r\n");
  QTest::newRow("nothing listening")
      << QStringLiteral("[ip]\r\nlocal=127.0.0.1\r\ndatabase=nenhum\r\n");
}

// The real error box of a failed start-up, shown before the window and
// closed with Enter: the window then shows with its own client area, not
// the size of a window made before it had one.
void TesteJanelaWindows::TheClientAreaStaysAfterAStartUpBox() {
  QFETCH(QString, conexao);
  const std::filesystem::path pasta = pasta_ / QTest::currentDataTag();
  std::filesystem::create_directories(pasta);
  if (!conexao.isEmpty()) {
    QFile arquivo(QString::fromStdString((pasta / "sistema_tovik.ini").string()));
    QVERIFY(arquivo.open(QIODevice::WriteOnly));
    arquivo.write(conexao.toUtf8());
  }
  bool mostrada = false;
  AoAbrir<QMessageBox>([&](QMessageBox* caixa) {
    mostrada = true;
    QTest::keyClick(caixa, Qt::Key_Return);
  });
  auto janela = std::make_unique<ui::TFZunde>(nullptr, pasta.string() + "\\");
  QVERIFY(mostrada);
  janela->show();
  QVERIFY(QTest::qWaitForWindowExposed(janela.get()));
  QTest::qWait(200);  // whatever the window system still sends
  RECT cliente{};
  ::GetClientRect(Hwnd(*janela), &cliente);
  QCOMPARE(QSize(int(cliente.right - cliente.left), int(cliente.bottom - cliente.top)),
           QSize(461, 93));
  QCOMPARE(janela->size(), QSize(461, 93));
  // The panel, and so every control, where they belong.
  QCOMPARE(janela->findChild<QWidget*>(QStringLiteral("Panel1"))->geometry(), QRect(0, 0, 461, 93));
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "windows");
  ui::Aplicacao aplicacao(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  TesteJanelaWindows casos;
  return QTest::qExec(&casos, argc, argv);
}

#include "janela_windows_test.moc"
