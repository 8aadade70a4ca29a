// The separators of the user's regional settings: the date separator of the
// query and the date boxes, the thousands and decimal separators of the
// total. The locale is the one Qt reads from the environment (LC_ALL, LANG
// and the like), described by Qt's own locale data, so it needs no locale
// installed on the system.
#pragma once

#include <QLocale>
#include <string_view>

#include "layout/linha.h"

namespace ximbra::layout {

// The separators of a locale, from its name ("C", "POSIX", "pt_BR"...), its
// short date pattern (UTF-8) and its group and decimal separators. The date
// separator is the first character of the pattern that is no ASCII letter,
// blank, quote or format character (Unicode category Cf, such as the
// right-to-left mark before each "/" of "d\u200F/M\u200F/yyyy"). The C and
// POSIX locales, and a pattern without a separator, give "/", "," and ".".
Separadores SeparadoresDoLocale(std::string_view nome, std::string_view formatoData,
                                std::string_view milhar, std::string_view decimal);

// The same for a locale as Qt describes it.
Separadores SeparadoresDe(const QLocale& locale);

// The system locale's.
Separadores SeparadoresDoSistema();

}  // namespace ximbra::layout
