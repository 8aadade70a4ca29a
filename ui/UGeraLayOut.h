// The tool's one window: the output file, the company (by code or by name)
// and the period, the generate button, and the start and end of the program.
// Its handlers read the controls and call the core; errors leave them for the
// default handling (ui/aplicacao.h).
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "db/conexao.h"
#include "db/consulta.h"
#include "db/tabela.h"
#include "layout/gerador.h"
#include "layout/linha.h"
#include "settings/configuracao.h"
#include "ui/aplicacao.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ximbra::ui {

class CaixaArquivo;
class CaixaData;
class ComboBusca;

class TFZunde final : public QWidget, private layout::Dialogo {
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
  void sbListarFuncClick();
  void FormClose();
  void SalvarDCINI();
  void LeSeparadores();

  // layout::Dialogo
  void Mensagem(const std::string& texto) override;
  void Foco(layout::Caixa caixa) override;

  std::string pasta_;
  CursorEspera cursor_;
  layout::Separadores separadores_;
  layout::RelogioSistema relogio_;
  // Set once the start-up has read the local settings into the boxes: only
  // then does closing write them back.
  bool locaisLidos_ = false;

  db::Conexao Conexao;
  db::Consulta QEmpresas{Conexao};
  // Read as the server sends it: the report can be far larger than memory.
  db::Consulta QPesquisa{Conexao, db::Leitura::Sequencial};
  db::TabelaCodigos QEmpresaID;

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
