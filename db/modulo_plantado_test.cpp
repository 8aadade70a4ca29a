// A module named as a login method of the client library (dialog.dll,
// dialog.so), standing for one a download or another account left where a
// program might load it from: once loaded it writes the file that
// XIMBRA_MODULO_MARCA names. For db/modulo_test.cpp.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace {

void Marca() {
  const char* marca = std::getenv("XIMBRA_MODULO_MARCA");
  if (marca == nullptr) return;
  if (std::FILE* arquivo = std::fopen(marca, "w")) {
    std::fputs("carregado\n", arquivo);
    std::fclose(arquivo);
  }
}

}  // namespace

#ifdef _WIN32
BOOL WINAPI DllMain(HINSTANCE, DWORD motivo, LPVOID) {
  if (motivo == DLL_PROCESS_ATTACH) Marca();
  return TRUE;
}
#else
__attribute__((constructor)) static void AoCarregar() { Marca(); }
#endif
