// consola_teste: runs a program on a console of its own, for the tests of
// what a console gives a Windows program (Ctrl-C, Ctrl-Break, typed keys).
//
//   consola_teste [--teclas TEXTO] [--evento c|break --quando ARQUIVO] PROGRAMA [ARGS...]
//
// The program shares this console and reads its standard input from it; its
// standard output and error are this program's own (the test's pipes).
// --teclas types TEXTO ("\n" is Enter) into the console before the
// program starts. --evento sends Ctrl-C or Ctrl-Break to the console once
// ARQUIVO exists (this program ignores it). Ends with the program's exit code;
// 125 when the program ended before ARQUIVO appeared, 126 when it could not
// be started, 124 when the event could not be sent (the program is ended).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// As the C library splits a command line.
std::wstring Argumento(const std::wstring& arg) {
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

BOOL WINAPI Ignora(DWORD) { return TRUE; }

void Digita(HANDLE entrada, const std::wstring& texto) {
  std::vector<INPUT_RECORD> eventos;
  for (wchar_t c : texto) {
    if (c == L'\n') c = L'\r';
    for (const BOOL baixo : {TRUE, FALSE}) {
      INPUT_RECORD r{};
      r.EventType = KEY_EVENT;
      r.Event.KeyEvent.bKeyDown = baixo;
      r.Event.KeyEvent.wRepeatCount = 1;
      r.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
      r.Event.KeyEvent.uChar.UnicodeChar = c;
      eventos.push_back(r);
    }
  }
  DWORD escritos = 0;
  ::WriteConsoleInputW(entrada, eventos.data(), static_cast<DWORD>(eventos.size()), &escritos);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring teclas, quando;
  DWORD evento = 0;
  bool comEvento = false;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    const std::wstring opcao = argv[i];
    if (opcao == L"--teclas") {
      teclas = argv[i + 1];
    } else if (opcao == L"--evento") {
      comEvento = true;
      evento = std::wstring(argv[i + 1]) == L"break" ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
    } else if (opcao == L"--quando") {
      quando = argv[i + 1];
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fputs("usage: consola_teste [--teclas T] [--evento c|break --quando F] PROGRAM [ARGS]\n",
               stderr);
    return 2;
  }

  const HANDLE saida = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE erro = ::GetStdHandle(STD_ERROR_HANDLE);
  ::FreeConsole();
  if (!::AllocConsole()) {
    std::fprintf(stderr, "consola_teste: AllocConsole failed (%lu)\n", ::GetLastError());
    return 126;
  }
  ::SetConsoleCtrlHandler(Ignora, TRUE);
  SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
  const HANDLE entrada = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &herdavel,
                                       OPEN_EXISTING, 0, nullptr);
  if (!teclas.empty()) Digita(entrada, teclas);
  for (HANDLE h : {saida, erro}) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  std::wstring linha = Argumento(argv[i]);
  for (int j = i + 1; j < argc; ++j) linha += L" " + Argumento(argv[j]);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = entrada;
  inicio.hStdOutput = saida;
  inicio.hStdError = erro;
  PROCESS_INFORMATION processo{};
  if (!::CreateProcessW(argv[i], linha.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &inicio, &processo)) {
    std::fprintf(stderr, "consola_teste: cannot start the program (%lu)\n", ::GetLastError());
    return 126;
  }
  ::CloseHandle(processo.hThread);
  if (comEvento) {
    for (;;) {
      if (::GetFileAttributesW(quando.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (!::GenerateConsoleCtrlEvent(evento, 0)) {
          // Wine 8 sends Ctrl-C only (Ctrl-Break is "not implemented" there).
          std::fprintf(stderr, "consola_teste: GenerateConsoleCtrlEvent failed (%lu)\n",
                       ::GetLastError());
          ::TerminateProcess(processo.hProcess, 124);
          ::CloseHandle(processo.hProcess);
          return 124;
        }
        break;
      }
      if (::WaitForSingleObject(processo.hProcess, 1) == WAIT_OBJECT_0) {
        ::CloseHandle(processo.hProcess);
        return 125;
      }
    }
  }
  ::WaitForSingleObject(processo.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(processo.hProcess, &status);
  ::CloseHandle(processo.hProcess);
  return static_cast<int>(status);
}
