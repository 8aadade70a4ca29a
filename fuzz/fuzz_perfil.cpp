// Settings files.
//
// The input is the file's content, optionally followed by a NUL byte and the
// arguments of a key to define: "section\x01key\x01value". Section and key
// names are also gathered from the content itself, the way a reader finds
// them, so that lookups meet real keys.
//
// Properties: the text comes back byte for byte; no value read is longer than
// kTamanhoMaximoValor; every lookup agrees with the reading rules (written
// again here from their description) and ignores case; a defined key reads
// back as its value (trimmed, unquoted and cut as every value is read); defining it
// again changes nothing; every other key keeps its value; and defining changes
// only the key's own line, or inserts lines where the rules place them,
// leaving every other line as it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/verifica.h"
#include "settings/perfil.h"

namespace {

using ximbra::config::ArquivoPerfil;
using ximbra::config::kTamanhoMaximoValor;
using ximbra::fuzz::Visivel;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBrancos = " \t\r\v\f";

std::string_view Apara(std::string_view texto) {
  const std::size_t inicio = texto.find_first_not_of(kBrancos);
  if (inicio == std::string_view::npos) return {};
  return texto.substr(inicio, texto.find_last_not_of(kBrancos) - inicio + 1);
}

std::string Maiusculas(std::string_view texto) {
  std::string saida(texto);
  for (char& c : saida) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return saida;
}

struct Linha {
  std::string_view texto;
  std::string_view fim;
  bool operator==(const Linha&) const = default;
};

// The lines of a file's text (after its byte-order mark), each with its end.
std::vector<Linha> Linhas(std::string_view texto) {
  std::vector<Linha> linhas;
  while (!texto.empty()) {
    const std::size_t lf = texto.find('\n');
    if (lf == std::string_view::npos) {
      linhas.push_back({texto, {}});
      break;
    }
    const bool crlf = lf > 0 && texto[lf - 1] == '\r';
    linhas.push_back(
        {texto.substr(0, crlf ? lf - 1 : lf), texto.substr(crlf ? lf - 1 : lf, crlf ? 2 : 1)});
    texto.remove_prefix(lf + 1);
  }
  return linhas;
}

std::string Mostra(const std::vector<Linha>& linhas) {
  std::string saida;
  for (std::size_t i = 0; i < linhas.size() && i < 40; ++i) {
    saida += "  " + std::to_string(i) + ": " + Visivel(linhas[i].texto, 120) + " " +
             Visivel(linhas[i].fim) + "\n";
  }
  if (linhas.size() > 40) saida += "  ... " + std::to_string(linhas.size()) + " lines\n";
  return saida;
}

// The reading rules again, from their description: what one line is.
struct Leitura {
  enum Tipo { kOutra, kSecao, kChave } tipo = kOutra;
  std::string_view nome, valor;
};

Leitura Le(std::string_view linha) {
  const std::string_view aparada = Apara(linha);
  if (aparada.empty() || aparada.front() == ';') return {};
  // A "[" line without "]" is neither a section nor a key.
  if (aparada.front() == '[') {
    const std::size_t fecha = aparada.find(']');
    if (fecha == std::string_view::npos) return {};
    return {Leitura::kSecao, Apara(aparada.substr(1, fecha - 1)), {}};
  }
  const std::size_t igual = aparada.find('=');
  if (igual == std::string_view::npos || Apara(aparada.substr(0, igual)).empty()) return {};
  return {Leitura::kChave, Apara(aparada.substr(0, igual)), Apara(aparada.substr(igual + 1))};
}

bool MesmoNome(std::string_view a, std::string_view b) { return Maiusculas(a) == Maiusculas(b); }

constexpr std::size_t kNenhuma = std::string_view::npos;

std::size_t Secao(const std::vector<Linha>& linhas, std::string_view secao) {
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    const Leitura l = Le(linhas[i].texto);
    if (l.tipo == Leitura::kSecao && MesmoNome(l.nome, secao)) return i;
  }
  return kNenhuma;
}

