// The data-aware lookup combo: it shows the list field of the company list's
// row whose key field equals the code table's current value, and working it
// moves the company list's current row.
//
// - A new value in the code table is looked up (exact text of the key field):
//   found, the company list moves there and the combo shows the name; not
//   found or empty, the combo goes blank and the company list stays.
// - Opening the drop-down list (click, Alt+Down, or a typed character) puts
//   the company list on the combo's row (the first when blank); every move of
//   the highlight moves the company list with it. Typed characters (at most
//   32, Backspace removes the last) search the names from their start,
//   ignoring case; a character that matches no name is refused.
// - Releasing the mouse on an entry, or Alt+Up/Alt+Down while open, accepts
//   it: its key goes into the code table's current record, unposted. Any other
//   close accepts nothing and puts the company list back on the row the combo
//   shows (where it was before opening when the combo is blank).
// - Up or Down on the closed combo accept the row before or after the combo's
//   row (the first when blank).
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/consulta.h"
#include "db/tabela.h"

class QListWidget;

namespace ximbra::ui {

class ComboBusca;

// The drop-down list: a popup window that hands its keys to the combo, so
// that the combo's window sees them first.
class ListaSuspensa final : public QFrame {
  Q_OBJECT

 public:
  explicit ListaSuspensa(ComboBusca* parent);

  QListWidget* Itens() const { return itens_; }

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void mousePressEvent(QMouseEvent* evento) override;
  void mouseReleaseEvent(QMouseEvent* evento) override;
  void hideEvent(QHideEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  bool SobreCombo(const QPointF& global) const;

  ComboBusca* combo_;
  QListWidget* itens_;
};

class ComboBusca final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLinhasLista = 8;
  static constexpr int kMaximoBusca = 32;

  // lista and codigos must outlive the combo, which observes codigos from
  // construction to destruction.
  explicit ComboBusca(db::Consulta& lista, db::TabelaCodigos& codigos, std::string campoChave,
                      std::string campoLista, QWidget* parent = nullptr);
  ~ComboBusca() override;

  // The name shown; empty when blank.
  const QString& Texto() const { return texto_; }
  // What of it fits: the name, or its start and an ellipsis, which the
  // tooltip then shows whole.
  QString TextoVisivel() const;
  // No company shown: the code table's value is empty or names no company.
  bool EmBranco() const { return !linha_.has_value(); }

  void AbreLista();
  bool ListaAberta() const;
  // The open list's entries (for looking at them); nullptr when closed.
  QListWidget* Lista() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* evento) override;
  void mousePressEvent(QMouseEvent* evento) override;
  void keyPressEvent(QKeyEvent* evento) override;
  void focusOutEvent(QFocusEvent* evento) override;
  void hideEvent(QHideEvent* evento) override;
  void resizeEvent(QResizeEvent* evento) override;

 private:
  friend class ListaSuspensa;

  void AjustaDica();

  // The observer of the code table.
  void Segue(std::optional<std::int32_t> valor);
  // Shows the company list's current row, or blank.
  void Mostra(bool linhaAtual);
  void Aceita(int linha);
  void Passo(int passo);
  void Destaca(int linha);
  void Digita(const QString& texto);
  void Apaga();
  void FechaLista(bool aceita);
  void AoFecharLista();
  void TeclaAberta(QKeyEvent* evento);

  db::Consulta& lista_;
  db::TabelaCodigos& codigos_;
  std::string campoChave_, campoLista_;

  std::optional<std::uint64_t> linha_;  // the row shown
  QString texto_;

  ListaSuspensa* popup_;
  std::vector<QString> nomes_;  // of the open list
  QString busca_;
  std::uint64_t posicaoAntes_ = 0;
  bool aceitou_ = false;
};

}  // namespace ximbra::ui
