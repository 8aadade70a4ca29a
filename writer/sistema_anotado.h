// For tests: the platform's file system calls (writer/sistema_arquivos.h),
// each noted before it runs, with a hook there that may hold the step or
// make it fail.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "writer/sistema_arquivos.h"

namespace ximbra::escrita {

// The platform's file system calls, each noted ("Escreve .saida.txt.gerando")
// before it runs; `antes` runs there too.
class SistemaAnotado final : public SistemaArquivos {
 public:
  static std::string SoNome(const std::string& caminho) {
    return std::filesystem::path(caminho).filename().string();
  }

  std::vector<std::string> passos;
  std::function<void(const std::string& passo, const std::string& caminho)> antes;
  // AssumeAtributos answers that the replacement could not keep the
  // target's owner or group.
  bool semAtributos = false;

  std::string Resolve(const std::string& caminho) override {
    Nota("Resolve", caminho);
    return real_.Resolve(caminho);
  }
  std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho, Espera espera) override {
    Nota("AbreAlvo", caminho);
    return real_.AbreAlvo(caminho, espera);
  }
  std::unique_ptr<Arquivo> TravaNova(const std::string& trava, const std::string& alvo,
                                     Espera espera) override {
    Nota("TravaNova", trava);
    return real_.TravaNova(trava, alvo, espera);
  }
  std::unique_ptr<Arquivo> CriaTemporario(const std::string& caminho, Bloqueio bloqueio) override {
    Nota("CriaTemporario", caminho);
    return real_.CriaTemporario(caminho, bloqueio);
  }
  std::string PastaDeCopias() override { return real_.PastaDeCopias(); }
  void Escreve(Arquivo& arquivo, std::string_view dados) override {
    Nota("Escreve", arquivo.Caminho());
    real_.Escreve(arquivo, dados);
  }
  std::size_t Le(Arquivo& arquivo, std::uint64_t posicao, char* destino,
                 std::size_t tamanho) override {
    Nota("Le", arquivo.Caminho());
    return real_.Le(arquivo, posicao, destino, tamanho);
  }
  void Descarrega(Arquivo& arquivo) override {
    Nota("Descarrega", arquivo.Caminho());
    real_.Descarrega(arquivo);
  }
  void Esvazia(Arquivo& arquivo) override {
    Nota("Esvazia", arquivo.Caminho());
    real_.Esvazia(arquivo);
  }
  bool AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) override {
    Nota("AssumeAtributos", temporario.Caminho());
    return !semAtributos && real_.AssumeAtributos(temporario, alvo);
  }
  void Substitui(Arquivo& temporario, const std::string& destino) override {
    Nota("Substitui", destino);
    real_.Substitui(temporario, destino);
  }
  void DescarregaPasta(const std::string& pasta) noexcept override {
    passos.push_back("DescarregaPasta");
    if (antes) antes("DescarregaPasta", pasta);
    real_.DescarregaPasta(pasta);
  }
  void Remove(const std::string& caminho) noexcept override {
    passos.push_back("Remove " + SoNome(caminho));
    real_.Remove(caminho);
  }

 private:
  void Nota(const std::string& passo, const std::string& caminho) {
    passos.push_back(passo + " " + SoNome(caminho));
    if (antes) antes(passo, caminho);
  }

  SistemaArquivos& real_ = SistemaArquivos::Padrao();
};

}  // namespace ximbra::escrita