// Where a key's line is in its section (kNenhuma when it is missing), and
// where a missing key's line goes (kNenhuma when the section is missing).
struct Lugar {
  std::size_t chave = kNenhuma;
  std::size_t insercao = kNenhuma;
};

Lugar Procura(const std::vector<Linha>& linhas, std::string_view secao, std::string_view chave) {
  Lugar lugar;
  const std::size_t inicio = Secao(linhas, secao);
  if (inicio == kNenhuma) return lugar;
  lugar.insercao = inicio + 1;
  for (std::size_t i = inicio + 1; i < linhas.size(); ++i) {
    const Leitura l = Le(linhas[i].texto);
    if (l.tipo == Leitura::kSecao) break;
    if (l.tipo != Leitura::kChave) continue;
    if (MesmoNome(l.nome, chave)) {
      lugar.chave = i;
      return lugar;
    }
    lugar.insercao = i + 1;
  }
  return lugar;
}

// One pair of double or single quotes around a value is not part of it.
std::string_view SemAspas(std::string_view valor) {
  const bool aspas = valor.size() >= 2 && (valor[0] == '"' || valor[0] == '\'') &&
                     valor[valor.size() - 1] == valor[0];
  return aspas ? valor.substr(1, valor.size() - 2) : valor;
}

std::optional<std::string> Valor(const std::vector<Linha>& linhas, std::string_view secao,
                                 std::string_view chave) {
  const Lugar lugar = Procura(linhas, secao, chave);
  if (lugar.chave == kNenhuma) return std::nullopt;
  return std::string(SemAspas(Le(linhas[lugar.chave].texto).valor).substr(0, kTamanhoMaximoValor));
}

// Section names and key names as a reader finds them in the text.
struct Nomes {
  std::vector<std::string_view> secoes;
  std::vector<std::string_view> chaves;
};

Nomes Colhe(const std::vector<Linha>& linhas) {
  Nomes nomes;
  for (const Linha& linha : linhas) {
    const Leitura l = Le(linha.texto);
    if (l.tipo == Leitura::kSecao) nomes.secoes.push_back(l.nome);
    if (l.tipo == Leitura::kChave) nomes.chaves.push_back(l.nome);
  }
  return nomes;
}

// Calls f(secao, chave) for the pairs of names, at most limite of them.
template <typename F>
void CadaPar(const Nomes& nomes, std::size_t limite, F f) {
  std::size_t pares = 0;
  for (std::string_view secao : nomes.secoes) {
    for (std::string_view chave : nomes.chaves) {
      if (++pares > limite) return;
      f(secao, chave);
    }
  }
}

void LeiturasCabem(const ArquivoPerfil& perfil, const std::vector<Linha>& linhas,
                   const Nomes& nomes) {
  static const std::string kPadraoLongo(kTamanhoMaximoValor + 100, 'p');
  CadaPar(nomes, 400, [&](std::string_view secao, std::string_view chave) {
    const std::string nome = "[" + std::string(secao) + "] " + std::string(chave);
    const std::optional<std::string> achado = perfil.Procura(secao, chave);
    const std::string valor = perfil.Valor(secao, chave, kPadraoLongo);
    VERIFICA(valor.size() <= kTamanhoMaximoValor,
             nome + " read as " + std::to_string(valor.size()) + " characters");
    VERIFICA(achado.value_or(kPadraoLongo.substr(0, kTamanhoMaximoValor)) == valor,
             "Procura and Valor disagree on " + nome);
    VERIFICA(perfil.Procura(Maiusculas(secao), Maiusculas(chave)) == achado,
             "names are not case-insensitive: " + nome);
    const std::optional<std::string> esperado = Valor(linhas, secao, chave);
    VERIFICA(achado == esperado, nome + " reads as " +
                                     (achado ? Visivel(*achado, 80) : std::string("nothing")) +
                                     ", by the reading rules " +
                                     (esperado ? Visivel(*esperado, 80) : std::string("nothing")));
  });
}

