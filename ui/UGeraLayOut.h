// The tool's one window: the output file, the company (by code or by name)
// and the period, the generate button, and the start and end of the program.
// Its handlers read the controls and call the core; errors leave them for the
// default handling (ui/aplicacao.h).
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db/conexao.h"
#include "db/consulta.h"
#include "db/tabela.h"
#include "layout/gerador.h"
#include "layout/linha.h"
#include "settings/configuracao.h"
#include "ui/aplicacao.h"
#include "ui/geracao_em_curso.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ximbra::ui {

class CaixaArquivo;
class CaixaData;
class ComboBusca;
class JanelaProgresso;

class TFZunde final : public QWidget, private GeracaoEmCurso::Janela {
  Q_OBJECT

 public:
  // pastaConfiguracao holds the two settings files and ends with "/"; the
  // program passes nothing, so that they are read beside the executable (the
  // folder is found at start-up, where a failure shows in the error box).
  explicit TFZunde(QWidget* parent = nullptr, std::string pastaConfiguracao = {});
  ~TFZunde() override;

  const db::Consulta& Empresas() const { return QEmpresas; }
  const db::TabelaCodigos& Codigos() const { return QEmpresaID; }
  bool Conectado() const { return Conexao.Conectado(); }
  const layout::Separadores& Separadores() const { return separadores_; }
  // A generation is under way: from the generate button until its box, or
  // until a stop during it has stopped the statement on the server.
  bool Gerando() const { return emCurso_->Gerando(); }
  // The progress window; nullptr until a generation first needed it.
  JanelaProgresso* Progresso() const { return emCurso_->Progresso(); }
  // How long after the press a generation shows the progress window (about
  // a second unless changed; tests change it).
  void DefineAtrasoProgresso(std::chrono::milliseconds atraso) {
    emCurso_->DefineAtrasoProgresso(atraso);
  }

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;
  void changeEvent(QEvent* evento) override;

 private:
  void CriaControles();

  // The handlers.
  void FormCreate();
  void FormKeyDown(const QKeyEvent& tecla);
  // True when the character may reach the code box.
  static bool edCodEmpresKeyPress(const QKeyEvent& tecla);
  void edCodEmpresChange();
  // The generate button's command: the blank boxes' checks, then the
  // generation (ui/geracao_em_curso.h) for the company the combo shows (none
  // when it is blank).
  void sbListarFuncClick();
  // The error box of a failed start-up or connection: when the database
  // failed and sistema_tovik.ini is missing, one more sentence says where it
  // goes and how to make it.
  void TrataErroDeConexao(std::exception_ptr erro) noexcept override;
  void FormClose();
  void SalvarDCINI();
  // The success box's text: the message, then the company and the period
  // the statement used and, for a name without a folder, where the file is.
  QString TextoDoSucesso(const std::string& mensagem) const override;
  void LeSeparadores();

  // GeracaoEmCurso::Janela
  layout::Pedido PedidoDasCaixas() override;
  void Reconectada() override;
  void Fecha() override;
  void Mensagem(const std::string& texto) override;
  void Foco(layout::Caixa caixa) override;

  std::string pasta_;
  CursorEspera cursor_;
  layout::Separadores separadores_;
  // Set once the start-up has read the local settings into the boxes: only
  // then does closing write them back.
  bool locaisLidos_ = false;
  // After a start-up that stopped before the boxes were filled in: the
  // closed-dataset error of a change of the code box was shown, and shows
  // no more until a connection succeeds.
  bool fechadaAvisada_ = false;
  // What the generation under way was asked for: the boxes' texts and, for
  // its success box, the company's empresa_id and name (the database's bytes)
  // and the dates as the boxes showed them.
  struct Pedida {
    std::string empresaId, nome;
    QString inicio, fim;
    std::string caixaArquivo, codEmpres;
  } pedida_;

  db::Conexao Conexao;
  db::Consulta QEmpresas{Conexao};
  // Read as the server sends it: the report can be far larger than memory.
  db::Consulta QPesquisa{Conexao, db::Leitura::kSequencial};
  db::TabelaCodigos QEmpresaID;
  // After the connection and the datasets, so that it goes first.
  std::unique_ptr<GeracaoEmCurso> emCurso_;

  QFrame* Panel1;
  QLabel* Label15;
  CaixaArquivo* DirFinal;
  QGroupBox* GBEmpresa;
  QLineEdit* edCodEmpres;
  ComboBusca* lkEmpresa;
  QToolButton* sbListarFunc;
  QGroupBox* GBPeriodo;
  QLabel* Label1;
  CaixaData* dtInicial;
  QLabel* Label2;
  CaixaData* dtFinal;
};

}  // namespace ximbra::ui
