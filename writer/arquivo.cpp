#include "writer/arquivo.h"

#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>

#include "platform/interrupcao.h"

namespace ximbra::escrita {
namespace {

// The folder part with its separator; empty for a bare name.
std::string Pasta(const std::string& caminho) {
  const auto barra = caminho.find_last_of(kSeparadores);
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
}

std::string Nome(const std::string& caminho) {
  const auto barra = caminho.find_last_of(kSeparadores);
  return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

std::string Aleatorio() {
  static constexpr char kLetras[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device dispositivo;
  std::mt19937 gerador(dispositivo());
  std::uniform_int_distribution<std::size_t> letra(0, sizeof kLetras - 2);
  std::string texto(8, ' ');
  for (char& c : texto) c = kLetras[letra(gerador)];
  return texto;
}

// The pieces one after the other (GCC 12 warns wrongly about the chained
// operator+ at -O3).
std::string Junta(std::initializer_list<std::string_view> pedacos) {
  std::string texto;
  for (const std::string_view pedaco : pedacos) texto.append(pedaco);
  return texto;
}

std::string NotaDoGuardado(const std::string& guardado) {
  return "; o conteúdo novo está completo em " + guardado;
}

std::string NotaDaPasta(const std::string& pasta) {
  return "; a pasta das cópias, " + pasta + ", não pôde ser usada";
}

// Sixteen hexadecimal digits of the text's FNV-1a hash: a name of fixed
// length for a path of any length.
std::string Resumo(std::string_view texto) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : texto) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string resumo(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4)
    resumo[static_cast<std::size_t>(i)] = kDigitos[hash & 15];
  return resumo;
}

// The longest start of nome, whole characters of UTF-8, whose length
// (TamanhoDoNome) is at most `limite`.
std::string Inicio(const std::string& nome, std::size_t limite) {
  std::string inicio = nome;
  const auto continuacao = [&] {
    return !inicio.empty() && (static_cast<unsigned char>(inicio.back()) & 0xC0) == 0x80;
  };
  while (!inicio.empty() && TamanhoDoNome(inicio) > limite) {
    // The last character: its continuation bytes (10xxxxxx), then its first.
    while (continuacao()) inicio.pop_back();
    if (!inicio.empty()) inicio.pop_back();
  }
  return inicio;
}

// cria("." + nome + sufixo in pasta), or, where that name is too long, cria
// on a name no longer than nome: the same one for the same nome and sufixo,
// so that a fixed name stays fixed. Too long is decided by the name's length
// (on Windows some file systems answer a name over the limit with an error
// that does not say so), and also by the system's error.
template <typename Cria>
auto AoLado(const std::string& pasta, const std::string& nome, std::string_view sufixo, Cria cria) {
  const std::string usual = Junta({".", nome, sufixo});
  if (TamanhoDoNome(usual) <= kNomeMaximo) {
    try {
      return cria(Junta({pasta, usual}));
    } catch (const ErroEntradaSaida& erro) {
      if (ClasseDaFalha(erro) != Falha::kNomeLongo) throw;
    }
  }
  const std::size_t fixo = 2 + 16 + sufixo.size();
  const std::size_t tamanho = TamanhoDoNome(nome);
  const std::string inicio = Inicio(nome, tamanho > fixo ? tamanho - fixo : 0);
  return cria(Junta({pasta, ".", inicio, "~", Resumo(nome), sufixo}));
}

}  // namespace

SobraAlheia::SobraAlheia(const std::string& caminho)
    : Erro("O arquivo temporário " + caminho +
           " ficou de uma geração de outro usuário que não terminou, e este usuário não "
           "pode removê-lo; remova-o como esse usuário ou como administrador e gere de novo") {}

SobraEstranha::SobraEstranha(const std::string& caminho)
    : Erro("No lugar do arquivo temporário " + caminho +
           " há uma pasta ou outra coisa que não é um arquivo, e ela não é removida; remova-a e "
           "gere de novo") {}

TravaAlheia::TravaAlheia(const std::string& caminho)
    : Erro("O arquivo de trava " + caminho +
           " é de outro usuário, e este usuário não pode abri-lo nem removê-lo; remova-o como "
           "esse usuário ou como administrador e gere de novo") {}

AlvoPlantado::AlvoPlantado(const std::string& caminho)
    : Erro("O arquivo " + caminho +
           " é de outro usuário numa pasta em que todos podem criar arquivos (com o sticky bit, "
           "como /tmp): quem o pôs ali leria o que fosse gravado nele, e nada foi gravado; um "
           "arquivo compartilhado deve ficar numa pasta do grupo que o compartilha") {}

ErroPastaDeCopias::ErroPastaDeCopias(const ErroEntradaSaida& causa, const std::string& pasta)
    : Erro(causa.what() + NotaDaPasta(pasta)), pasta_(pasta) {}

std::string ErroPastaDeCopias::Nota() const { return NotaDaPasta(pasta_); }

ErroReescrita::ErroReescrita(const ErroEntradaSaida& causa, const std::string& guardado)
    : Erro(causa.what() + NotaDoGuardado(guardado)), guardado_(guardado) {}

std::string ErroReescrita::Nota() const { return NotaDoGuardado(guardado_); }

TravaDoAlvo::TravaDoAlvo(const std::string& destino, Espera espera, SistemaArquivos& sistema)
    : sistema_(&sistema), destino_(sistema.Resolve(destino)) {
  // Each try that finds no lock saw the target come, go or be replaced in
  // between: it is opened again.
  for (int tentativa = 0; trava_ == nullptr; ++tentativa) {
    if (tentativa == 10) throw ArquivoEmUso(destino_);
    alvo_ = sistema_->AbreAlvo(destino_);
    trava_ = AoLado(Pasta(destino_), Nome(destino_), ".trava", [&](const std::string& nome) {
      return sistema_->Trava(nome, destino_, alvo_.get(), espera);
    });
  }
}

TravaDoAlvo::TravaDoAlvo(TravaDoAlvo&&) noexcept = default;

// The lock goes after the target, so that the target is closed first.
TravaDoAlvo::~TravaDoAlvo() {
  alvo_.reset();
  trava_.reset();
}

SubstituicaoArquivo::SubstituicaoArquivo(const std::string& destino, Modo modo,
                                         SistemaArquivos& sistema)
    : SubstituicaoArquivo(
          TravaDoAlvo(destino, modo == Modo::kExclusivo ? Espera::kRecusa : Espera::kAguarda,
                      sistema),
          modo) {}

SubstituicaoArquivo::SubstituicaoArquivo(TravaDoAlvo trava, Modo modo)
    : sistema_(*trava.sistema_),
      destino_(std::move(trava.destino_)),
      trava_(std::move(trava.trava_)),
      alvo_(std::move(trava.alvo_)) {
  Prepara(modo);
}

void SubstituicaoArquivo::Prepara(Modo modo) {
  try {
    temporario_ = CriaTemporario(Pasta(destino_), Nome(destino_), modo);
  } catch (const ErroEntradaSaida& erro) {
    if (alvo_ == nullptr || ClasseDaFalha(erro) != Falha::kAcessoNegado) throw;
    // The folder takes no new name, but the file may be written: it is
    // rewritten in place from a copy in the user's own folder.
    const std::string copias = sistema_.PastaDeCopias();
    try {
      temporario_ = CriaTemporario(copias + kSeparadores[0], "ximbra-" + Resumo(destino_), modo);
    } catch (const ErroEntradaSaida& falha) {
      throw ErroPastaDeCopias(falha, copias);
    }
    noLugar_ = true;
  }
}

std::unique_ptr<Arquivo> SubstituicaoArquivo::CriaTemporario(const std::string& pasta,
                                                             const std::string& nome, Modo modo) {
  const Bloqueio bloqueio = modo == Modo::kExclusivo ? Bloqueio::kExclusivo : Bloqueio::kNenhum;
  pastaTemporario_ = pasta;
  nomeTemporario_ = nome;
  fixo_ = modo == Modo::kExclusivo;
  // An interruption (platform/interrupcao.h) finds the file registered, or not
  // made yet.
  const auto cria = [&](const std::string& caminho) {
    plataforma::Adiamento adiamento;
    auto arquivo = sistema_.CriaTemporario(caminho, bloqueio);
    plataforma::Registra(arquivo->Caminho());
    caminhoTemporario_ = arquivo->Caminho();
    return arquivo;
  };
  // The same name for the same target, so that the lock still refuses a
  // second run.
  if (modo == Modo::kExclusivo) return AoLado(pasta, nome, ".gerando", cria);
  for (int tentativa = 0;; ++tentativa) {
    try {
      return AoLado(pasta, nome, Junta({".", Aleatorio(), ".tmp"}), cria);
    } catch (const ErroEntradaSaida& erro) {
      if (ClasseDaFalha(erro) != Falha::kJaExiste || tentativa == 99) throw;
    }
  }
}

SubstituicaoArquivo::~SubstituicaoArquivo() {
  // Still open, and still locked where locked: nobody else uses the file.
  if (!concluido_) {
    plataforma::Adiamento adiamento;
    sistema_.Remove(caminhoTemporario_);
    plataforma::Esquece();
  }
}

template <typename Acao>
void SubstituicaoArquivo::NaCopia(Acao&& acao) {
  try {
    acao();
  } catch (const ErroEntradaSaida& erro) {
    // A copy in the user's folder of copies that fails is that folder's
    // failure, not the target's.
    if (!noLugar_) throw;
    const std::string pasta = pastaTemporario_.substr(0, pastaTemporario_.size() - 1);
    throw ErroPastaDeCopias(erro, pasta);
  }
}

void SubstituicaoArquivo::Escreve(std::string_view dados) {
  NaCopia([&] { sistema_.Escreve(*temporario_, dados); });
  escritos_ += dados.size();
}

void SubstituicaoArquivo::Conclui() {
  if (noLugar_ || !sistema_.AssumeAtributos(*temporario_, alvo_.get())) {
    ReescreveNoLugar();
    return;
  }
  sistema_.Descarrega(*temporario_);
  bool preso = false;
  {
    // An interruption finds either the temporary file or the new target.
    plataforma::Adiamento adiamento;
    try {
      sistema_.Substitui(*temporario_, destino_);
    } catch (const ErroEntradaSaida& erro) {
      // Refused for the target (another program holds it, or its name
      // may not be replaced): written in place below, from the complete
      // copy, where the target may be written.
      const Falha falha = ClasseDaFalha(erro);
      if (alvo_ == nullptr || (falha != Falha::kAlvoPreso && falha != Falha::kAcessoNegado)) throw;
      preso = true;
    }
    if (!preso) {
      plataforma::Esquece();
      adiamento.Feito();
    }
  }
  if (preso) {
    ReescreveNoLugar();
    return;
  }
  concluido_ = true;
  // The target holds the new content, flushed; the rename is on the disk
  // once the folder is (or its file system, where the folder cannot be
  // opened: a failure there is reported). Closing releases the locks.
  const std::string pasta = Pasta(destino_);
  sistema_.DescarregaPasta(pasta.empty() ? "." : pasta, *temporario_);
  temporario_.reset();
  alvo_.reset();
  trava_.reset();
}

void SubstituicaoArquivo::ReescreveNoLugar() {
  // Until the copy is whole on the disk, a failure leaves the target whole.
  NaCopia([&] { sistema_.Descarrega(*temporario_); });
  if (fixo_) {
    // The copy leaves the fixed name, which a later run takes and empties
    // again, for one of its own: should the copy over the target not end, it
    // is the only complete one.
    plataforma::Adiamento adiamento;
    NaCopia([&] {
      caminhoTemporario_ =
          AoLado(pastaTemporario_, nomeTemporario_, Junta({".", Aleatorio(), ".tmp"}),
                 [&](const std::string& caminho) {
                   sistema_.Substitui(*temporario_, caminho);
                   return caminho;
                 });
    });
    plataforma::Registra(caminhoTemporario_);
    fixo_ = false;
  }
  // Its name is on the disk too.
  const std::string pasta = Pasta(caminhoTemporario_);
  sistema_.DescarregaPasta(pasta.empty() ? "." : pasta, *temporario_);
  // Kept beside the target should the copy over it not end, the copy lets
  // in whom the target lets in; in the user's own folder it stays the
  // user's alone.
  if (!noLugar_) sistema_.AbreCopia(*temporario_, *alvo_);
  // Once the target is written over, an interruption waits until it holds
  // the new content. Room for it is made first, which is where the target
  // is first opened for writing: should that fail (a full disk, a holder
  // that shares nothing), the target is whole and the copy goes.
  plataforma::Adiamento adiamento;
  sistema_.Reserva(*alvo_, escritos_);
  try {
    std::string bloco(1 << 16, '\0');
    std::uint64_t posicao = 0;
    while (const std::size_t lidos =
               sistema_.Le(*temporario_, posicao, bloco.data(), bloco.size())) {
      sistema_.Escreve(*alvo_, std::string_view(bloco.data(), lidos));
      posicao += lidos;
    }
    sistema_.Corta(*alvo_, posicao);
    sistema_.Descarrega(*alvo_);
  } catch (const ErroEntradaSaida& erro) {
    concluido_ = true;  // the new content is nowhere else now
    // Kept: an interruption must not remove it, nor say that the target is
    // as it was.
    plataforma::Esquece();
    adiamento.Feito();
    throw ErroReescrita(erro, caminhoTemporario_);
  }
  sistema_.Remove(caminhoTemporario_);
  plataforma::Esquece();
  adiamento.Feito();
  concluido_ = true;
  temporario_.reset();
  alvo_.reset();
  trava_.reset();
}

}  // namespace ximbra::escrita
