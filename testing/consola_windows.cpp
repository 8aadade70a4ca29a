// consola_teste: runs a program on a console of its own, for the tests of
// what a console's Ctrl-C and Ctrl-Break do to a Windows program.
//
//   consola_teste --evento c|break --quando ARQUIVO PROGRAMA [ARGS...]
//
// The program shares this console; its standard streams are this program's
// own (the test's pipes). --evento sends Ctrl-C or Ctrl-Break to the console once
// ARQUIVO exists (this program ignores it). Ends with the program's exit code;
// 125 when the program ended before ARQUIVO appeared, 126 when it could not
// be started, 124 when the event could not be sent (the program is ended).
#include <windows.h>

#include <cstdio>
#include <string>

#include "testing/argumento_windows.h"

namespace {

BOOL WINAPI Ignora(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring quando;
  DWORD evento = 0;
  bool comEvento = false;
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    const std::wstring opcao = argv[i];
    if (opcao == L"--evento") {
      comEvento = true;
      evento = std::wstring(argv[i + 1]) == L"break" ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
    } else if (opcao == L"--quando") {
      quando = argv[i + 1];
    } else {
      break;
    }
  }
  if (i >= argc || !comEvento || quando.empty()) {
    std::fputs("usage: consola_teste --evento c|break --quando FILE PROGRAM [ARGS]\n", stderr);
    return 2;
  }

  const HANDLE entrada = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE saida = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE erro = ::GetStdHandle(STD_ERROR_HANDLE);
  ::FreeConsole();
  if (!::AllocConsole()) {
    std::fprintf(stderr, "consola_teste: AllocConsole failed (%lu)\n", ::GetLastError());
    return 126;
  }
  ::SetConsoleCtrlHandler(Ignora, TRUE);
  for (HANDLE h : {entrada, saida, erro})
    ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  using ximbra::teste::ArgumentoWindows;
  std::wstring linha = ArgumentoWindows(argv[i]);
  for (int j = i + 1; j < argc; ++j) linha += L" " + ArgumentoWindows(argv[j]);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = entrada;
  inicio.hStdOutput = saida;
  inicio.hStdError = erro;
  PROCESS_INFORMATION processo{};
  const auto cria = [&] {
    return ::CreateProcessW(argv[i], linha.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &inicio, &processo);
  };
  BOOL criado = cria();
  if (!criado && ::GetLastError() == ERROR_INTERNAL_ERROR) {
    // Now and then Wine fails to start a program with this error: the program
    // never ran, so it is started once more, and the output says so.
    std::fprintf(stderr, "consola_teste: cannot start the program (%lu): starting it once more\n",
                 ::GetLastError());
    criado = cria();
  }
  if (!criado) {
    std::fprintf(stderr, "consola_teste: cannot start the program (%lu)\n", ::GetLastError());
    return 126;
  }
  ::CloseHandle(processo.hThread);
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
  ::WaitForSingleObject(processo.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(processo.hProcess, &status);
  ::CloseHandle(processo.hProcess);
  return static_cast<int>(status);
}
