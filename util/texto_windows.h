// Text conversions for the Windows platform files only: the program's UTF-8
// to and from the system's UTF-16 and the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace ximbra::janelas {

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring Largo(std::string_view utf8);
std::string Utf8(std::wstring_view largo);
// UTF-8 to the ANSI code page (GetACP()); a character it lacks becomes "?".
std::string Ansi(std::string_view utf8);

}  // namespace ximbra::janelas
