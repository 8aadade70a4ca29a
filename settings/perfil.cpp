#include "settings/perfil.h"

#include <algorithm>
#include <stdexcept>

#include "platform/plataforma.h"
#include "util/erros.h"
#include "util/texto.h"
#include "writer/arquivo.h"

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

// A value wrapped in one pair of double or single quotes is read without
// them, as the Windows profile functions read it.
std::string_view SemAspas(std::string_view valor) {
  if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
      valor.back() == valor.front()) {
    return valor.substr(1, valor.size() - 2);
  }
  return valor;
}

std::string Corta(std::string_view valor) {
  return std::string(valor.substr(0, kTamanhoMaximoValor));
}

constexpr std::string_view kBomUtf16Le = "\xFF\xFE";
constexpr std::string_view kBomUtf16Be = "\xFE\xFF";
constexpr char32_t kSubstituto = 0xFFFD;

void AcrescentaUtf8(std::string& saida, char32_t c) {
  if (c < 0x80) {
    saida += static_cast<char>(c);
  } else if (c < 0x800) {
    saida += static_cast<char>(0xC0 | (c >> 6));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    saida += static_cast<char>(0xE0 | (c >> 12));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    saida += static_cast<char>(0xF0 | (c >> 18));
    saida += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 bytes (after the mark) as UTF-8: a lone surrogate and a last odd
// byte become U+FFFD.
std::string DoUtf16(std::string_view bytes, bool bigEndian) {
  auto unidade = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::string saida;
  saida.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unidade(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      if (const char32_t v = unidade(i + 2); v >= 0xDC00 && v < 0xE000) {
        AcrescentaUtf8(saida, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    AcrescentaUtf8(saida, u >= 0xD800 && u < 0xE000 ? kSubstituto : u);
  }
  if (i < bytes.size()) AcrescentaUtf8(saida, kSubstituto);
  return saida;
}

// UTF-8 text as UTF-16 bytes, mark first; a byte that starts no character
// becomes U+FFFD.
std::string ParaUtf16(std::string_view texto, bool bigEndian) {
  std::string saida(bigEndian ? kBomUtf16Be : kBomUtf16Le);
  auto unidade = [&](char32_t u) {
    const auto alto = static_cast<char>(u >> 8), baixo = static_cast<char>(u & 0xFF);
    saida += bigEndian ? alto : baixo;
    saida += bigEndian ? baixo : alto;
  };
  for (std::size_t i = 0; i < texto.size();) {
    const auto b = static_cast<unsigned char>(texto[i]);
    const std::size_t n = b < 0x80           ? 1
                          : (b >> 5) == 0x6  ? 2
                          : (b >> 4) == 0xE  ? 3
                          : (b >> 3) == 0x1E ? 4
                                             : 0;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool valido = n != 0 && i + n <= texto.size();
    for (std::size_t k = 1; valido && k < n; ++k) {
      const auto seguinte = static_cast<unsigned char>(texto[i + k]);
      valido = (seguinte & 0xC0) == 0x80;
      c = c << 6 | (seguinte & 0x3F);
    }
    static constexpr char32_t kMenor[] = {0, 0, 0x80, 0x800, 0x10000};
    valido = valido && c >= kMenor[n] && c < 0x110000 && !(c >= 0xD800 && c < 0xE000);
    if (!valido) {
      unidade(kSubstituto);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      unidade(0xD800 + ((c - 0x10000) >> 10));
      unidade(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unidade(c);
    }
    i += n;
  }
  return saida;
}

}  // namespace

ArquivoPerfil ArquivoPerfil::DoConteudo(const std::string& bytes) {
  // A byte-order mark says UTF-8 or UTF-16; without one the file is in the
  // system's code page (platform/plataforma.h).
  Utf16 utf16 = Utf16::kNao;
  if (bytes.starts_with(kBomUtf16Le)) utf16 = Utf16::kLe;
  if (bytes.starts_with(kBomUtf16Be)) utf16 = Utf16::kBe;
  ArquivoPerfil perfil =
      DoTexto(utf16 != Utf16::kNao ? DoUtf16(std::string_view(bytes).substr(2), utf16 == Utf16::kBe)
              : bytes.starts_with(kBom) ? bytes
                                        : plataforma::DoCodigoLocal(bytes));
  perfil.utf16_ = utf16;
  // A file with no line end yet gets the system's own.
  const bool semFim = std::all_of(perfil.linhas_.begin(), perfil.linhas_.end(),
                                  [](const Linha& linha) { return linha.fim.empty(); });
  if (semFim) perfil.fimLinha_ = plataforma::FimDeLinha();
  return perfil;
}

std::string ArquivoPerfil::Conteudo() const {
  if (utf16_ != Utf16::kNao) return ParaUtf16(Texto(), utf16_ == Utf16::kBe);
  if (bom_) return Texto();
  if (auto local = plataforma::ParaCodigoLocal(Texto())) return *std::move(local);
  // A character the code page lacks would be lost: the file goes as UTF-8,
  // with the mark that says so, which the next reading follows.
  return std::string(kBom) + Texto();
}

ArquivoPerfil ArquivoPerfil::Le(const std::string& caminho) {
  try {
    return DoConteudo(plataforma::LeArquivoInteiro(caminho));
  } catch (const ErroEntradaSaida&) {
    return DoConteudo("");  // a file that cannot be read has no keys
  }
}

ArquivoPerfil ArquivoPerfil::LeExistente(const std::string& caminho) {
  try {
    return DoConteudo(plataforma::LeArquivoInteiro(caminho));
  } catch (const ErroEntradaSaida& erro) {
    if (plataforma::Inexistente(erro.Codigo())) return DoConteudo("");
    throw;
  }
}

ArquivoPerfil ArquivoPerfil::LeParaGravar(const std::string& caminho) {
  try {
    return LeExistente(caminho);
  } catch (const ErroEntradaSaida&) {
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
        return Corta(SemAspas(classe.valor));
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

void ArquivoPerfil::GravaNaVez(const std::string& caminho, escrita::SistemaArquivos& sistema,
                               const std::function<std::string()>& conteudo) {
  try {
    // The writer's lock is held from here: what is read for the content
    // comes after any other writer's turn.
    escrita::SubstituicaoArquivo arquivo(caminho, escrita::SubstituicaoArquivo::Modo::kLivre,
                                         sistema);
    arquivo.Escreve(conteudo());
    arquivo.Conclui();
  } catch (const ErroEntradaSaida&) {
    throw Erro("Unable to write to " + caminho);
  } catch (const escrita::ArquivoEmUso&) {
    // Another writer held the file's lock longer than a writer waits.
    throw Erro("Unable to write to " + caminho);
  } catch (const escrita::ErroReescrita& erro) {
    throw Erro("Unable to write to " + caminho + erro.Nota());
  } catch (const escrita::ErroPastaDeCopias& erro) {
    throw Erro("Unable to write to " + caminho + erro.Nota());
  }
}

void ArquivoPerfil::Grava(const std::string& caminho, escrita::SistemaArquivos& sistema) const {
  GravaNaVez(caminho, sistema, [this] { return Conteudo(); });
}

void ArquivoPerfil::Altera(const std::string& caminho,
                           const std::function<void(ArquivoPerfil&)>& altera,
                           escrita::SistemaArquivos& sistema) {
  GravaNaVez(caminho, sistema, [&] {
    ArquivoPerfil perfil = LeParaGravar(caminho);
    altera(perfil);
    return perfil.Conteudo();
  });
}

}  // namespace ximbra::config
