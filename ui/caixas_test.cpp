// The window's conventions and special controls that need no database: the
// application title, the message boxes and the default error handling, the
// file-name box and the date boxes.
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <memory>

#include "ui/aplicacao.h"
#include "ui/avisos.h"
#include "ui/caixa_arquivo.h"
#include "ui/caixa_data.h"
#include "ui/testes_ui.h"
#include "util/erros.h"

using namespace ximbra;
using namespace ximbra::ui;

namespace {

// An object whose event handler fails with the given error, as a handler of
// the program would.
class Falhador final : public QObject {
 public:
  // An exception_ptr keeps the concrete type of the error, so the code that catches it can still
  // tell the kinds apart.
  explicit Falhador(std::exception_ptr erro) : erro_(std::move(erro)) {}
  bool event(QEvent* evento) override {
    // QEvent::User is the trigger; other events keep their normal handling, so the object can be
    // created and destroyed without throwing.
    if (evento->type() == QEvent::User) std::rethrow_exception(erro_);
    return QObject::event(evento);
  }

 private:
  std::exception_ptr erro_;
};

}  // namespace

// Each slot with a _data() partner runs once per row of that table, and the others run once. Cases
// share no members, so each builds its own widgets and can run alone.
class TesteCaixas final : public QObject {
  Q_OBJECT

 private slots:
  void TituloDoExecutavel_data();
  void TituloDoExecutavel();
  void QtsOwnTextsArePortugueseAndTheIconIsSet();

  void TheRealBoxClosesWithTheKey_data();
  void TheRealBoxClosesWithTheKey();

  void AnErrorLeavingAHandlerIsShown_data();
  void AnErrorLeavingAHandlerIsShown();

  void NomeParaCaixa_data();
  void NomeParaCaixa();
  void TheBrowseDialog_data();
  void TheBrowseDialog();
  void TheBrowseDialogOpensInTheFolderOfTheName_data();
  void TheBrowseDialogOpensInTheFolderOfTheName();
  void ADroppedFileFillsTheBox();

  void ATypedDateKeepsTheLastValidOne();
  void AltDelEmptiesTheDate();
  void TheDateWithAnotherSeparator();
  void EnterAndEscInTheOpenCalendar_data();
  void EnterAndEscInTheOpenCalendar();
};

// The expected title keeps the first letter of the file name, lowers the rest and stops at the
// first full stop: "/opt/Ximbra.bin.old" gives "Ximbra".
void TesteCaixas::TituloDoExecutavel_data() {
  QTest::addColumn<QString>("caminho");
  QTest::addColumn<QString>("titulo");
  QTest::newRow("as built") << "/usr/bin/Ximbra"
                            << "Ximbra";
  QTest::newRow("rest lowered") << "/opt/XIMBRA"
                                << "Ximbra";
  QTest::newRow("first kept") << "ximbra"
                              << "ximbra";
  QTest::newRow("from the first full stop") << "/opt/Ximbra.bin.old"
                                            << "Ximbra";
  // Only the file name counts: the full stop in "v1.1" must not cut the title, and the second
  // capital in "XimBra" is lowered.
  QTest::newRow("full stop in the folder") << "/opt/v1.1/XimBra"
                                           << "Ximbra";
  // The cut falls before the first letter, so nothing is left and the title is empty.
  QTest::newRow("name begins with a full stop") << "/opt/.Ximbra"
                                                << "";
}

void TesteCaixas::TituloDoExecutavel() {
  QFETCH(QString, caminho);
  QFETCH(QString, titulo);
  // The ui:: is needed: inside the class the bare name means this test slot, not the function
  // under test.
  QCOMPARE(ui::TituloDoExecutavel(caminho), titulo);
}

