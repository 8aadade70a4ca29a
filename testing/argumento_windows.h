// One argument of a Windows command line, quoted so that the C library's
// split gives it back as it is: in quotes, with the backslashes before a
// quote (and before the closing one) doubled. For the harness's Windows half
// (testing/suporte_windows.cpp) and the console program
// (testing/consola_windows.cpp), which builds alone.
#pragma once

#include <cstddef>
#include <string>

namespace ximbra::teste {

inline std::wstring ArgumentoWindows(const std::wstring& arg) {
  std::wstring r = L"\"";
  std::size_t barras = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    r.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
    barras = 0;
    r += c;
  }
  r.append(barras * 2, L'\\');
  return r + L"\"";
}

}  // namespace ximbra::teste
