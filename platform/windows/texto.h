// Text conversions for the Windows platform files only: the program's UTF-8
// to and from the system's UTF-16 and the ANSI code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ximbra::plataforma {

// UTF-8 to UTF-16; a byte that is not UTF-8 becomes U+FFFD.
std::wstring Largo(std::string_view utf8);
// A path as the file calls take it: Largo(), and past the old MAX_PATH limit
// the full path in the "\\?\" form ("\\?\UNC\" for a share), which no
// limit applies to whatever the machine's long-path policy says.
std::wstring CaminhoLargo(std::string_view utf8);
std::string Utf8(std::wstring_view largo);
// UTF-8 to the ANSI code page (GetACP()); a character it lacks becomes "?".
std::string Ansi(std::string_view utf8);
// UTF-16 to the ANSI code page; nothing when a character has no byte of its
// own there (no "?", no nearest letter).
std::optional<std::string> AnsiExato(std::wstring_view largo);
// The ANSI code page to UTF-16: every byte is a character.
std::wstring DoAnsi(std::string_view ansi);

}  // namespace ximbra::plataforma
