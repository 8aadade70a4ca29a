// guarda_teste: a generation's Guarda on a console, for the test of a
// console's Ctrl-C that ends the program while the generation leaves its
// Guarda (util/windows_test.cpp).
//
//   guarda_teste PRONTO
//
// Holds an action for the interruption and, inside it, a Guarda whose message
// is "interrompida"; PRONTO is made once both are in place. The action lets
// the main thread go on at once, as a statement stopped on the server fails
// the generation at once, and only then ends. Out of the Guarda, the main
// thread writes "a geração terminou antes" and ends with 2.
#include <windows.h>

#include <cstdio>
#include <fstream>

#include "util/interrupcao.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: guarda_teste PRONTO\n", stderr);
    return 64;
  }
  const HANDLE solta = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    const ximbra::interrupcao::AoInterromper acao(
        [solta] {
          ::SetEvent(solta);
          // The main thread has this long to get out of the Guarda.
          ::Sleep(1000);
        },
        5000);
    {
      const ximbra::interrupcao::Guarda guarda("interrompida\n");
      std::ofstream(argv[1]) << "pronto\n";
      ::WaitForSingleObject(solta, INFINITE);
    }
    std::fputs("a geração terminou antes\n", stderr);
  }
  ::CloseHandle(solta);
  return 2;
}
