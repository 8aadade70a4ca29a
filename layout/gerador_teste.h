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
#include "util/erros.h"
#include "writer/arquivo.h"
#include "writer/sistema_anotado.h"
#include "writer/sistema_arquivos.h"

namespace ximbra::layout {

using teste::LeArquivo;
using teste::Linhas;
using teste::NomeSo;
using teste::Ordenadas;
using teste::ServidorTeste;
using teste::Sobras;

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
  db::Consulta pesquisa{conexao, db::Leitura::kSequencial};
  DialogoGravado dialogo;
  Separadores separadores{"/", ".", ","};
  RelogioFixo relogio;
  teste::PastaTemporaria pasta;
  std::string arquivo_;
};

// Counts the report statements a generation is about to send.
class Consultas final : public Acompanhamento {
 public:
  void Consultando() override { ++vezes; }
  int vezes = 0;
};

}  // namespace ximbra::layout