// Whether depois is antes with quantos lines inserted before antes[pos] and
// nothing else changed but for the line end the line before them may gain.
bool SoInsercao(const std::vector<Linha>& antes, const std::vector<Linha>& depois, std::size_t pos,
                std::size_t quantos, std::string_view fimNovo) {
  for (std::size_t i = 0; i < pos; ++i) {
    // Only a last line without an end can gain one, the file's own (its
    // bytes stay: one ending in CR then reads as a line ending in CR LF).
    const bool ganhouFim = i + 1 == pos && i + 1 == antes.size() && antes[i].fim.empty() &&
                           std::string(antes[i].texto) + std::string(fimNovo) ==
                               std::string(depois[i].texto) + std::string(depois[i].fim);
    if (!(depois[i] == antes[i]) && !ganhouFim) return false;
  }
  for (std::size_t i = pos; i < antes.size(); ++i) {
    if (!(depois[i + quantos] == antes[i])) return false;
  }
  return true;
}

void VerificaDefine(const ArquivoPerfil& original, const Nomes& nomes, std::string_view secao,
                    std::string_view chave, std::string_view valor) {
  ArquivoPerfil perfil = original;
  try {
    perfil.Define(secao, chave, valor);
  } catch (const std::invalid_argument&) {
    VERIFICA(perfil.Texto() == original.Texto(), "a refused Define changed the text");
    return;
  }
  const std::string textoAntes = original.Texto();
  const std::string textoDepois = perfil.Texto();
  const std::string contexto = "Define(" + Visivel(secao) + ", " + Visivel(chave) + ", " +
                               Visivel(valor, 80) + ") on " + Visivel(textoAntes, 600) + " gave " +
                               Visivel(textoDepois, 600) + ": ";

  // The key reads back.
  const std::string esperado(SemAspas(Apara(valor)).substr(0, kTamanhoMaximoValor));
  const std::optional<std::string> lido = perfil.Procura(secao, chave);
  VERIFICA(lido == esperado, contexto + "reads back as " +
                                 (lido ? Visivel(*lido, 80) : std::string("nothing")) +
                                 ", expected " + Visivel(esperado, 80));
  VERIFICA(perfil.Valor(secao, chave, "padrao") == esperado, contexto + "Valor differs");

  // The same key defined again finds its line: nothing changes.
  ArquivoPerfil deNovo = perfil;
  deNovo.Define(secao, chave, valor);
  VERIFICA(deNovo.Texto() == textoDepois,
           contexto + "defining it again gave " + Visivel(deNovo.Texto(), 600));

  // Every other key keeps its value.
  CadaPar(nomes, 100, [&](std::string_view s, std::string_view k) {
    if (MesmoNome(s, secao) && MesmoNome(k, chave)) return;
    VERIFICA(perfil.Procura(s, k) == original.Procura(s, k),
             contexto + "[" + std::string(s) + "] " + std::string(k) + " changed");
  });

  // Every other line stays: the key's line is replaced, keeping its end, or
  // lines are inserted where the reading rules place them: the key's line
  // after the section's last key line; for a missing section, at the end, a
  // blank line (when the file has lines), the section's line and the key's.
  // Added lines end like the first line.
  const bool bom = textoAntes.starts_with(kBom);
  VERIFICA(textoDepois.starts_with(kBom) == bom, contexto + "byte-order mark changed");
  const std::vector<Linha> antes = Linhas(std::string_view(textoAntes).substr(bom ? 3 : 0));
  const std::vector<Linha> depois = Linhas(std::string_view(textoDepois).substr(bom ? 3 : 0));
  const std::string linhaNova = std::string(chave) + "=" + std::string(valor);
  const std::string_view fimNovo =
      !antes.empty() && !antes.front().fim.empty() ? antes.front().fim : "\n";
  const std::string detalhe = "\nbefore:\n" + Mostra(antes) + "after:\n" + Mostra(depois);
  const Lugar lugar = Procura(antes, secao, chave);

  if (lugar.chave != kNenhuma) {
    VERIFICA(depois.size() == antes.size(), contexto + "lines added for a present key" + detalhe);
    for (std::size_t i = 0; i < antes.size(); ++i) {
      if (i == lugar.chave) {
        VERIFICA(depois[i].texto == linhaNova && depois[i].fim == antes[i].fim,
                 contexto + "the key's line " + std::to_string(i) + " is wrong" + detalhe);
      } else {
        VERIFICA(depois[i] == antes[i],
                 contexto + "line " + std::to_string(i) + " changed" + detalhe);
      }
    }
    return;
  }

  std::vector<std::string> bloco;
  if (lugar.insercao == kNenhuma && !antes.empty()) bloco.push_back("");
  if (lugar.insercao == kNenhuma) bloco.push_back("[" + std::string(secao) + "]");
  bloco.push_back(linhaNova);
  const std::size_t pos = lugar.insercao == kNenhuma ? antes.size() : lugar.insercao;
  VERIFICA(depois.size() == antes.size() + bloco.size(),
           contexto + "expected " + std::to_string(bloco.size()) + " lines added before line " +
               std::to_string(pos) + detalhe);
  for (std::size_t j = 0; j < bloco.size(); ++j) {
    VERIFICA(depois[pos + j].texto == bloco[j] && depois[pos + j].fim == fimNovo,
             contexto + "added line " + std::to_string(pos + j) + " is wrong" + detalhe);
  }
  VERIFICA(SoInsercao(antes, depois, pos, bloco.size(), fimNovo),
           contexto + "other lines changed" + detalhe);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  std::string_view entrada(reinterpret_cast<const char*>(dados), tamanho);
  std::string_view argumentos;
  bool temArgumentos = false;
  if (const std::size_t nul = entrada.rfind('\0'); nul != std::string_view::npos) {
    argumentos = entrada.substr(nul + 1);
    entrada = entrada.substr(0, nul);
    temArgumentos = true;
  }

  const ArquivoPerfil perfil = ArquivoPerfil::DoTexto(entrada);
  const std::string texto = perfil.Texto();
  VERIFICA(texto == entrada, "Texto() of " + Visivel(entrada) + " is " + Visivel(texto));

  const bool bom = entrada.starts_with(kBom);
  const std::vector<Linha> linhas = Linhas(entrada.substr(bom ? 3 : 0));
  Nomes nomes = Colhe(linhas);
  nomes.secoes.push_back("ip");
  nomes.chaves.push_back("senha");
  LeiturasCabem(perfil, linhas, nomes);

  // A key of the file, a new key in a section of the file, a key in a new
  // section.
  const std::string_view secao = nomes.secoes.front();
  const std::string_view chave = nomes.chaves.front();
  VerificaDefine(perfil, nomes, secao, chave, "novo valor");
  VerificaDefine(perfil, nomes, secao, "chave_nova_do_fuzz", " x ");
  VerificaDefine(perfil, nomes, "secao nova do fuzz", chave,
                 std::string(kTamanhoMaximoValor + 5, 'v'));

  if (temArgumentos) {
    // "section\x01key\x01value"; missing pieces come from the file.
    std::string_view partes[3] = {secao, chave, "v"};
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t sep = i < 2 ? argumentos.find('\x01') : std::string_view::npos;
      partes[i] = argumentos.substr(0, sep);
      if (sep == std::string_view::npos) {
        argumentos = {};
        break;
      }
      argumentos.remove_prefix(sep + 1);
    }
    VerificaDefine(perfil, nomes, partes[0], partes[1], partes[2]);
  }
  return 0;
}
