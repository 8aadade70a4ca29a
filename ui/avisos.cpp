#include "ui/avisos.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "ui/aplicacao.h"

namespace ximbra::ui {
namespace {

Avisos* atuais = nullptr;

// The window the box belongs to: the active one, else the first visible
// window of the program; nullptr when there is none.
QWidget* Dono() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* ativa = QApplication::activeWindow()) return ativa;
  for (QWidget* janela : QApplication::topLevelWidgets()) {
    if (janela->isVisible() && janela->isWindow() && janela->windowType() != Qt::Popup &&
        janela->windowType() != Qt::ToolTip) {
      return janela;
    }
  }
  return nullptr;
}

// Owned by the program's window, so that the window system keeps it above
// that window, yet centred on the screen rather than on its owner. Its
// Ctrl+C puts its caption, text and buttons on the clipboard for a support
// request, on every platform in the block Windows programs give.
class Caixa final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* evento) override {
    if (evento != QKeySequence::Copy) {
      QMessageBox::keyPressEvent(evento);
      return;
    }
    QStringList botoes;
    for (const QAbstractButton* botao : buttons()) botoes << botao->text();
    QGuiApplication::clipboard()->setText(TextoParaCopiar(windowTitle(), text(), botoes));
    evento->accept();
  }

  void showEvent(QShowEvent* evento) override {
    QMessageBox::showEvent(evento);  // gives the box its size
    const QScreen* tela = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    if (tela == nullptr) tela = QGuiApplication::primaryScreen();
    if (tela == nullptr) return;
    QRect lugar = frameGeometry();
    lugar.moveCenter(tela->availableGeometry().center());
    move(lugar.topLeft());
  }
};

Avisos& Atuais() {
  static AvisosQt reais;
  return atuais != nullptr ? *atuais : reais;
}

}  // namespace

void AvisosQt::Mostra(const Aviso& aviso) {
  // A carriage return alone ends a line too; QLabel only breaks at LF.
  QString texto = aviso.texto;
  texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

  // Application modal; a box without an owner could go behind the window.
  Caixa caixa(aviso.icone == Icone::kParada ? QMessageBox::Critical : QMessageBox::NoIcon,
              aviso.titulo, texto, QMessageBox::NoButton, Dono());
  caixa.setWindowModality(Qt::ApplicationModal);
  caixa.setTextFormat(Qt::PlainText);
  caixa.setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPushButton* ok = caixa.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  caixa.setDefaultButton(ok);
  caixa.setEscapeButton(ok);
  caixa.exec();
}

QString TextoParaCopiar(const QString& titulo, const QString& texto, const QStringList& botoes) {
  const QString linha = QStringLiteral("---------------------------\n");
  QString copia = linha + titulo + u'\n' + linha + texto + u'\n' + linha;
  for (const QString& botao : botoes) copia += botao + QStringLiteral("   ");
  return copia + u'\n' + linha;
}

void DefineAvisos(Avisos* avisos) { atuais = avisos; }

void MostraMensagem(const QString& texto) {
  Atuais().Mostra({TituloAplicacao(), Icone::kNenhum, texto});
}

void MostraErro(const QString& texto) {
  Atuais().Mostra({TituloAplicacao(), Icone::kParada, texto});
}

}  // namespace ximbra::ui
