#include "ui/moldura.h"

#include <QLayout>

namespace ximbra::ui {

// The window manager's tool window.
Qt::WindowFlags FlagsDaMoldura() {
  return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void AjustaMoldura(QWidget&) {}

void ConfereArea(QWidget&) {}

void PosicionaProgresso(QWidget& progresso, const QWidget& janela) {
  // Its size as it will show: styled, its layout applied.
  progresso.ensurePolished();
  if (QLayout* disposicao = progresso.layout()) disposicao->activate();
  progresso.adjustSize();
  // geometry() of a window is its client area, on the screen; move() places
  // the frame, title bar included.
  const QRect cliente = janela.geometry();
  progresso.move(cliente.center().x() - progresso.width() / 2, cliente.top());
}

}  // namespace ximbra::ui
