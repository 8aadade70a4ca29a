// The pictures the window draws itself: the generate button's glyph (a
// normal and a disabled image) and the date boxes' calendar button.
#pragma once

#include <QIcon>

namespace ximbra::ui {

// A sheet of paper with text lines and a green arrow; the disabled image is
// the same picture in greys.
QIcon IconeGerar();

// A small calendar page.
QIcon IconeCalendario();

}  // namespace ximbra::ui
