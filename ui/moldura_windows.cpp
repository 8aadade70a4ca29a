#include <windows.h>

#include <QGuiApplication>

#include "ui/moldura.h"

namespace ximbra::ui {

// An ordinary window (Qt::Tool would give WS_EX_TOOLWINDOW alone and show it
// without activating it); AjustaMoldura gives it the tool-window frame.
Qt::WindowFlags FlagsDaMoldura() {
  return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void AjustaMoldura(QWidget& janela) {
  if (QGuiApplication::platformName() != QLatin1String("windows")) return;
  const auto hwnd = reinterpret_cast<HWND>(janela.winId());
  const LONG_PTR estilo = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, estilo | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW);
  // The frame is drawn again with the new style (the window is not shown yet).
  ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void PosicionaProgresso(QWidget&, const QWidget&) {}

}  // namespace ximbra::ui
