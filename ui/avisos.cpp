#include "ui/avisos.h"

#include <QMessageBox>
#include <QPushButton>

#include "ui/aplicacao.h"

namespace ximbra::ui {
namespace {

Avisos* atuais = nullptr;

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
  QMessageBox caixa(aviso.icone == Icone::Parada ? QMessageBox::Critical : QMessageBox::NoIcon,
                    aviso.titulo, texto, QMessageBox::NoButton);
  caixa.setTextFormat(Qt::PlainText);
  QPushButton* ok = caixa.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  caixa.setDefaultButton(ok);
  caixa.setEscapeButton(ok);
  caixa.exec();
}

void DefineAvisos(Avisos* avisos) { atuais = avisos; }

void MostraMensagem(const QString& texto) {
  Atuais().Mostra({TituloAplicacao(), Icone::Nenhum, texto});
}

void MostraErro(const QString& texto) {
  Atuais().Mostra({TituloAplicacao(), Icone::Parada, texto});
}

}  // namespace ximbra::ui
