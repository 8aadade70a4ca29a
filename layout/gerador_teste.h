// What the generation tests share: the data of the test database, the lines
// it gives, and the fixture that connects to the test server. The cases that
// need a facility only POSIX systems have are in gerador_posix_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/conexao.h"
#include "db/consulta.h"
#include "layout/gerador.h"
#include "testing/suporte.h"
#include "util/arquivo.h"
#include "util/erros.h"
#include "util/sistema_arquivos.h"

namespace ximbra::layout {

using teste::LeArquivo;
using teste::ServidorTeste;

inline constexpr const char* kBanco = "t_gerador";

// One company with receivables on 15/07/2005 and around it; a second company
// whose rows must never show.
inline constexpr const char* kDados =
    "INSERT INTO empresa VALUES (1, 'Alfa'), (2, 'Beta');"
    "INSERT INTO clientes VALUES (1, '12345', 1), (2, 'A0001', 1), (3, '9\xe7\xe3o', 1),"
    "  (4, NULL, 1), (5, '55555', 2);"
    "INSERT INTO receber (clientes_id, datahora, numlanc, valortotal, amort, apagado, quantidade)"
    " VALUES (1, '2005-07-15 00:00:00', '123456', 12.34, 0, 'N', 1),"
    "  (1, '2005-07-15 23:59:59', '123', 0.125, 0, 'N', 1),"
    "  (2, '2005-07-15 10:00:00', '777777', 0.125, 99.99, 'N', 1),"
    "  (2, '2005-07-15 10:00:00', '777777', 0.125, 0, 'N', 2),"
    "  (3, '2005-07-15 12:00:00', '888888', NULL, 0, 'N', 1),"
    "  (4, '2005-07-15 13:00:00', '12345678', 1.005, 0, 'N', 1),"
    "  (1, '2005-07-14 23:59:59', '000001', 1000, 0, 'N', 1),"
    "  (1, '2005-07-16 00:00:00', '000002', 1000, 0, 'N', 1),"
    "  (1, '2005-07-15 09:00:00', '000003', 1000, 100, 'N', 1),"
    "  (1, '2005-07-15 09:00:00', '000004', 1000, 0, 'S', 1),"
    "  (1, '2005-07-15 09:00:00', '000005', 1000, 0, 'N', 0),"
    "  (5, '2005-07-15 09:00:00', '000006', 1000, 0, 'N', 1);";

// The lines the fixture gives for 15/07/2005, dated 23/12/2026.
inline const std::vector<std::string> kLinhas = {
    "000002345"
    "23122026"
    "123456"
    "01"
    "0000001234"
    "00\r\n",
    "000002345"
    "23122026"
    "123"
    "01"
    "0000000013"
    "00\r\n",
    "000000001"
    "23122026"
    "777777"
    "01"
    "0000000025"
    "00\r\n",
    "000000\xe7\xe3o"
    "23122026"
    "888888"
    "01"
    "0000000000"
    "00\r\n",
    "000000000"
    "23122026"
    "123456"
    "01"
    "0000000101"
    "00\r\n",
};

class RelogioFixo final : public Relogio {
 public:
  std::time_t Agora() override { return 1798027200; }  // 2026-12-23 12:00 UTC
};

class DialogoGravado final : public Dialogo {
 public:
  void Mensagem(const std::string& texto) override { mensagens.push_back(texto); }
  void Foco(Caixa caixa) override { focos.push_back(caixa); }
  std::vector<std::string> mensagens;
  std::vector<Caixa> focos;
};

inline std::vector<std::string> Linhas(const std::string& conteudo) {
  std::vector<std::string> linhas;
  for (std::size_t i = 0; i < conteudo.size();) {
    const auto fim = conteudo.find("\r\n", i);
    if (fim == std::string::npos) {
      linhas.push_back(conteudo.substr(i));
      break;
    }
    linhas.push_back(conteudo.substr(i, fim + 2 - i));
    i = fim + 2;
  }
  return linhas;
}

inline std::vector<std::string> Ordenadas(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

inline std::vector<std::string> Sobras(const std::string& pasta) {
  std::vector<std::string> nomes;
  for (const auto& e : std::filesystem::directory_iterator(pasta)) {
    nomes.push_back(e.path().filename().string());
  }
  return Ordenadas(nomes);
}

inline std::string NomeSo(const std::string& caminho) {
  return std::filesystem::path(caminho).filename().string();
}

// The platform's file system calls, each noted ("Escreve .saida.txt.gerando")
// before it runs; `antes` runs there too.
class SistemaAnotado final : public SistemaArquivos {
 public:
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
    passos.push_back("Remove " + NomeSo(caminho));
    real_.Remove(caminho);
  }

 private:
  void Nota(const std::string& passo, const std::string& caminho) {
    passos.push_back(passo + " " + NomeSo(caminho));
    if (antes) antes(passo, caminho);
  }

  SistemaArquivos& real_ = SistemaArquivos::Padrao();
};

class GeradorTest : public ::testing::Test {
 protected:
  // Each test case runs in a process of its own: the database is made in
  // SetUp so that a missing server fails the test instead of skipping it.
  static void CriaDados() {
    teste::DefineFusoHorario("UTC");
    teste::CriaBanco(kBanco, kDados);
  }
  void SetUp() override {
    CriaDados();
    conexao.DefineBanco(kBanco);
    conexao.DefineHost(ServidorTeste().host);
    conexao.DefineSenha(ServidorTeste().senha);
  }

  Pedido PedidoPara(const std::string& arquivo, Data inicio = {2005, 7, 15},
                    Data fim = {2005, 7, 15}) {
    arquivo_ = arquivo;
    return Pedido{arquivo_, "1", "1", inicio, fim};
  }

  std::optional<Resultado> Gera(const Pedido& pedido) {
    return GerarArquivo(pedido, pesquisa, dialogo, separadores, relogio);
  }

  std::string ErroAoGerar(const Pedido& pedido) {
    try {
      Gera(pedido);
    } catch (const Erro& e) {
      return e.what();
    }
    return "(no error)";
  }

  db::Conexao conexao;
  // As the window and the command line read the report: as the server sends it.
  db::Consulta pesquisa{conexao, db::Leitura::Sequencial};
  DialogoGravado dialogo;
  Separadores separadores{"/", ".", ","};
  RelogioFixo relogio;
  teste::PastaTemporaria pasta;
  std::string arquivo_;
};

}  // namespace ximbra::layout
