// The two settings files beside the executable: the connection values
// ("sistema_tovik.ini", read only) and the remembered file name and company
// code ("varzelina.ini", read at start and written at close).
#pragma once

#include <optional>
#include <string>

#include "util/erros.h"

namespace ximbra::config {

inline constexpr const char* kArquivoConexao = "sistema_tovik.ini";
inline constexpr const char* kArquivoLocal = "varzelina.ini";

// The key "senha" is enciphered under; set when the program is built.
const char* ChaveImplantacao();

// The database user when the file has no "usuario" key; set when the program
// is built ("root" unless the build names another).
const char* UsuarioPadrao();

struct ValoresConexao {
  std::string banco;                      // "database", "vendas" when missing or empty
  std::string host;                       // "local", may be empty
  std::string senha;                      // "senha" deciphered; empty when the key is missing
  bool tls = false;                       // "tls" is "1", or "tls_ca" is given
  std::string tlsCa;                      // "tls_ca", a relative name taken from the folder of the
                                          // file itself (where the settings file is a link, of
                                          // the file it points to)
  std::string usuario = UsuarioPadrao();  // "usuario"
  unsigned porta = 3306;                  // "porta"
};

// The connection settings file exists but cannot be opened or read: "O
// arquivo de configuração <caminho> não pôde ser lido: <motivo>". Its
// defaults would send the user to look at a database server instead.
class ErroArquivoConexao final : public Erro {
 public:
  using Erro::Erro;
};

// Reads section "ip" of the connection settings file at caminho; a missing
// file gives every key's default. Throws ErroArquivoConexao for a file that
// exists and cannot be read, ErroConversao when "senha" is present but
// cannot be deciphered (an empty value included; its note names the file
// and the key), and Erro naming the key and the value when "tls" is present
// and not "0" or "1", "tls_ca" or "usuario" is present and empty, or "porta"
// is present and not a number from 1 to 65535.
ValoresConexao LeConexao(const std::string& caminho);

// What the error of a failed connection adds on a first start: when the
// connection settings file is missing from pasta (a folder ending with its
// separator, as plataforma::PastaExecutavel() gives it), one sentence that names the
// full path where it is expected and where to read how to make it
// (LEIA-ME.txt on Windows, the manual page elsewhere); otherwise (the file is
// there, even one that cannot be read) the empty text. A deliberate addition
// to the client library's text: without it a first start shows only the
// server's refusal of a login with no password.
std::string ComplementoSemConexao(const std::string& pasta);

struct ValoresLocais {
  std::string arquivo;    // "arquivo"
  std::string codEmpres;  // "cod_empres", "0" when missing
};

// The default of "arquivo": "c:\varzelina.txt" on Windows, varzelina.txt in
// the user's home folder elsewhere.
std::string ArquivoPadrao();

// Section "varzelina" of the local settings file at caminho.
ValoresLocais LeLocais(const std::string& caminho);
// Writes both keys, keeping the rest of the file as it is once any other
// writer of it has had its turn (ArquivoPerfil::Altera). Throws
// Erro("Unable to write to " + caminho).
void GravaLocais(const std::string& caminho, const ValoresLocais& valores);
// The same for the keys given: a key without a value keeps what the file has.
void GravaLocaisAlterados(const std::string& caminho, const std::optional<std::string>& arquivo,
                          const std::optional<std::string>& codEmpres);

}  // namespace ximbra::config
