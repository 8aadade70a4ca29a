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
  RECT cliente{};
  ::GetClientRect(hwnd, &cliente);
  const LONG_PTR estendido =
      ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW;
  ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, estendido);
  // The frame is drawn again with the new style (the window is not shown
  // yet), around the same client area: the tool window's caption is lower,
  // and keeping the outer size would make the client area taller (what a
  // message box shown before the window then leaves it with).
  RECT inteira = cliente;
  ::AdjustWindowRectEx(&inteira, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(estendido));
  ::SetWindowPos(hwnd, nullptr, 0, 0, inteira.right - inteira.left, inteira.bottom - inteira.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void ConfereArea(QWidget& janela) {
  if (QGuiApplication::platformName() != QLatin1String("windows")) return;
  const QSize fixa = janela.maximumSize();
  const auto hwnd = reinterpret_cast<HWND>(janela.winId());
  RECT cliente{};
  ::GetClientRect(hwnd, &cliente);
  if (cliente.right - cliente.left == fixa.width() &&
      cliente.bottom - cliente.top == fixa.height()) {
    return;
  }
  RECT inteira{0, 0, fixa.width(), fixa.height()};
  ::AdjustWindowRectEx(&inteira, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
  ::SetWindowPos(hwnd, nullptr, 0, 0, inteira.right - inteira.left, inteira.bottom - inteira.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PosicionaProgresso(QWidget&, const QWidget&) {}

}  // namespace ximbra::ui
