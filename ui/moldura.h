// The main window's frame, one file per platform (ui/posix/moldura.cpp,
// ui/windows/moldura.cpp): a tool-window frame with only a close box, on a
// window that the taskbar and the window switcher still know.
#pragma once

#include <QWidget>

namespace ximbra::ui {

// The flags the main window is made with.
Qt::WindowFlags FlagsDaMoldura();

// What the flags cannot say, on the native window (which it creates). On
// Windows, where Qt's tool windows get no taskbar button and no Alt+Tab
// entry and are shown without being activated, the window is an ordinary one
// given the tool-window frame (WS_EX_TOOLWINDOW) together with
// WS_EX_APPWINDOW, which puts it on the taskbar and in Alt+Tab. Nothing
// elsewhere, nor on a platform without native windows (offscreen).
void AjustaMoldura(QWidget& janela);

// Before the window first shows, after whatever ran an event loop since
// AjustaMoldura (a start-up's error box): on Windows the native window is
// given back the client area of the window's fixed size. Qt sizes the frame
// by the margins of the style the window was made with, not the tool
// window's lower caption, and a box's event loop applies that: 461 x 96,
// or, when the native window was made before the size was set, Qt's default
// of 640 x 483. Nothing elsewhere.
void ConfereArea(QWidget& janela);

// Puts the progress window, about to show, over the main window: elsewhere
// than on Windows over its client area, centred across it and never above
// it, so that the main window's title bar and close box stay in sight (a
// window manager centres a dialog over its parent's whole frame, and the
// progress window is taller than the client area). On Windows, where Qt
// places it, nothing.
void PosicionaProgresso(QWidget& progresso, const QWidget& janela);

}  // namespace ximbra::ui
