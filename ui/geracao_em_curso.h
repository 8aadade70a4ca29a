// A generation under way in the window: its steps, its wait and its stop.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "db/cancelamento.h"
#include "db/conexao.h"
#include "db/consulta.h"
#include "db/tabela.h"
#include "layout/geracao.h"
#include "layout/gerador.h"
#include "layout/linha.h"
#include "ui/condutor.h"

class QEvent;
class QWidget;

namespace ximbra::ui {

class JanelaProgresso;
class ProgressoGeracao;

// The steps are those layout/ and db/ offer (a recovery's opening of the
// company list, the report's layout::Geracao, a db::Cancelamento), driven by
// a Condutor. While they run the wait cursor shows and input to the window is
// dropped; after about a second the progress window shows over it. A stop (a
// close, Esc, or Cancelar in the progress window) kills the statement on the
// server through a second connection, and the target stays as it was; then a
// close, or Esc before the progress window showed, closes the window, while
// the progress window's Cancelar and Esc leave it open and ready.
class GeracaoEmCurso final : public QObject, private layout::Dialogo {
  Q_OBJECT

 public:
  // What a generation asks of the window it runs for. Its Mensagem and Foco
  // are the validations' (the wait has ended when they come).
  class Janela : public layout::Dialogo {
   public:
    // The boxes' request as the report starts (after a recovery, once the
    // code was looked up); its texts stay as they are until the next call.
    virtual layout::Pedido PedidoDasCaixas() = 0;
    // A recovery has opened the company list and the code table: the code
    // box's code is looked up as a change of the box would.
    virtual void Reconectada() = 0;
    // The success box's text for the message a written file ends with.
    virtual QString TextoDoSucesso(const std::string& mensagem) const = 0;
    // The error box of a failed connection.
    virtual void TrataErroDeConexao(std::exception_ptr erro) noexcept = 0;
    // Closes the window: Esc before the progress window showed, and the end
    // of a stop that a close asked for.
    virtual void Fecha() = 0;
  };

  // The window's connection and datasets; they outlive the generation.
  struct Banco {
    db::Conexao& conexao;
    db::Consulta& empresas;  // the company list, opened by a recovery
    db::Consulta& pesquisa;  // the report, read as the server sends it
    db::TabelaCodigos& codigos;
  };

  // janela is the progress window's owner, chamadas the same window's
  // answers; separadores are read as the progress window shows them.
  GeracaoEmCurso(QWidget& janela, Janela& chamadas, Banco banco,
                 const layout::Separadores& separadores);
  ~GeracaoEmCurso() override;

  // What the start-up left undone, for the next generate to do first: read
  // sistema_tovik.ini again (it was unreadable, its senha did not decipher,
  // its tls value was not taken), so that the same error shows until the
  // file is mended; or connect and open the company list and the code table
  // (the connection's values were set, and the connection failed).
  void FaltaReler() { releConexao_ = true; }
  void FaltaRecuperar(bool falta) { recuperar_ = falta; }

  // The generate button's command from the window's checks of the blank
  // boxes on: what the start-up left undone, from the event loop, then the
  // report for the company the combo shows. arquivoConexao is
  // sistema_tovik.ini's path.
  void Comeca(const std::string& arquivoConexao);
  // Stops the generation under way; fechar: the window closes once it has
  // stopped (a close during a stop still closes at its end).
  void Cancela(bool fechar);

  // From the generate button until its box, or until a stop during it has
  // stopped the statement on the server.
  bool Gerando() const { return recuperando_ || geracao_ != nullptr || cancelamento_ != nullptr; }
  // The progress window; nullptr until a generation first needed it.
  JanelaProgresso* Progresso() const { return janelaProgresso_; }
  // How long after the press the progress window shows (about a second
  // unless changed; tests change it).
  void DefineAtrasoProgresso(std::chrono::milliseconds atraso) { atrasoProgresso_ = atraso; }

 protected:
  // During the wait, on the whole application: drops the window's input.
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  // After a start-up whose connection failed: connects, opens the company
  // list and the code table, and looks the code box's code up; then Gera().
  void Recupera();
  void RecuperacaoTerminou(std::exception_ptr erro);
  // The report for the boxes' request.
  void Gera();
  void GeracaoTerminou(std::exception_ptr erro);
  void CancelamentoTerminou(std::exception_ptr erro);

  void ComecaEspera();
  void TerminaEspera();
  void MostraProgresso();
  // The event is for the progress window, which takes input.
  bool DoProgresso(QObject* objeto) const;
  // During a generation: true for an input event the window drops.
  bool FiltraDuranteGeracao(QEvent* evento);

  // layout::Dialogo: a box ends the wait, so that its input reaches it.
  void Mensagem(const std::string& texto) override;
  void Foco(layout::Caixa caixa) override;

  QWidget& janela_;
  Janela& chamadas_;
  Banco banco_;
  const layout::Separadores& separadores_;
  layout::RelogioSistema relogio_;
  bool releConexao_ = false;
  bool recuperar_ = false;
  bool recuperando_ = false;  // Recupera() under way
  bool fecharAoCancelar_ = false;
  bool esperando_ = false;  // the wait cursor and the input filter are on
  std::unique_ptr<layout::Geracao> geracao_;
  std::unique_ptr<db::Cancelamento> cancelamento_;
  Condutor condutor_;
  std::unique_ptr<ProgressoGeracao> progresso_;
  JanelaProgresso* janelaProgresso_ = nullptr;
  QTimer relogioProgresso_;
  std::chrono::milliseconds atrasoProgresso_{1000};
};

}  // namespace ximbra::ui
