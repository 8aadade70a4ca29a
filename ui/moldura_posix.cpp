#include "ui/moldura.h"

namespace ximbra::ui {

// The window manager's tool window.
Qt::WindowFlags FlagsDaMoldura() {
  return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void AjustaMoldura(QWidget&) {}

}  // namespace ximbra::ui
