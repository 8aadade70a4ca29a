// Where the client library loads a login method from when a server names
// one it does not have built in: never from the current folder, PATH or a
// folder the environment names, where a download may have left a module of
// that name. The server here is a listener that greets with the method
// "dialog", which no connection allows; the module planted for it writes a
// file when it is loaded (db/modulo_plantado_test.cpp).
#ifdef _WIN32
#include <winsock2.h>
// (after winsock2.h)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "db/conexao.h"
#include "platform/plataforma.h"
#include "testing/suporte.h"
#include "util/erros.h"

namespace ximbra::db {
namespace {

#ifdef _WIN32
using Soquete = SOCKET;
using Tamanho = int;
void Fecha(Soquete s) { ::closesocket(s); }
void DefineAmbiente(const char* nome, const std::string& valor) {
  ::_putenv_s(nome, valor.c_str());
}
// The build's path of the planted module, as Windows names it (Wine's Z:).
std::string Plantado() {
  std::string nome = "Z:" + std::string(XIMBRA_MODULO_PLANTADO);
  for (char& c : nome) {
    if (c == '/') c = '\\';
  }
  return nome;
}
#else
using Soquete = int;
using Tamanho = socklen_t;
void Fecha(Soquete s) { ::close(s); }
void DefineAmbiente(const char* nome, const std::string& valor) {
  ::setenv(nome, valor.c_str(), 1);
}
std::string Plantado() { return XIMBRA_MODULO_PLANTADO; }
#endif

// The server's greeting (protocol 10) whose login method is `metodo`.
std::string Saudacao(const std::string& metodo) {
  std::string corpo =
      "\x0a"
      "5.5.5-10.11.0-falso";
  corpo += '\0';
  corpo += std::string("\x01\x00\x00\x00", 4);  // the session's id
  corpo += "abcdefgh";                          // the scramble's first part
  corpo += '\0';
  // LONG_PASSWORD | LONG_FLAG | CONNECT_WITH_DB | PROTOCOL_41 | TRANSACTIONS |
  // SECURE_CONNECTION, then PLUGIN_AUTH in the upper half.
  corpo += std::string("\x0d\xa2\x08\x02\x00\x08\x00\x15", 8);
  corpo += std::string(10, '\0');
  corpo += "ijklmnopqrst";
  corpo += '\0';
  corpo += metodo;
  corpo += '\0';
  std::string pacote(4, '\0');
  pacote[0] = static_cast<char>(corpo.size() & 0xff);
  pacote[1] = static_cast<char>((corpo.size() >> 8) & 0xff);
  return pacote + corpo;
}

// A connection to a listener that greets with "dialog", from `pasta` as the
// current folder, which holds the planted module; its error's text. The
// module writes `marca` if it is loaded.
std::string ConectaDaPasta(const teste::PastaTemporaria& pasta) {
  const std::filesystem::path antes = std::filesystem::current_path();
  std::filesystem::current_path(pasta.Caminho());
  const Soquete escuta = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Tamanho tamanho = sizeof endereco;
  EXPECT_EQ(::bind(escuta, reinterpret_cast<sockaddr*>(&endereco), tamanho), 0);
  EXPECT_EQ(::listen(escuta, 1), 0);
  EXPECT_EQ(::getsockname(escuta, reinterpret_cast<sockaddr*>(&endereco), &tamanho), 0);
  std::thread servidor([escuta] {
    const Soquete cliente = ::accept(escuta, nullptr, nullptr);
    const std::string saudacao = Saudacao("dialog");
    ::send(cliente, saudacao.data(), static_cast<int>(saudacao.size()), 0);
    char resto[512];
    while (::recv(cliente, resto, sizeof resto, 0) > 0) {
    }
    Fecha(cliente);
  });

  Conexao conexao;
  conexao.DefineHost("127.0.0.1");
  conexao.DefinePorta(ntohs(endereco.sin_port));
  conexao.DefinePrazo(5);
  std::string erro = "(no error)";
  try {
    conexao.Conecta();
  } catch (const Erro& e) {
    erro = e.what();
  }
  conexao.Desconecta();
  servidor.join();
  Fecha(escuta);
  std::filesystem::current_path(antes);
  return erro;
}

// The planted module, in a folder of the test's own, and where it marks.
class ConexaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    WSADATA dados;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &dados), 0);
    // As each program does first.
    plataforma::ProtegeCargaDeBibliotecas();
#endif
    std::filesystem::copy_file(
        Plantado(), pasta.Caminho(std::filesystem::path(Plantado()).filename().string()));
    DefineAmbiente("XIMBRA_MODULO_MARCA", marca);
  }

  teste::PastaTemporaria pasta;
  const std::string marca = pasta.Caminho("carregado");
};

// First of the two, and each in a process of its own (ctest runs each case
// alone): the client library keeps the first module of a name that it
// loads, and on Linux the case of the current folder loads the system's own
// dialog.so, so that a later case would never look at the environment's
// folder.
TEST_F(ConexaoTest, AMethodTheServerNamesIsNeverLoadedFromTheFolderTheEnvironmentNames) {
  DefineAmbiente("MARIADB_PLUGIN_DIR", pasta.Caminho());
  EXPECT_EQ(ConectaDaPasta(pasta), kMetodoRecusado);
  EXPECT_FALSE(std::filesystem::exists(marca)) << "the planted module was loaded";
}

TEST_F(ConexaoTest, AMethodTheServerNamesIsNeverLoadedFromTheCurrentFolder) {
  EXPECT_EQ(ConectaDaPasta(pasta), kMetodoRecusado);
  EXPECT_FALSE(std::filesystem::exists(marca)) << "the planted module was loaded";
#ifdef _WIN32
  // Nor does anything else the program loads by name come from there.
  const std::filesystem::path antes = std::filesystem::current_path();
  std::filesystem::current_path(pasta.Caminho());
  const HMODULE nome = ::LoadLibraryW(L"dialog.dll");
  std::filesystem::current_path(antes);
  EXPECT_EQ(nome, nullptr) << "loaded from the current folder";
  if (nome) ::FreeLibrary(nome);
  EXPECT_FALSE(std::filesystem::exists(marca)) << "the planted module was loaded";
#endif
}

}  // namespace
}  // namespace ximbra::db
