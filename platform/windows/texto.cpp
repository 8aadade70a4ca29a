#include "platform/windows/texto.h"

#include <windows.h>

namespace ximbra::plataforma {
namespace {

// The bytes of code page `pagina` as UTF-16.
std::wstring DaPagina(UINT pagina, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int n =
      ::MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring largo(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), largo.data(), n);
  return largo;
}

// UTF-16 in code page `pagina`; `trocado` (nullptr for UTF-8, which takes
// none) says whether a character had no byte there.
std::string NaPagina(UINT pagina, DWORD opcoes, std::wstring_view largo, BOOL* trocado) {
  if (largo.empty()) return {};
  const int n = ::WideCharToMultiByte(pagina, opcoes, largo.data(), static_cast<int>(largo.size()),
                                      nullptr, 0, nullptr, trocado);
  std::string texto(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(pagina, opcoes, largo.data(), static_cast<int>(largo.size()), texto.data(),
                        n, nullptr, trocado);
  return texto;
}

}  // namespace

std::wstring Largo(std::string_view utf8) { return DaPagina(CP_UTF8, utf8); }

std::wstring CaminhoLargo(std::string_view utf8) {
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
    if (n < inteiro.size()) {
      inteiro.resize(n);
      break;
    }
    inteiro.resize(n);
  }
  if (inteiro.starts_with(L"\\\\.\\")) return inteiro;  // a device
  if (inteiro.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + inteiro.substr(2);
  return L"\\\\?\\" + inteiro;
}

std::string Utf8(std::wstring_view largo) { return NaPagina(CP_UTF8, 0, largo, nullptr); }

std::string Ansi(std::string_view utf8) { return NaPagina(CP_ACP, 0, Largo(utf8), nullptr); }

std::optional<std::string> AnsiExato(std::wstring_view largo) {
  BOOL trocado = FALSE;
  std::string texto = NaPagina(CP_ACP, WC_NO_BEST_FIT_CHARS, largo, &trocado);
  // A character that came back other than it went (a best fit the flag did
  // not stop, or a failure that gave nothing) is no exact form either.
  if (trocado || DoAnsi(texto) != largo) return std::nullopt;
  return texto;
}

std::wstring DoAnsi(std::string_view ansi) { return DaPagina(CP_ACP, ansi); }

}  // namespace ximbra::plataforma
