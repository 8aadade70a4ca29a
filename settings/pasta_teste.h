// A scratch folder for the settings tests, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace ximbra::config {

// Each test gets a folder of its own, made before its body runs, and helpers that build paths
// inside it and write or read whole files in binary mode, so line ends reach the comparisons
// unchanged.
class PastaTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device aleatorio;
    for (int tentativa = 0; tentativa < 100 && pasta_.empty(); ++tentativa) {
      const std::filesystem::path pasta = std::filesystem::path(::testing::TempDir()) /
                                          ("ximbra_settings_" + std::to_string(aleatorio()));
      // False means the name is already taken, so another number is tried; pasta_ thus only ever
      // names a folder made here, which TearDown may delete.
      if (std::filesystem::create_directory(pasta)) pasta_ = pasta;
    }
    ASSERT_FALSE(pasta_.empty());
  }
  void TearDown() override {
    std::error_code erro;
    std::filesystem::remove_all(pasta_, erro);
  }

  std::string Caminho(const std::string& nome) const { return (pasta_ / nome).string(); }

  static void Escreve(const std::string& caminho, const std::string& conteudo) {
    std::ofstream saida(caminho, std::ios::binary);
    saida << conteudo;
    ASSERT_TRUE(saida.good()) << caminho;
  }

  // A file that cannot be opened gives "", the same as an empty one.
  static std::string Conteudo(const std::string& caminho) {
    std::ifstream entrada(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path pasta_;
};

// The cases of configuracao.h, in configuracao_test.cpp and, on Windows, in
// perfil_windows_test.cpp.
class ConfiguracaoTest : public PastaTeste {};

}  // namespace ximbra::config
