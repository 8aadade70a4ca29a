#include "util/arquivo.h"

#include <random>
#include <utility>

namespace ximbra {
namespace {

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
  std::uniform_int_distribution<std::size_t> letra(0, sizeof kLetras - 2);
  std::string texto(8, ' ');
  for (char& c : texto) c = kLetras[letra(gerador)];
  return texto;
}

}  // namespace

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
  sistema_.AssumeAtributos(*temporario_, alvo_.get());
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

}  // namespace ximbra
