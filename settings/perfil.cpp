#include "settings/perfil.h"

#include <algorithm>
#include <stdexcept>

#include "util/arquivo.h"
#include "util/erros.h"
#include "util/plataforma.h"
#include "util/texto.h"

namespace ximbra::config {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBrancos = " \t\r\v\f";

std::string_view TiraBrancos(std::string_view texto) {
  const std::size_t inicio = texto.find_first_not_of(kBrancos);
  if (inicio == std::string_view::npos) return {};
  const std::size_t fim = texto.find_last_not_of(kBrancos);
  return texto.substr(inicio, fim - inicio + 1);
}

// What one line of the file is, by the reading rules.
struct Classe {
  enum Tipo { kOutra, kSecao, kChave } tipo = kOutra;
  std::string_view nome;   // the section's or the key's name, trimmed
  std::string_view valor;  // the key's value, trimmed
};

Classe Classifica(std::string_view linha) {
  const std::string_view aparada = TiraBrancos(linha);
  if (aparada.empty() || aparada.front() == ';') return {};
  if (aparada.front() == '[') {
    const std::size_t fecha = aparada.find(']');
    if (fecha == std::string_view::npos) return {};
    return {Classe::kSecao, TiraBrancos(aparada.substr(1, fecha - 1)), {}};
  }
  const std::size_t igual = aparada.find('=');
  if (igual == std::string_view::npos) return {};
  const std::string_view nome = TiraBrancos(aparada.substr(0, igual));
  if (nome.empty()) return {};
  return {Classe::kChave, nome, TiraBrancos(aparada.substr(igual + 1))};
}

std::string Corta(std::string_view valor) {
  return std::string(valor.substr(0, kTamanhoMaximoValor));
}

}  // namespace

ArquivoPerfil ArquivoPerfil::DoConteudo(const std::string& bytes) {
  // A byte-order mark says UTF-8; without one the file is in the system's
  // code page (util/plataforma.h).
  ArquivoPerfil perfil =
      DoTexto(bytes.starts_with(kBom) ? bytes : plataforma::DoCodigoLocal(bytes));
  // A file with no line end yet gets the system's own.
  const bool semFim = std::all_of(perfil.linhas_.begin(), perfil.linhas_.end(),
                                  [](const Linha& linha) { return linha.fim.empty(); });
  if (semFim) perfil.fimLinha_ = plataforma::FimDeLinha();
  return perfil;
}

std::string ArquivoPerfil::Conteudo() const {
  if (bom_) return Texto();
  if (auto local = plataforma::ParaCodigoLocal(Texto())) return *std::move(local);
  // A character the code page lacks would be lost: the file goes as UTF-8,
  // with the mark that says so, which the next reading follows.
  return std::string(kBom) + Texto();
}

ArquivoPerfil ArquivoPerfil::Le(const std::string& caminho) {
  try {
    return DoConteudo(LeArquivoInteiro(caminho));
  } catch (const ErroEntradaSaida&) {
    return DoConteudo("");  // a file that cannot be read has no keys
  }
}

ArquivoPerfil ArquivoPerfil::LeExistente(const std::string& caminho) {
  try {
    return DoConteudo(LeArquivoInteiro(caminho));
  } catch (const ErroEntradaSaida& erro) {
    if (plataforma::Inexistente(erro.Codigo())) return DoConteudo("");
    throw;
  }
}

ArquivoPerfil ArquivoPerfil::LeParaGravar(const std::string& caminho) {
  try {
    return DoConteudo(LeArquivoInteiro(caminho));
  } catch (const ErroEntradaSaida& erro) {
    if (plataforma::Inexistente(erro.Codigo())) return DoConteudo("");
    // Writing back what could not be read would lose the rest of the file.
    throw Erro("Unable to write to " + caminho);
  }
}

ArquivoPerfil ArquivoPerfil::DoTexto(std::string_view texto) {
  ArquivoPerfil perfil;
  if (texto.starts_with(kBom)) {
    perfil.bom_ = true;
    texto.remove_prefix(kBom.size());
  }
  while (!texto.empty()) {
    const std::size_t lf = texto.find('\n');
    if (lf == std::string_view::npos) {
      perfil.linhas_.push_back({std::string(texto), ""});
      break;
    }
    std::string_view linha = texto.substr(0, lf);
    const bool crlf = linha.ends_with('\r');
    if (crlf) linha.remove_suffix(1);
    perfil.linhas_.push_back({std::string(linha), crlf ? "\r\n" : "\n"});
    texto.remove_prefix(lf + 1);
  }
  if (!perfil.linhas_.empty() && !perfil.linhas_.front().fim.empty()) {
    perfil.fimLinha_ = perfil.linhas_.front().fim;
  }
  return perfil;
}

