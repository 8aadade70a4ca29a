// Between the harness's shared part (testing/banco.cpp) and its platform
// halves (testing/suporte.cpp for POSIX, testing/suporte_windows.cpp).
#pragma once

#include <string>

namespace ximbra::teste {

// Runs scripts/servidor `acao` on the server folder `dir` and waits for it;
// throws when it fails.
void RodaScriptServidor(const std::string& acao, const std::string& dir);

// The Unix socket of the server in `dir`; empty where the harness reaches it
// through TCP (127.0.0.1) instead.
std::string SoqueteDoServidor(const std::string& dir);

// This process's id, for names of files of its own.
unsigned long IdDoProcesso();

}  // namespace ximbra::teste
