// The tool's one window: the output file, the company (by code or by name)
// and the period, the generate button, and the start and end of the program.
// Its handlers read the controls and call the core; errors leave them for the
// default handling (ui/aplicacao.h).
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db/cancelamento.h"
#include "db/conexao.h"
#include "db/consulta.h"
#include "db/tabela.h"
#include "layout/geracao.h"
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
class Condutor;
class JanelaProgresso;
class ProgressoGeracao;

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
  // A generation is under way: from the generate button until its box, or
  // until a stop during it has stopped the statement on the server.
  bool Gerando() const { return recuperando_ || geracao_ != nullptr || cancelamento_ != nullptr; }
  // The progress window; nullptr until a generation first needed it.
  JanelaProgresso* Progresso() const { return janelaProgresso_; }
  // How long after the press a generation shows the progress window (about
  // a second unless changed; tests change it).
  void DefineAtrasoProgresso(std::chrono::milliseconds atraso) { atrasoProgresso_ = atraso; }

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
  // The generate button's command from the window's checks on: the report
  // for the company the combo shows (none when it is blank).
  void Gera();
  // After a start-up whose connection failed: connects, opens the company
  // list and the code table, and looks the code box's code up, from the
  // event loop; then Gera().
  void Recupera();
  void RecuperacaoTerminou(std::exception_ptr erro);
  // The error box of a failed start-up or connection: when the database
  // failed and sistema_tovik.ini is missing, one more sentence says where it
  // goes and how to make it.
  void TrataErroDeConexao(std::exception_ptr erro) noexcept;
  void FormClose();
  void SalvarDCINI();
  // The success box's text: the message, then the company and the period
  // the statement used and, for a name without a folder, where the file is.
  QString TextoDoSucesso(const std::string& mensagem) const;
  void LeSeparadores();

  // The generation runs from the event loop (ui/condutor.h). While it runs
  // the wait cursor shows and input to the window is dropped; after about a
  // second the progress window shows over it. A stop (a close, Esc, or
  // Cancelar in the progress window) kills the statement on the server
  // through a second connection, and the target stays as it was; then a
  // close, or Esc before the progress window showed, closes the window,
  // while the progress window's Cancelar and Esc leave it open and ready.
  void ComecaEspera();
  void TerminaEspera();
  void MostraProgresso();
  void GeracaoTerminou(std::exception_ptr erro);
  void CancelaGeracao(bool fechar);
  void CancelamentoTerminou(std::exception_ptr erro);
  // The event is for the progress window, which takes input.
  bool DoProgresso(QObject* objeto) const;
  // During a generation: true for an input event the window drops.
  bool FiltraDuranteGeracao(QEvent* evento);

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
  // The start-up could not take the connection's values from
  // sistema_tovik.ini (unreadable, a senha that does not decipher, a tls
  // value it does not take): a generate reads it again before anything else,
  // so that the same error shows until the file is mended.
  bool releConexao_ = false;
  // The start-up set the connection's values but did not open the company
  // list and the code table (the connection failed): a generate opens them.
  bool recuperar_ = false;
  bool recuperando_ = false;  // Recupera() under way
  // After a start-up that stopped before the boxes were filled in: the
  // closed-dataset error of a change of the code box was shown, and shows
  // no more until a connection succeeds.
  bool fechadaAvisada_ = false;
  // What the generation under way was asked for, for its success box: the
  // company's empresa_id and name (the database's bytes) and the dates as
  // the boxes showed them.
  struct Pedida {
    std::string empresaId, nome;
    QString inicio, fim;
    std::string caixaArquivo;
  } pedida_;
  bool fecharAoCancelar_ = false;

  db::Conexao Conexao;
  db::Consulta QEmpresas{Conexao};
  // Read as the server sends it: the report can be far larger than memory.
  db::Consulta QPesquisa{Conexao, db::Leitura::kSequencial};
  db::TabelaCodigos QEmpresaID;
  // After the connection and the datasets, so that they go first.
  std::unique_ptr<layout::Geracao> geracao_;
  std::unique_ptr<db::Cancelamento> cancelamento_;
  Condutor* condutor_;
  bool esperando_ = false;  // the wait cursor and the input filter are on
  std::unique_ptr<ProgressoGeracao> progresso_;
  JanelaProgresso* janelaProgresso_ = nullptr;
  QTimer relogioProgresso_;
  std::chrono::milliseconds atrasoProgresso_{1000};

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
