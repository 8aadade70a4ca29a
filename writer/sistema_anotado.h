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
  // Keeps the last part of the path, so "/tmp/a/.saida.txt.gerando" gives ".saida.txt.gerando" and
  // a test's expected steps do not depend on its folder.
  static std::string SoNome(const std::string& caminho) {
    return std::filesystem::path(caminho).filename().string();
  }

  // Grows in call order and is not emptied here: a test that wants the steps of a second write
  // alone clears it in between.
  std::vector<std::string> passos;
  // Gets the step's bare name and the full path, unlike the entry in `passos`. An exception thrown
  // here leaves before the real call, so the disk stays untouched by that step. May be empty.
  std::function<void(const std::string& passo, const std::string& caminho)> antes;
  // AssumeAtributos answers that the replacement could not keep the
  // target's owner or group.
  bool semAtributos = false;

  std::string Resolve(const std::string& caminho) override {
    Nota("Resolve", caminho);
    return real_.Resolve(caminho);
  }
  std::unique_ptr<Arquivo> AbreAlvo(const std::string& caminho) override {
    Nota("AbreAlvo", caminho);
    return real_.AbreAlvo(caminho);
  }
  std::unique_ptr<Arquivo> Trava(const std::string& trava, const std::string& alvo, Arquivo* aberto,
                                 Espera espera) override {
    // Noted under the lock file's name, not the target's.
    Nota("Trava", trava);
    return real_.Trava(trava, alvo, aberto, espera);
  }
  std::unique_ptr<Arquivo> CriaTemporario(const std::string& caminho, Bloqueio bloqueio) override {
    Nota("CriaTemporario", caminho);
    return real_.CriaTemporario(caminho, bloqueio);
  }
  // Forwarded with neither note nor hook, so it leaves no trace in `passos`.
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
  void Reserva(Arquivo& arquivo, std::uint64_t tamanho) override {
    Nota("Reserva", arquivo.Caminho());
    real_.Reserva(arquivo, tamanho);
  }
  void Corta(Arquivo& arquivo, std::uint64_t tamanho) override {
    Nota("Corta", arquivo.Caminho());
    real_.Corta(arquivo, tamanho);
  }
  void AbreCopia(Arquivo& copia, const Arquivo& alvo) noexcept override {
    // The hook is not run: this override is noexcept, and a hook that threw would end the program.
    passos.push_back("AbreCopia " + SoNome(copia.Caminho()));
    real_.AbreCopia(copia, alvo);
  }
  bool AssumeAtributos(Arquivo& temporario, const Arquivo* alvo) override {
    Nota("AssumeAtributos", temporario.Caminho());
    // With `semAtributos` set the real call is skipped, so the temporary file keeps the attributes
    // it had.
    return !semAtributos && real_.AssumeAtributos(temporario, alvo);
  }
  void Substitui(Arquivo& temporario, const std::string& destino) override {
    Nota("Substitui", destino);
    real_.Substitui(temporario, destino);
  }
  void DescarregaPasta(const std::string& pasta, Arquivo& aberto) override {
    // Noted without the folder's name; the hook still gets its path.
    passos.push_back("DescarregaPasta");
    if (antes) antes("DescarregaPasta", pasta);
    real_.DescarregaPasta(pasta, aberto);
  }
  void Remove(const std::string& caminho) noexcept override {
    // Noted without the hook, for the same reason as AbreCopia.
    passos.push_back("Remove " + SoNome(caminho));
    real_.Remove(caminho);
  }

 private:
  void Nota(const std::string& passo, const std::string& caminho) {
    // The entry goes in before the hook runs, so a step the hook makes fail is still the last one
    // listed.
    passos.push_back(passo + " " + SoNome(caminho));
    if (antes) antes(passo, caminho);
  }

  SistemaArquivos& real_ = SistemaArquivos::Padrao();
};

}  // namespace ximbra::escrita
