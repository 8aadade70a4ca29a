/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, and gives long paths the form
 * Windows accepts. UTF-16 is the hub: Ansi goes through Largo, and AnsiExato converts its result
 * back with DoAnsi to prove that nothing changed. A conversion first calls the system without a
 * buffer to learn the size, then again to fill a string of that size.
 */
#include "util/texto_windows.h"

#include <windows.h>

namespace ximbra::janelas {

std::wstring Largo(std::string_view utf8) {
  // A length of zero is an error to the system call, so empty text is answered first.
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring largo(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), largo.data(), n);
  return largo;
}

std::wstring CaminhoLargo(std::string_view utf8) {
  // MAX_PATH is 260, so a path of up to 247 UTF-16 units passes unchanged; from 248 on it needs
  // the prefix.
  std::wstring largo = Largo(utf8);
  // The shortest limit is a folder's: MAX_PATH less room for an 8.3 name.
  if (largo.size() < MAX_PATH - 12 || largo.starts_with(L"\\\\?\\")) return largo;
  // The "\\?\" form is taken as it stands: "/", "." and ".." are resolved
  // first, and a relative path is made whole.
  std::wstring inteiro(largo.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(largo.c_str(), static_cast<DWORD>(inteiro.size()),
                                       inteiro.data(), nullptr);
    if (n == 0) return largo;
    // On success n leaves out the terminator and is below the buffer's size; otherwise it is the
    // size needed, terminator included, and the loop tries again.
    if (n < inteiro.size()) {
      inteiro.resize(n);
      break;
    }
    inteiro.resize(n);
  }
  // Tested before the plain "\\" case, which would match a device too and give it the UNC prefix.
  if (inteiro.starts_with(L"\\\\.\\")) return inteiro;  // a device
  if (inteiro.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + inteiro.substr(2);
  return L"\\\\?\\" + inteiro;
}

std::string Utf8(std::wstring_view largo) {
  if (largo.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string texto(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), texto.data(), n,
                        nullptr, nullptr);
  return texto;
}

std::string Ansi(std::string_view utf8) {
  const std::wstring largo = Largo(utf8);
  if (largo.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, largo.data(), static_cast<int>(largo.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string texto(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, largo.data(), static_cast<int>(largo.size()), texto.data(), n,
                        nullptr, nullptr);
  return texto;
}

std::optional<std::string> AnsiExato(std::wstring_view largo) {
  // Empty text has an exact form, so it gives an empty string and not nullopt.
  if (largo.empty()) return std::string();
  BOOL trocado = FALSE;
  const int n =
      ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, largo.data(),
                            static_cast<int>(largo.size()), nullptr, 0, nullptr, &trocado);
  // The sizing call already reports a replaced character, so text without an exact form ends here.
  if (trocado || n <= 0) return std::nullopt;
  std::string texto(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, largo.data(), static_cast<int>(largo.size()),
                        texto.data(), n, nullptr, &trocado);
  // A character that came back other than it went (a best fit the flag did
  // not stop) is no exact form either.
  if (trocado || DoAnsi(texto) != largo) return std::nullopt;
  return texto;
}

std::wstring DoAnsi(std::string_view ansi) {
  if (ansi.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring largo(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), largo.data(), n);
  return largo;
}

}  // namespace ximbra::janelas
