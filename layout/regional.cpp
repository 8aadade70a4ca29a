/*
 * Works out the date, thousands and decimal separators of a locale. The system's locale, or a
 * given one, is first reduced to strings, and SeparadoresDoLocale decides from those alone, so it
 * can be tried with patterns of no real locale. No state is kept between calls.
 */
#include "layout/regional.h"

#include <QChar>
#include <QString>
#include <string>

namespace ximbra::layout {

Separadores SeparadoresDoLocale(std::string_view nome, std::string_view formatoData,
                                std::string_view milhar, std::string_view decimal) {
  const Separadores padrao;
  if (nome == "C" || nome == "POSIX" || nome.starts_with("C.") || nome.starts_with("POSIX.")) {
    return padrao;
  }
  const QString formato =
      QString::fromUtf8(formatoData.data(), static_cast<qsizetype>(formatoData.size()));
  // UCS-4 makes each character one element. "dd.MM.yy" skips two letters and stops at the first
  // ".".
  for (const char32_t c : formato.toUcs4()) {
    const bool letra = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    // A format character (a bidirectional mark) is invisible: it separates
    // nothing, and the server would not read a date joined by it.
    if (letra || c == U' ' || c == U'\'' || QChar::category(c) == QChar::Other_Format) continue;
    Separadores s;
    s.data = QString::fromUcs4(&c, 1).toStdString();
    // An empty string leaves the default from Separadores in place.
    if (!milhar.empty()) s.milhar = std::string(milhar);
    if (!decimal.empty()) s.decimal = std::string(decimal);
    return s;
  }
  return padrao;
}

Separadores SeparadoresDe(const QLocale& locale) {
  return SeparadoresDoLocale(
      locale.name().toStdString(), locale.dateFormat(QLocale::ShortFormat).toStdString(),
      locale.groupSeparator().toStdString(), locale.decimalPoint().toStdString());
}

Separadores SeparadoresDoSistema() { return SeparadoresDe(QLocale::system()); }

}  // namespace ximbra::layout