std::size_t ArquivoPerfil::LinhaDaSecao(std::string_view secao) const {
  for (std::size_t i = 0; i < linhas_.size(); ++i) {
    const Classe classe = Classifica(linhas_[i].texto);
    if (classe.tipo == Classe::kSecao && IguaisSemCaixa(classe.nome, secao)) return i;
  }
  return std::string::npos;
}

std::optional<std::string> ArquivoPerfil::Procura(std::string_view secao,
                                                  std::string_view chave) const {
  const std::size_t inicio = LinhaDaSecao(secao);
  if (inicio != std::string::npos) {
    for (std::size_t i = inicio + 1; i < linhas_.size(); ++i) {
      const Classe classe = Classifica(linhas_[i].texto);
      if (classe.tipo == Classe::kSecao) break;
      if (classe.tipo == Classe::kChave && IguaisSemCaixa(classe.nome, chave)) {
        return Corta(classe.valor);
      }
    }
  }
  return std::nullopt;
}

std::string ArquivoPerfil::Valor(std::string_view secao, std::string_view chave,
                                 std::string_view padrao) const {
  return Procura(secao, chave).value_or(Corta(padrao));
}

void ArquivoPerfil::Define(std::string_view secao, std::string_view chave, std::string_view valor) {
  // Only names that reading finds again: one line each, nothing that reading
  // trims, and no key that would read as a comment or a section.
  auto temQuebra = [](std::string_view t) { return t.find_first_of("\r\n") != t.npos; };
  const bool secaoRuim =
      temQuebra(secao) || TiraBrancos(secao) != secao || secao.find(']') != secao.npos;
  const bool chaveRuim = temQuebra(chave) || TiraBrancos(chave) != chave || chave.empty() ||
                         chave.find('=') != chave.npos || chave.front() == ';' ||
                         chave.front() == '[';
  if (secaoRuim || chaveRuim || temQuebra(valor)) {
    throw std::invalid_argument("ArquivoPerfil::Define: name or value not representable");
  }
  std::string nova = std::string(chave) + "=" + std::string(valor);

  // Inserts a line before position pos, giving the line before it an end
  // when it had none (a last line without a line end).
  auto insere = [this](std::size_t pos, std::string texto) {
    if (pos > 0 && linhas_[pos - 1].fim.empty()) linhas_[pos - 1].fim = fimLinha_;
    linhas_.insert(linhas_.begin() + static_cast<std::ptrdiff_t>(pos),
                   Linha{std::move(texto), fimLinha_});
  };

  const std::size_t inicio = LinhaDaSecao(secao);
  if (inicio == std::string::npos) {
    if (!linhas_.empty()) insere(linhas_.size(), "");
    insere(linhas_.size(), std::string("[").append(secao).append("]"));
    insere(linhas_.size(), std::move(nova));
    return;
  }
  std::size_t depoisDaUltima = inicio + 1;
  for (std::size_t i = inicio + 1; i < linhas_.size(); ++i) {
    const Classe classe = Classifica(linhas_[i].texto);
    if (classe.tipo == Classe::kSecao) break;
    if (classe.tipo != Classe::kChave) continue;
    if (IguaisSemCaixa(classe.nome, chave)) {
      linhas_[i].texto = std::move(nova);
      return;
    }
    depoisDaUltima = i + 1;
  }
  insere(depoisDaUltima, std::move(nova));
}

std::string ArquivoPerfil::Texto() const {
  std::string texto;
  if (bom_) texto += kBom;
  for (const Linha& linha : linhas_) {
    texto += linha.texto;
    texto += linha.fim;
  }
  return texto;
}

void ArquivoPerfil::Grava(const std::string& caminho, SistemaArquivos& sistema) const {
  try {
    SubstituicaoArquivo arquivo(caminho, SubstituicaoArquivo::Modo::Livre, sistema);
    arquivo.Escreve(Conteudo());
    arquivo.Conclui();
  } catch (const ErroEntradaSaida&) {
    throw Erro("Unable to write to " + caminho);
  } catch (const ArquivoEmUso&) {
    // Another writer held the file's lock longer than a writer waits.
    throw Erro("Unable to write to " + caminho);
  } catch (const ErroReescrita& erro) {
    throw Erro("Unable to write to " + caminho + erro.Nota());
  } catch (const ErroPastaDeCopias& erro) {
    throw Erro("Unable to write to " + caminho + erro.Nota());
  }
}

}  // namespace ximbra::config