// Whatever the locale (C here under Wine, pt_BR on Linux), the program's Qt
// speaks Portuguese, and its windows carry the tool's icon.
void TesteCaixas::QtsOwnTextsArePortugueseAndTheIconIsSet() {
  // The buttons take their texts from Qt, not from the program, so they show whether Qt's
  // translation is loaded.
  QDialogButtonBox botoes(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
  QCOMPARE(botoes.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
  QCOMPARE(botoes.button(QDialogButtonBox::Save)->text(), QStringLiteral("Salvar"));
  // Qt's own file dialog, the one the offscreen platform and a desktop without
  // a dialog of its own show.
  QFileDialog dialogo;
  // A native dialog would have no Qt label to find, so the lookup below needs Qt's own.
  dialogo.setOption(QFileDialog::DontUseNativeDialog);
  auto* tipo = dialogo.findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
  QVERIFY(tipo != nullptr);
  QCOMPARE(tipo->text(), QStringLiteral("Arquivos do tipo:"));
  // Both the smallest and the largest expected size must be there; the failure message gives the
  // number of sizes found.
  const QList<QSize> tamanhos = QApplication::windowIcon().availableSizes();
  QVERIFY2(tamanhos.contains(QSize(16, 16)) && tamanhos.contains(QSize(256, 256)),
           qPrintable(QStringLiteral("%1 sizes").arg(tamanhos.size())));
  // A listed size does not show that anything is drawn, so one pixel near the top middle must be
  // fully opaque.
  QCOMPARE(QApplication::windowIcon().pixmap(32).toImage().pixelColor(16, 2).alpha(), 255);
}

// The enums travel as int columns and are cast back where they are used. Enter is tried on both
// kinds of box, Esc on the plain one.
void TesteCaixas::TheRealBoxClosesWithTheKey_data() {
  QTest::addColumn<int>("icone");
  QTest::addColumn<int>("tecla");
  QTest::addColumn<int>("iconeQt");
  QTest::newRow("plain box, Enter")
      << int(Icone::kNenhum) << int(Qt::Key_Return) << int(QMessageBox::NoIcon);
  QTest::newRow("plain box, Esc") << int(Icone::kNenhum) << int(Qt::Key_Escape)
                                  << int(QMessageBox::NoIcon);
  QTest::newRow("error box, Enter")
      << int(Icone::kParada) << int(Qt::Key_Return) << int(QMessageBox::Critical);
}

// The real Qt box, shown and closed with the key.
void TesteCaixas::TheRealBoxClosesWithTheKey() {
  QFETCH(int, icone);
  QFETCH(int, tecla);
  QFETCH(int, iconeQt);
  QString titulo, texto;
  // Starts at a value that is no icon, so a callback that never ran cannot pass for
  // QMessageBox::NoIcon.
  int visto = -1, botoes = 0;
  QString botao;
  bool centrada = false, daJanela = false;
  // The program's window, away from the centre: the box belongs to it (the
  // window system keeps an owned window above its owner), yet is centred on
  // the screen.
  QWidget janela;
  janela.setGeometry(10, 10, 200, 100);
  janela.show();
  // The box compares its transient parent with the window's handle, so the window has to be on
  // screen first.
  QVERIFY(QTest::qWaitForWindowExposed(&janela));
  // Registered before Mostra(), because the box is inspected while it is open and the results are
  // compared after it has closed.
  AoAbrir<QMessageBox>([&](QMessageBox* caixa) {
    daJanela = caixa->windowHandle() != nullptr &&
               caixa->windowHandle()->transientParent() == janela.windowHandle();
    titulo = caixa->windowTitle();
    texto = caixa->text();
    visto = caixa->icon();
    botoes = static_cast<int>(caixa->buttons().size());
    if (!caixa->buttons().isEmpty()) botao = caixa->buttons().first()->text();
    const QPoint meio = caixa->screen()->availableGeometry().center();
    // Two pixels of slack allow for the rounding of centres when a width or height is even.
    centrada = (caixa->frameGeometry().center() - meio).manhattanLength() <= 2;
    // Last in the callback: the key closes the box, so everything must have been read from it by
    // now.
    QTest::keyClick(caixa, static_cast<Qt::Key>(tecla));
  });
  AvisosQt reais;
  bool forcado = false;  // the key did not close it
  QObject vigia;         // ends the timer with the test
  // Without this, a box that ignored the key would hang the run. After five seconds it is closed
  // by force, and the check on forcado fails the case.
  QTimer::singleShot(5000, &vigia, [&forcado] {
    if (QWidget* aberta = QApplication::activeModalWidget()) {
      forcado = true;
      aberta->close();
    }
  });
  // The message separates its lines with \r, and the box must show \n: the comparison of texto
  // below checks that conversion.
  reais.Mostra({QStringLiteral("Ximbra"), static_cast<Icone>(icone),
                QStringLiteral("Arquivo a.txt gerado com sucesso.\rValor Total: 1,00")});
  QVERIFY(!forcado);
  QCOMPARE(titulo, QStringLiteral("Ximbra"));
  QCOMPARE(visto, iconeQt);
  QCOMPARE(texto, QStringLiteral("Arquivo a.txt gerado com sucesso.\nValor Total: 1,00"));
  QCOMPARE(botoes, 1);
  QCOMPARE(botao, QStringLiteral("OK"));
  QVERIFY(centrada);
  QVERIFY(daJanela);
}

// Each row pairs an error with the boxes expected for it, one string per box in the form
// title|icon|text.
void TesteCaixas::AnErrorLeavingAHandlerIsShown_data() {
  QTest::addColumn<std::shared_ptr<std::exception_ptr>>("erro");
  QTest::addColumn<QStringList>("caixas");
  // The parameter is generic so that make_exception_ptr() stores the error with its own type, not
  // sliced down to a base class.
  auto erro = [](auto e) {
    return std::make_shared<std::exception_ptr>(std::make_exception_ptr(e));
  };
  const QString t = TituloAplicacao();
  // Byte 0xE1 is "á" in Windows-1252 but no valid UTF-8 here, so a wrong decoding would show. The
  // box also adds the final full stop.
  QTest::newRow("database text, decoded as Windows-1252")
      << erro(ErroBanco(1045, "Acesso negado para o usu\xe1rio"))
      << QStringList{t + "|stop|Acesso negado para o usuário."};
  // Where Windows-1252 is not Latin-1: every code from 0x80 to 0x9F, in order. The five
  // it leaves free (0x81, 0x8D, 0x8F, 0x90, 0x9D) stay the C1 controls.
  QTest::newRow("database text, Windows-1252 beyond Latin-1")
      << erro(ErroBanco(1105,
                        "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
                        "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f"))
      << QStringList{t +
                     "|stop|"
                     "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F"
                     "\u0090‘’“”•–—˜™š›œ\u009DžŸ."};
  // The program's own errors hold UTF-8, so these bytes must not go through the Windows-1252
  // decoding used for database errors.
  QTest::newRow("own text, UTF-8")
      << erro(Erro("Não foi possível")) << QStringList{t + "|stop|Não foi possível."};
  // A text that already ends in a full stop does not get a second one.
  QTest::newRow("ends in a full stop") << erro(Erro("Falhou.")) << QStringList{t + "|stop|Falhou."};
  // A trailing blank also keeps the full stop away, and the blank itself stays.
  QTest::newRow("ends in a blank") << erro(Erro("Falhou ")) << QStringList{t + "|stop|Falhou "};
  // The refused text appears in quotes inside the message, and here too a full stop ends it.
  QTest::newRow("integer conversion") << erro(ErroConversao("99999999999"))
                                      << QStringList{t +
                                                     "|stop|'99999999999' is not a valid integer "
                                                     "value."};
  // The expected list is empty: the error is still caught, but no box may open.
  QTest::newRow("silent abort shows nothing") << erro(AbortoSilencioso()) << QStringList{};
}

// The application's notify() catches what leaves an event handler and shows
// it; the program goes on.
void TesteCaixas::AnErrorLeavingAHandlerIsShown() {
  QFETCH(std::shared_ptr<std::exception_ptr>, erro);
  QFETCH(QStringList, caixas);
  // Created before the event is sent, so that it is there to record the boxes instead of a real
  // one blocking the test.
  GravadorAvisos gravador;
  Falhador falhador(*erro);
  QEvent evento(QEvent::User);
  // sendEvent() is synchronous and passes through the application's notify(), so any box has been
  // recorded when it returns. An error that notify() let through would escape here.
  QCoreApplication::sendEvent(&falhador, &evento);
  QCOMPARE(gravador.Resumo(), caixas);
}

void TesteCaixas::NomeParaCaixa_data() {
  QTest::addColumn<QString>("nome");
  QTest::addColumn<QString>("caixa");
  QTest::newRow("no blank") << "/tmp/saida.txt"
                            << "/tmp/saida.txt";
  QTest::newRow("a blank") << "/tmp/minha saida.txt"
                           << "\"/tmp/minha saida.txt\"";
  // Beginning with a quote is enough to leave the name alone, even though no quote closes it.
  QTest::newRow("blank, begins with a quote") << "\"/tmp/a b.txt"
                                              << "\"/tmp/a b.txt";
  // A quote further in does not count as quoted, and it is neither doubled nor escaped.
  QTest::newRow("blank, quote inside") << "/tmp/x\"a b.txt"
                                       << "\"/tmp/x\"a b.txt\"";
}

void TesteCaixas::NomeParaCaixa() {
  QFETCH(QString, nome);
  QFETCH(QString, caixa);
  // Qualified for the same reason as the title function: the slot's name hides it.
  QCOMPARE(ui::NomeParaCaixa(nome), caixa);
}

// In the expected text, %1 stands for the test's folder, whose path is known only at run time.
void TesteCaixas::TheBrowseDialog_data() {
  QTest::addColumn<bool>("altBaixo");    // opened with Alt+Down, not the button
  QTest::addColumn<QString>("escolha");  // empty: Esc in the dialog
  QTest::addColumn<QString>("esperado");
  QTest::newRow("new file") << false << "nova.txt"
                            << "%1/nova.txt";
  QTest::newRow("name with a blank") << false << "minha saida.txt"
                                     << "\"%1/minha saida.txt\"";
  // The box holds "antes" beforehand, so cancelling must leave exactly that.
  QTest::newRow("Alt+Down, cancelled") << true << ""
                                       << "antes";
}

// The real dialog through the browse button: its title and filter, a file
// that need not exist, and Esc and Enter belonging to it.
void TesteCaixas::TheBrowseDialog() {
  QFETCH(bool, altBaixo);
  QFETCH(QString, escolha);
  QFETCH(QString, esperado);
  // The process number keeps two runs at the same time out of each other's folder.
  const QString pasta =
      QDir::tempPath() + "/ximbra-ui-" + QString::number(QCoreApplication::applicationPid());
  QDir().mkpath(pasta);
  CaixaArquivo caixa;
  caixa.setText(QStringLiteral("antes"));
  QString titulo;
  QStringList filtros;
  // No valid file mode, so a callback that never ran fails the comparison below.
  int modo = -1;
  bool nativo = false;  // the platform's own dialog asked for
  // Runs against the open dialog, so its properties are copied out here: the dialog may be gone
  // when the checks run.
  AoAbrir<QFileDialog>([&](QFileDialog* dialogo) {
    titulo = dialogo->windowTitle();
    filtros = dialogo->nameFilters();
    modo = dialogo->fileMode();
    // Only the request is tested. The platform may still show Qt's own dialog, which the lookup of
    // the name field depends on.
    nativo = !dialogo->testOption(QFileDialog::DontUseNativeDialog);
    if (escolha.isEmpty()) {
      QTest::keyClick(dialogo, Qt::Key_Escape);
      return;
    }
    // The box holds only a bare name, so the dialog is moved to the test's folder before the
    // choice is typed.
    dialogo->setDirectory(pasta);
    auto* nome = dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // A failure here returns from the lambda only. The dialog then stays open until the timer
    // below closes it.
    QVERIFY(nome != nullptr);
    nome->setText(escolha);
    QTest::keyClick(nome, Qt::Key_Return);
  });
  bool forcado = false;  // the key did not close it
  QObject vigia;         // ends the timer with the test
  // Same guard as for the message box: a dialog that did not close with the key would otherwise
  // hang the run.
  QTimer::singleShot(5000, &vigia, [&forcado] {
    if (QWidget* aberta = QApplication::activeModalWidget()) {
      forcado = true;
      aberta->close();
    }
  });
  // Both ways in must lead to the same dialog, so the checks after this are shared by all rows.
  if (altBaixo) {
    QTest::keyClick(&caixa, Qt::Key_Down, Qt::AltModifier);
  } else {
    caixa.BotaoProcura()->trigger();
  }
  QVERIFY(!forcado);
  QCOMPARE(titulo, QStringLiteral("Browse"));
  QCOMPARE(filtros, QStringList{QStringLiteral("All files (*.*)")});
  QCOMPARE(modo, int(QFileDialog::AnyFile));
  QVERIFY(nativo);
  // The cancelled row has no placeholder, and arg() would print a warning about a missing one.
  if (esperado.contains("%1")) {
    esperado = esperado.arg(pasta);
#ifdef _WIN32
    // The name as Windows writes it, "C:\users\...", not Qt's "C:/users/...".
    esperado.replace(u'/', u'\\');
#endif
  }
  QCOMPARE(caixa.text(), esperado);
  // The chosen file was never created, as the dialog accepts a new name, so only the folder has to
  // go.
  QDir(pasta).removeRecursively();
}

// In all but the last row the path hangs below a folder that the test creates, of which only "sub"
// exists.
void TesteCaixas::TheBrowseDialogOpensInTheFolderOfTheName_data() {
  QTest::addColumn<QString>("texto");  // %1: a folder of the test's, sub in it
  QTest::addColumn<QString>("pasta");  // empty: the current folder
  QTest::addColumn<QString>("arquivo");
  QTest::newRow("a name in a folder") << "%1/sub/saida.txt"
                                      << "%1/sub"
                                      << "saida.txt";
  // The surrounding quotes must be taken off before the path is split, or the folder would begin
  // with a quote.
  QTest::newRow("in quotes, with a blank") << "\"%1/sub/minha saida.txt\""
                                           << "%1/sub"
                                           << "minha saida.txt";
  // Nothing chosen: OK would put the name in another folder.
  QTest::newRow("folders not there yet") << "%1/falta/outra/x.txt"
                                         << "%1"
                                         << "";
  // With no folder in the name the dialog starts in the current one, and the name still counts as
  // chosen.
  QTest::newRow("a name alone") << "saida.txt"
                                << ""
                                << "saida.txt";
}

// Whatever the program's folder, the dialog starts where the box's name is.
void TesteCaixas::TheBrowseDialogOpensInTheFolderOfTheName() {
  QFETCH(QString, texto);
  QFETCH(QString, pasta);
  QFETCH(QString, arquivo);
  const QString raiz =
      QDir::tempPath() + "/ximbra-pasta-" + QString::number(QCoreApplication::applicationPid());
  QDir().mkpath(raiz + "/sub");
  // The row with a bare name has no %1, so arg() is skipped for it.
  if (texto.contains(u'%')) texto = texto.arg(raiz);
  pasta = pasta.isEmpty() ? QDir::currentPath() : pasta.arg(raiz);
  // The box holds names as the system writes them.
  CaixaArquivo caixa;
  caixa.setText(QDir::toNativeSeparators(texto));
  QString aberta, escolhido;
  AoAbrir<QFileDialog>([&](QFileDialog* dialogo) {
    aberta = dialogo->directory().absolutePath();
    auto* nome = dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // When the field is missing escolhido stays empty, which makes the rows that expect a file
    // name fail.
    if (nome != nullptr) escolhido = nome->text();
    QTest::keyClick(dialogo, Qt::Key_Escape);
  });
  caixa.BotaoProcura()->trigger();
  QCOMPARE(aberta, QDir(pasta).absolutePath());
  QCOMPARE(escolhido, arquivo);
  // The dialog was left with Esc, so the box must still hold the same text, quotes included.
  QCOMPARE(caixa.text(), QDir::toNativeSeparators(texto));
  QDir(raiz).removeRecursively();
}

void TesteCaixas::ADroppedFileFillsTheBox() {
  CaixaArquivo caixa;
  caixa.setText(QStringLiteral("antes"));
  QMimeData dados;
  // The name has a blank, so the test also covers the quoting of dropped names.
  dados.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/minha saida.txt"))});
  // A real drop is preceded by an enter event, and the target has to accept that one before a drop
  // may follow.
  QDragEnterEvent entra(QPoint(10, 10), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&caixa, &entra);
  QVERIFY(entra.isAccepted());
  QDropEvent solta(QPointF(10, 10), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&caixa, &solta);
#ifdef _WIN32
  // The leading slash becomes a backslash too; no drive letter is added, as the URL has none.
  QCOMPARE(caixa.text(), QStringLiteral("\"\\tmp\\minha saida.txt\""));
#else
  QCOMPARE(caixa.text(), QStringLiteral("\"/tmp/minha saida.txt\""));
#endif
}

// Text that is not yet a date leaves the last valid one in force.
void TesteCaixas::ATypedDateKeepsTheLastValidOne() {
  CaixaData caixa;
  caixa.DefineData(QDate(2005, 7, 15));
  QCOMPARE(caixa.text(), QStringLiteral("15/07/2005"));
  // With everything selected, the typed digits replace the old date from the first position on.
  caixa.selectAll();
  // Four digits fill the day and month. The mask skips the separators, and the year stays as four
  // blanks.
  QTest::keyClicks(&caixa, QStringLiteral("3112"));
  QCOMPARE(caixa.displayText(), QStringLiteral("31/12/    "));
  QVERIFY(!caixa.TextoValido());
  QCOMPARE(caixa.Data(), QDate(2005, 7, 15));
  // Typing goes on at the cursor. The years "2", "20" and "200" are incomplete and change nothing;
  // the fourth digit completes the date.
  QTest::keyClicks(&caixa, QStringLiteral("2006"));
  QCOMPARE(caixa.Data(), QDate(2006, 12, 31));
  // 31/02 is no date.
  caixa.selectAll();
  // All eight positions are filled this time, so it is the calendar check that refuses the text,
  // not a missing digit.
  QTest::keyClicks(&caixa, QStringLiteral("31022006"));
  QVERIFY(!caixa.TextoValido());
  QCOMPARE(caixa.Data(), QDate(2006, 12, 31));
}

void TesteCaixas::AltDelEmptiesTheDate() {
  CaixaData caixa;
  caixa.DefineData(QDate(2005, 7, 15));
  QTest::keyClick(&caixa, Qt::Key_Delete, Qt::AltModifier);
  // The separators remain in an empty box, so emptiness is judged by the three fields and not by
  // the length of the text.
  QCOMPARE(caixa.displayText(), QStringLiteral("  /  /    "));
  QVERIFY(caixa.TextoValido());
  QVERIFY(caixa.Data().isNull());
}

void TesteCaixas::TheDateWithAnotherSeparator() {
  CaixaData caixa;
  caixa.DefineData(QDate(2005, 7, 15));
  // The mask is rebuilt while a date is set; the date must survive that and show with the new
  // separator.
  caixa.DefineSeparador(QStringLiteral("."));
  QCOMPARE(caixa.text(), QStringLiteral("15.07.2005"));
  QCOMPARE(caixa.Data(), QDate(2005, 7, 15));
  caixa.selectAll();
  // Only digits are typed, which shows that the new mask also skips its literal. Day 1 and month 2
  // differ, so swapped fields would show.
  QTest::keyClicks(&caixa, QStringLiteral("01022003"));
  QCOMPARE(caixa.Data(), QDate(2003, 2, 1));
}

// The box starts on the 15th and the calendar is moved to the 20th, so the resulting date tells
// whether the choice was taken.
void TesteCaixas::EnterAndEscInTheOpenCalendar_data() {
  QTest::addColumn<int>("tecla");
  QTest::addColumn<QDate>("esperada");
  QTest::newRow("Enter picks the day") << int(Qt::Key_Return) << QDate(2005, 7, 20);
  QTest::newRow("Esc closes it only") << int(Qt::Key_Escape) << QDate(2005, 7, 15);
}

void TesteCaixas::EnterAndEscInTheOpenCalendar() {
  QFETCH(int, tecla);
  QFETCH(QDate, esperada);
  QWidget janela;
  // Owned by the window, which deletes it when the case ends.
  auto* caixa = new CaixaData(&janela);
  janela.show();
  // The focus and the key handling of a popup need an active window, not merely a visible one.
  QVERIFY(QTest::qWaitForWindowActive(&janela));
  caixa->setFocus();
  caixa->DefineData(QDate(2005, 7, 15));
  QTest::keyClick(caixa, Qt::Key_Down, Qt::AltModifier);
  QCalendarWidget* calendario = caixa->Calendario();
  QVERIFY(calendario != nullptr);
  QCOMPARE(calendario->selectedDate(), QDate(2005, 7, 15));
  // Selecting a day by code emits neither clicked nor activated, so the box keeps the 15th until
  // the key arrives.
  calendario->setSelectedDate(QDate(2005, 7, 20));
  // Sent without naming a widget, unlike the key above, so that it takes the path of a real key
  // press.
  Tecla(static_cast<Qt::Key>(tecla));
  // Retried for a while, since the closing may need a turn of the event loop.
  QTRY_VERIFY(caixa->Calendario() == nullptr);
  QCOMPARE(caixa->Data(), esperada);
  // The key was meant for the calendar; had it reached the window as well, the window could have
  // closed.
  QVERIFY(janela.isVisible());
}

int main(int argc, char** argv) {
  // A platform chosen by the caller wins. Otherwise the tests run without a display, and this must
  // be set before the application object exists.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Also before the application is built, because Qt reads the locale from the environment.
  qputenv("LC_ALL", "pt_BR.UTF-8");
  // Widgets need an application object, and this class brings the notify(), translation and icon
  // that the cases check.
  Aplicacao aplicacao(argc, argv);
  TesteCaixas casos;
  return QTest::qExec(&casos, argc, argv);
}

#include "caixas_test.moc"
