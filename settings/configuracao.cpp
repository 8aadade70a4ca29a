#include "settings/configuracao.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "platform/plataforma.h"
#include "settings/chave.h"
#include "settings/perfil.h"
#include "util/cifra.h"
#include "util/erros.h"

namespace ximbra::config {
namespace {

// Paths are UTF-8 throughout the program. std::filesystem::path reads and
// gives a std::string in the system's narrow encoding, which on Windows is
// the ANSI code page: they go through it as UTF-8 explicitly.
std::filesystem::path Caminho(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::filesystem::path& caminho) {
  const std::u8string texto = caminho.u8string();
  return std::string(texto.begin(), texto.end());
}

}  // namespace

const char* ChaveImplantacao() { return kChaveImplantacao; }

const char* UsuarioPadrao() { return kUsuarioPadrao; }

namespace {

ArquivoPerfil LeArquivoConexao(const std::string& caminho) {
  try {
    return ArquivoPerfil::LeExistente(caminho);
  } catch (const ErroEntradaSaida& erro) {
    throw ErroArquivoConexao("O arquivo de configuração " + caminho + " não pôde ser lido: " +
                             plataforma::MotivoDoErro(erro.Codigo(), caminho));
  }
}

}  // namespace

ValoresConexao LeConexao(const std::string& caminho) {
  const ArquivoPerfil perfil = LeArquivoConexao(caminho);
  ValoresConexao valores;
  valores.banco = perfil.Valor("ip", "database", "");
  if (valores.banco.empty()) valores.banco = "vendas";
  valores.host = perfil.Valor("ip", "local", "");
  // No key: no password. A key, even an empty one, must decipher.
  if (const auto senha = perfil.Procura("ip", "senha")) {
    try {
      valores.senha = CifraTexto("D", *senha, ChaveImplantacao());
    } catch (const ErroConversao& erro) {
      throw erro.ComNota("A chave senha de " + caminho +
                         " não pôde ser decifrada: grave nela o que ximbra-cli cifrar escreve.");
    }
  }
  if (const auto usuario = perfil.Procura("ip", "usuario")) {
    // An empty name would log in as no one, or as the system user.
    if (usuario->empty()) throw Erro("A chave usuario de " + caminho + " está vazia");
    valores.usuario = *usuario;
  }
  if (const auto porta = perfil.Procura("ip", "porta")) {
    unsigned numero = 0;
    const char* fim = porta->data() + porta->size();
    const auto lido = std::from_chars(porta->data(), fim, numero);
    if (porta->empty() || lido.ec != std::errc() || lido.ptr != fim || numero < 1 ||
        numero > 65535) {
      throw Erro("A chave porta de " + caminho + " vale '" + *porta +
                 "'; use um número de 1 a 65535");
    }
    valores.porta = numero;
  }
  if (const auto tls = perfil.Procura("ip", "tls")) {
    if (*tls != "0" && *tls != "1") {
      throw Erro("A chave tls de " + caminho + " vale '" + *tls + "'; use 0 ou 1");
    }
    valores.tls = *tls == "1";
  }
  if (const auto ca = perfil.Procura("ip", "tls_ca")) {
    // An empty name is no file; taking it for no key would drop the check.
    if (ca->empty()) throw Erro("A chave tls_ca de " + caminho + " está vazia");
    // From the folder of the file itself: the file read may be a link (the
    // Debian package's /opt/ximbra/sistema_tovik.ini names /etc/opt/ximbra's).
    std::filesystem::path arquivo = Caminho(caminho);
    std::error_code erro;
    if (std::filesystem::is_symlink(arquivo, erro)) {
      const std::filesystem::path destino = std::filesystem::canonical(arquivo, erro);
      if (!erro) arquivo = destino;
    }
    valores.tlsCa = Utf8(arquivo.parent_path() / Caminho(*ca));
    valores.tls = true;
  }
  return valores;
}

std::string ComplementoSemConexao(const std::string& pasta) {
  const std::string caminho = pasta + kArquivoConexao;
  if (!plataforma::Inexistente(plataforma::ErroAoAbrir(caminho))) return {};
  return "Falta o arquivo " + caminho + ", com os dados da conexão: veja " +
         std::string(plataforma::AjudaDaConfiguracao()) + " como criá-lo.";
}

std::string ArquivoPadrao() { return plataforma::ArquivoPadrao(); }

ValoresLocais LeLocais(const std::string& caminho) {
  const ArquivoPerfil perfil = ArquivoPerfil::Le(caminho);
  return {perfil.Valor("varzelina", "arquivo", ArquivoPadrao()),
          perfil.Valor("varzelina", "cod_empres", "0")};
}

void GravaLocais(const std::string& caminho, const ValoresLocais& valores) {
  GravaLocaisAlterados(caminho, valores.arquivo, valores.codEmpres);
}

void GravaLocaisAlterados(const std::string& caminho, const std::optional<std::string>& arquivo,
                          const std::optional<std::string>& codEmpres) {
  try {
    // Read and written in one turn of the file's writers: two windows closed
    // at once each keep what the other wrote.
    ArquivoPerfil::Altera(caminho, [&](ArquivoPerfil& perfil) {
      if (arquivo) perfil.Define("varzelina", "arquivo", *arquivo);
      if (codEmpres) perfil.Define("varzelina", "cod_empres", *codEmpres);
    });
  } catch (const std::invalid_argument&) {
    // A value with a line break cannot be stored as one line.
    throw Erro("Unable to write to " + caminho);
  }
}

}  // namespace ximbra::config
