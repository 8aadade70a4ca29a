#include "ui/avisos.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "ui/aplicacao.h"

namespace ximbra::ui {
namespace {

Avisos* atuais = nullptr;

// The box, whose Ctrl+C puts its caption, text and buttons on the clipboard
// for a support request, on every platform in the block Windows programs
// give.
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

  // No parent: the box is application modal and QDialog centres it on the
  // screen.
  Caixa caixa(aviso.icone == Icone::Parada ? QMessageBox::Critical : QMessageBox::NoIcon,
              aviso.titulo, texto, QMessageBox::NoButton);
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
  Atuais().Mostra({TituloAplicacao(), Icone::Nenhum, texto});
}

void MostraErro(const QString& texto) {
  Atuais().Mostra({TituloAplicacao(), Icone::Parada, texto});
}

}  // namespace ximbra::ui
