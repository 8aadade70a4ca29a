// The harness's Windows half (testing/banco.cpp holds the shared part). The
// tests run under Wine, on the same machine as the Linux test server: the
// server script is started as a Linux program, which Wine runs but does not
// wait for, so the script leaves its exit status in a file that is waited for.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "testing/suporte.h"
#include "testing/suporte_interno.h"

namespace ximbra::teste {

namespace {

// The Windows name of a Linux path (Wine's drive Z: is the root folder).
std::wstring NaUnidadeZ(const std::string& caminho) {
  std::wstring nome = L"Z:";
  for (char c : caminho)
    nome += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return nome;
}

// Quoted for bash: '...' with each ' closed, escaped and reopened.
std::string Aspas(const std::string& texto) {
  std::string resultado = "'";
  for (char c : texto) {
    if (c == '\'') {
      resultado += "'\\''";
    } else {
      resultado += c;
    }
  }
  return resultado + "'";
}

}  // namespace

void interno::RodaScriptServidor(const std::string& acao, const std::string& dir) {
  static unsigned contador = 0;
  const std::string marca =
      dir + "/.status-" + std::to_string(IdDoProcesso()) + "-" + std::to_string(++contador);
  const std::string script =
      "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin; " +
      Aspas(XIMBRA_SCRIPT_SERVIDOR) + " " + Aspas(acao) + " " + Aspas(dir) + " >" +
      Aspas(marca + ".log") + " 2>&1; echo $? >" + Aspas(marca + ".tmp") + "; mv " +
      Aspas(marca + ".tmp") + " " + Aspas(marca);
  std::wstring linha = L"/bin/bash -c \"";
  for (char c : script) {
    if (c == '"' || c == '\\') linha += L'\\';
    linha += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  linha += L"\"";
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  PROCESS_INFORMATION processo{};
  if (!::CreateProcessW(L"Z:\\bin\\bash", linha.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &inicio, &processo)) {
    throw std::runtime_error("cannot start scripts/servidor (error " +
                             std::to_string(::GetLastError()) + ")");
  }
  ::CloseHandle(processo.hThread);
  ::CloseHandle(processo.hProcess);
  const std::wstring arquivo = NaUnidadeZ(marca);
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string status;
  for (;;) {
    std::ifstream lido{std::filesystem::path(arquivo)};
    if (lido && std::getline(lido, status)) break;
    if (std::chrono::steady_clock::now() > limite) {
      throw std::runtime_error("scripts/servidor " + acao + " " + dir +
                               " did not end within 120 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::error_code ignorado;
  std::filesystem::remove(std::filesystem::path(arquivo), ignorado);
  std::filesystem::remove(std::filesystem::path(NaUnidadeZ(marca + ".log")), ignorado);
  if (status != "0") {
    throw std::runtime_error("scripts/servidor " + acao + " " + dir + " failed (status " + status +
                             ")");
  }
}

ArquivoPreso::ArquivoPreso(const std::string& caminho)
    : alca_(::CreateFileW(
          std::filesystem::path(std::u8string(caminho.begin(), caminho.end())).c_str(),
          GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
          nullptr)) {
  if (alca_ == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot hold " + caminho + " (error " +
                             std::to_string(::GetLastError()) + ")");
  }
}

ArquivoPreso::~ArquivoPreso() { ::CloseHandle(alca_); }

void DefineFusoHorario(const std::string& regra) {
  ::_putenv_s("TZ", regra.c_str());
  ::_tzset();
}

std::string interno::SoqueteDoServidor(const std::string&) { return {}; }

unsigned long interno::IdDoProcesso() { return ::GetCurrentProcessId(); }

ResultadoFilho ComoNinguem(std::function<int()>) {
  throw std::runtime_error(
      "a child process as user nobody is a POSIX facility: this test is Linux-only");
}

unsigned GrupoDeTeste(const std::string& nome) {
  throw std::runtime_error("groups of the machine (" + nome +
                           ") are a POSIX facility: this test is Linux-only");
}

Conta ContaDeTeste(const std::string& nome, const std::vector<std::string>&) {
  throw std::runtime_error("accounts of the machine (" + nome +
                           ") are a POSIX facility: this test is Linux-only");
}

ResultadoFilho ComoUsuario(const std::string& nome, std::function<int()>) {
  throw std::runtime_error("a child process as user " + nome +
                           " is a POSIX facility: this test is Linux-only");
}

PastaTemporaria::PastaTemporaria() {
  wchar_t temporaria[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temporaria);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::random_device dispositivo;
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    const std::filesystem::path pasta =
        std::filesystem::path(temporaria) / ("ximbra-teste-" + std::to_string(dispositivo()));
    if (::CreateDirectoryW(pasta.c_str(), nullptr)) {
      caminho_ = pasta.generic_string();
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder (error " +
                           std::to_string(::GetLastError()) + ")");
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code ignorado;
  std::filesystem::remove_all(caminho_, ignorado);
}

std::string PastaTemporaria::Caminho(std::string_view nome) const {
  return caminho_ + "/" + std::string(nome);
}

}  // namespace ximbra::teste
