/*
 * Replaces a file's content by way of a temporary file. The constructor opens the target and
 * creates the temporary file, Escreve fills it, and Conclui renames it over the target or, when it
 * cannot take on the target's attributes, copies its content into the target. Until concluido_ is
 * set, the destructor removes the temporary file, so an abandoned replacement leaves none behind.
 */
#include "util/arquivo.h"

#include <cstdint>
#include <random>
#include <utility>

namespace ximbra {
namespace {

// Keeps the slash, so that folder and name join directly: "a/b.txt" gives "a/" and later the base
// "a/.b.txt"; a bare name gives an empty folder.
std::string Pasta(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
}

std::string Nome(const std::string& caminho) {
  const auto barra = caminho.rfind('/');
  return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

std::string Aleatorio() {
  static constexpr char kLetras[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device dispositivo;
  std::mt19937 gerador(dispositivo());
  // The array holds 36 characters and a terminator, 37 bytes, so the last valid index is 37 - 2 =
  // 35.
  std::uniform_int_distribution<std::size_t> letra(0, sizeof kLetras - 2);
  std::string texto(8, ' ');
  for (char& c : texto) c = kLetras[letra(gerador)];
  return texto;
}

}  // namespace

ErroReescrita::ErroReescrita(const ErroEntradaSaida& causa, const std::string& guardado)
    : Erro(causa.what() + ("; o conteúdo novo está completo em " + guardado)),
      codigo_(causa.Codigo()),
      guardado_(guardado) {}

// The same text as the constructor's, which cannot call this: the base class is built before
// guardado_.
std::string ErroReescrita::Nota() const {
  return "; o conteúdo novo está completo em " + guardado_;
}

SubstituicaoArquivo::SubstituicaoArquivo(const std::string& destino, Modo modo,
                                         SistemaArquivos& sistema)
    : sistema_(sistema), destino_(sistema.Resolve(destino)) {
  alvo_ = sistema_.AbreAlvo(destino_);
  const std::string base = Pasta(destino_) + "." + Nome(destino_);
  if (modo == Modo::Exclusivo) {
    temporario_ = sistema_.CriaTemporario(base + ".gerando", Bloqueio::Exclusivo);
    return;
  }
  for (int tentativa = 0; tentativa < 100; ++tentativa) {
    try {
      temporario_ = sistema_.CriaTemporario(base + "." + Aleatorio() + ".tmp", Bloqueio::Nenhum);
      return;
    } catch (const ErroEntradaSaida& erro) {
      // Only a name already taken is worth another draw. The hundredth collision is thrown too, so
      // the loop never ends without a temporary file.
      if (ClasseDaFalha(erro) != Falha::JaExiste || tentativa == 99) throw;
    }
  }
}

SubstituicaoArquivo::~SubstituicaoArquivo() {
  // Still open, and still locked where locked: nobody else uses the file.
  if (!concluido_) sistema_.Remove(temporario_->Caminho());
}

void SubstituicaoArquivo::Escreve(std::string_view dados) { sistema_.Escreve(*temporario_, dados); }

void SubstituicaoArquivo::Conclui() {
  if (!sistema_.AssumeAtributos(*temporario_, alvo_.get())) {
    ReescreveNoLugar();
    return;
  }
  // Flushed before the rename, or a crash could leave the target's name on content that never
  // reached the disk.
  sistema_.Descarrega(*temporario_);
  sistema_.Substitui(*temporario_, destino_);
  concluido_ = true;
  // The target holds the new content, flushed: what follows cannot undo
  // that, so it reports nothing. Closing releases the lock.
  temporario_.reset();
  alvo_.reset();
  const std::string pasta = Pasta(destino_);
  sistema_.DescarregaPasta(pasta.empty() ? "." : pasta);
}

void SubstituicaoArquivo::ReescreveNoLugar() {
  // Until the target is emptied, a failure leaves it whole.
  sistema_.Descarrega(*temporario_);
  sistema_.Esvazia(*alvo_);
  try {
    std::string bloco(1 << 16, '\0');
    std::uint64_t posicao = 0;
    // Advances by what was really read: 150000 bytes go as 65536, 65536 and 18928, and a read of 0
    // ends the copy.
    while (const std::size_t lidos =
               sistema_.Le(*temporario_, posicao, bloco.data(), bloco.size())) {
      sistema_.Escreve(*alvo_, std::string_view(bloco.data(), lidos));
      posicao += lidos;
    }
    sistema_.Descarrega(*alvo_);
  } catch (const ErroEntradaSaida& erro) {
    concluido_ = true;  // the new content is nowhere else now
    throw ErroReescrita(erro, temporario_->Caminho());
  }
  // Only now, with the target flushed, can the spare copy go.
  sistema_.Remove(temporario_->Caminho());
  concluido_ = true;
  temporario_.reset();
  alvo_.reset();
}

}  // namespace ximbra
