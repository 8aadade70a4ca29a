// Windows has no SIGTERM or SIGHUP to catch: a console's Ctrl-C, Ctrl-Break
// and close reach a program through a console control handler
// (SetConsoleCtrlHandler), which is yet to be written here. Until then a
// generation stopped there ends as Windows ends it; the writer's registry is
// kept so that such a handler can remove the temporary file.
#include <atomic>
#include <string>

#include "util/interrupcao.h"

namespace ximbra::interrupcao {
namespace {

std::string temporario;
std::atomic<bool> comArquivo{false};

}  // namespace

Guarda::Guarda(const std::string&) {}
Guarda::~Guarda() = default;

void Registra(const std::string& caminho) {
  comArquivo = false;
  temporario = caminho;
  comArquivo = true;
}

void Esquece() { comArquivo = false; }

Adiamento::Adiamento() = default;
Adiamento::~Adiamento() = default;

// A console's line is left to the control handler of a generation.
LinhaLimpa::LinhaLimpa() = default;
LinhaLimpa::~LinhaLimpa() = default;

}  // namespace ximbra::interrupcao
