/*
 * Shows one row of a query and lets the user pick another from a popup, with the arrows or by
 * typing the start of a name. Names are loaded in query order, so a popup row, an index in nomes_
 * and a query position are the same number. Highlighting moves only the query's current row;
 * Aceita() also writes the code to codigos_ and updates the shown text. When the popup closes
 * without a choice, AoFecharLista() puts the query back. The popup hands its keys to the combo,
 * which handles them for both states.
 */
#include "ui/combo_busca.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>

#include "db/consulta.h"
#include "db/tabela.h"
#include "ui/aplicacao.h"

namespace ximbra::ui {

// The list itself never takes the focus. Hovering and row changes both end in Destaca(), so the
// highlight and the query's row move together.
ListaSuspensa::ListaSuspensa(ComboBusca* parent)
    : QFrame(parent, Qt::Popup), combo_(parent), itens_(new QListWidget(this)) {
  setFrameShape(QFrame::Box);
  setObjectName(QStringLiteral("lista"));
  auto* disposicao = new QVBoxLayout(this);
  disposicao->setContentsMargins(1, 1, 1, 1);
  disposicao->addWidget(itens_);
  itens_->setFocusPolicy(Qt::NoFocus);  // the keys go to the combo
  itens_->setFrameShape(QFrame::NoFrame);
  itens_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  itens_->setUniformItemSizes(true);
  itens_->setMouseTracking(true);
  // Mouse events over the items are delivered to the viewport, not to the list widget, so the
  // release is caught there.
  itens_->viewport()->installEventFilter(this);
  connect(itens_, &QListWidget::entered, this,
          [this](const QModelIndex& indice) { Protege([&] { combo_->Destaca(indice.row()); }); });
  connect(itens_, &QListWidget::currentRowChanged, this,
          [this](int linha) { Protege([&] { combo_->Destaca(linha); }); });
}

void ListaSuspensa::keyPressEvent(QKeyEvent* evento) {
  // Through the event system, so that the window's key preview sees it.
  QCoreApplication::sendEvent(combo_, evento);
}

bool ListaSuspensa::SobreCombo(const QPointF& global) const {
  return combo_->rect().contains(combo_->mapFromGlobal(global).toPoint());
}

void ListaSuspensa::mousePressEvent(QMouseEvent* evento) {
  if (!rect().contains(evento->position().toPoint())) {
    // A click on the combo closes the list without opening it again.
    if (SobreCombo(evento->globalPosition())) setAttribute(Qt::WA_NoMouseReplay);
    Protege([this] { combo_->FechaLista(false); });
    return;
  }
  QFrame::mousePressEvent(evento);
}

void ListaSuspensa::mouseReleaseEvent(QMouseEvent* evento) {
  // Releasing on the combo ends the click that opened the list; released
  // anywhere else outside the list, the list closes.
  if (!rect().contains(evento->position().toPoint()) && !SobreCombo(evento->globalPosition())) {
    Protege([this] { combo_->FechaLista(false); });
    return;
  }
  QFrame::mouseReleaseEvent(evento);
}

bool ListaSuspensa::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == itens_->viewport() && evento->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(evento);
    if (const QModelIndex indice = itens_->indexAt(mouse->position().toPoint()); indice.isValid()) {
      Protege([&] {
        // Accept first: closing runs AoFecharLista(), which must find the choice already made.
        combo_->Aceita(indice.row());
        combo_->FechaLista(true);
      });
      return true;
    }
  }
  return QFrame::eventFilter(objeto, evento);
}

// However the popup gets hidden, by FechaLista() or by the window system, the clean-up passes
// through here.
void ListaSuspensa::hideEvent(QHideEvent* evento) {
  QFrame::hideEvent(evento);
  Protege([this] { combo_->AoFecharLista(); });
}

ComboBusca::ComboBusca(db::Consulta& lista, db::TabelaCodigos& codigos, std::string campoChave,
                       std::string campoLista, QWidget* parent)
    : QWidget(parent),
      lista_(lista),
      codigos_(codigos),
      campoChave_(std::move(campoChave)),
      campoLista_(std::move(campoLista)),
      popup_(new ListaSuspensa(this)) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  // The observer holds this object, so the destructor has to take it out again.
  codigos_.DefineObservador([this](std::optional<std::int32_t> valor) { Segue(valor); });
}

ComboBusca::~ComboBusca() {
  codigos_.DefineObservador({});
  // While this object is whole: the list's hiding calls back into it.
  popup_->hide();
  // Deleted by hand: left to the QWidget destructor, the popup would outlive this class's members,
  // which its handlers use.
  delete popup_;
}

// Follows a code set elsewhere. No code, a closed query or a code not found leaves the combo
// blank.
void ComboBusca::Segue(std::optional<std::int32_t> valor) {
  if (!valor || !lista_.Aberta()) {
    Mostra(false);
    return;
  }
  const int campo = lista_.IndiceCampo(campoChave_);
  const std::string chave = std::to_string(*valor);
  // Already on the right row: no search is needed. The end and null tests come first, as there may
  // be no value to compare.
  const bool jaEsta = !lista_.Fim() && !lista_.Nulo(campo) && lista_.ComoTexto(campo) == chave;
  Mostra(jaEsta || lista_.Localiza(campo, chave));
}

// linha_ and texto_ change together: either both describe the query's current row or both are
// empty.
void ComboBusca::Mostra(bool linhaAtual) {
  if (linhaAtual && lista_.Aberta() && !lista_.Fim()) {
    linha_ = lista_.Posicao();
    texto_ = TextoDoBanco(lista_.ComoTexto(campoLista_));
  } else {
    linha_.reset();
    texto_.clear();
  }
  AjustaDica();
  update();
}

// Uses the same style options as paintEvent(), so the text measured here is cut just where the
// drawn one is.
QString ComboBusca::TextoVisivel() const {
  QStyleOptionComboBox opcao;
  opcao.initFrom(this);
  opcao.editable = false;
  opcao.frame = true;
  const QRect campo =
      style()->subControlRect(QStyle::CC_ComboBox, &opcao, QStyle::SC_ComboBoxEditField, this);
  // The label keeps a few pixels of the field to itself.
  return fontMetrics().elidedText(texto_, Qt::ElideRight, std::max(0, campo.width() - 4));
}

// The tip appears only when the text was cut, and then shows it whole. It depends on the width,
// hence the call after a resize.
void ComboBusca::AjustaDica() { setToolTip(TextoVisivel() != texto_ ? texto_ : QString()); }

void ComboBusca::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  AjustaDica();
}

// Rows out of range do nothing, which covers the -1 that a list without a current row reports.
void ComboBusca::Aceita(int linha) {
  if (!lista_.Aberta() || linha < 0 ||
      static_cast<std::uint64_t>(linha) >= lista_.QuantidadeLinhas())
    return;
  // The query moves first, because the code on the next line is read from its current row.
  lista_.VaiPara(static_cast<std::uint64_t>(linha));
  codigos_.DefineCodEmpres(static_cast<std::int32_t>(lista_.ComoInteiro(campoChave_)));
  Mostra(true);
}

void ComboBusca::Passo(int passo) {
  // An empty query would make the last row -1, and std::clamp() needs a range whose ends are in
  // order.
  if (!lista_.Aberta() || lista_.Vazia()) return;
  const int ultima = static_cast<int>(lista_.QuantidadeLinhas()) - 1;
  // Stops at the ends: on row 4 of 5 rows numbered from 0, a step down stays on 4. With nothing
  // shown, either arrow picks the first row.
  const int alvo = linha_ ? std::clamp(static_cast<int>(*linha_) + passo, 0, ultima) : 0;
  Aceita(alvo);
}

void ComboBusca::AbreLista() {
  if (ListaAberta()) return;
  nomes_.clear();
  if (lista_.Aberta()) {
    // Remembered because the loop runs the query to its end, and because it is the way back when
    // the combo shows no row.
    posicaoAntes_ = lista_.Posicao();
    const int campo = lista_.IndiceCampo(campoLista_);
    for (lista_.Primeiro(); !lista_.Fim(); lista_.Proximo()) {
      nomes_.push_back(TextoDoBanco(lista_.ComoTexto(campo)));
    }
    lista_.VaiPara(posicaoAntes_);
  }
  QListWidget* itens = popup_->Itens();
  {
    // Refilling must not report row changes, which would lead to Destaca().
    const QSignalBlocker bloqueio(itens);
    itens->clear();
    for (const QString& nome : nomes_) itens->addItem(nome);
  }
  busca_.clear();
  aceitou_ = false;

  // An empty list has no row to measure, so the font's height stands in and the popup still shows
  // one blank line.
  const int altura = nomes_.empty() ? fontMetrics().height() + 2 : itens->sizeHintForRow(0);
  const int linhas = std::clamp(static_cast<int>(nomes_.size()), 1, kLinhasLista);
  // As wide as the combo, or as the longest name (a name the combo cuts shows
  // whole here), with room for the scroll bar when there is one.
  int largura = nomes_.empty() ? 0 : itens->sizeHintForColumn(0) + 2 * popup_->frameWidth() + 6;
  if (static_cast<int>(nomes_.size()) > kLinhasLista) {
    largura += itens->verticalScrollBar()->sizeHint().width();
  }
  popup_->resize(std::max(width(), largura), linhas * altura + 2 * popup_->frameWidth() + 2);
  QPoint lugar = mapToGlobal(QPoint(0, height()));
  if (const QScreen* tela = screen()) {
    const QRect area = tela->availableGeometry();
    if (lugar.y() + popup_->height() > area.bottom()) lugar.ry() -= height() + popup_->height();
    // right() is the last column inside the area, hence the + 1. On a screen 1920 wide starting at
    // 0, a popup 300 wide at 1700 moves to 1620.
    if (lugar.x() + popup_->width() > area.right() + 1) {
      lugar.rx() = std::max(area.left(), area.right() + 1 - popup_->width());
    }
  }
  popup_->move(lugar);
  popup_->show();
  // After show(), because Destaca() does nothing while the list is closed.
  if (!nomes_.empty()) Destaca(linha_ ? static_cast<int>(*linha_) : 0);
}

bool ComboBusca::ListaAberta() const { return popup_->isVisible(); }

QListWidget* ComboBusca::Lista() const { return ListaAberta() ? popup_->Itens() : nullptr; }

void ComboBusca::Destaca(int linha) {
  if (!ListaAberta() || linha < 0 || linha >= static_cast<int>(nomes_.size())) return;
  QListWidget* itens = popup_->Itens();
  if (itens->currentRow() != linha) {
    // Without the blocker, setCurrentRow() would signal and call this method again.
    const QSignalBlocker bloqueio(itens);
    itens->setCurrentRow(linha);
  }
  itens->scrollToItem(itens->item(linha));
  // The query follows the highlight even before a choice; the code in codigos_ is not touched.
  if (lista_.Aberta()) lista_.VaiPara(static_cast<std::uint64_t>(linha));
}

void ComboBusca::Digita(const QString& texto) {
  for (const QChar c : texto) {
    // With "Casa", "Cedro" and "Cerca", typing "ce" goes to row 1 and "cer" to row 2. A further
    // "x" only beeps, and the search stays "cer".
    const QString candidato = busca_ + c;
    const auto achado = candidato.size() > kMaximoBusca
                            ? nomes_.end()
                            : std::find_if(nomes_.begin(), nomes_.end(), [&](const QString& nome) {
                                return nome.startsWith(candidato, Qt::CaseInsensitive);
                              });
    if (achado == nomes_.end()) {
      QApplication::beep();
      // The rest of the text is dropped as well, since it would continue a prefix that no name
      // has.
      return;
    }
    busca_ = candidato;
    Destaca(static_cast<int>(achado - nomes_.begin()));
  }
}

void ComboBusca::Apaga() {
  if (busca_.isEmpty()) return;
  busca_.chop(1);
  // With the search emptied, the highlight stays where it is. Otherwise it goes to the first name
  // with the shorter prefix, from "cer" back to "ce".
  if (busca_.isEmpty()) return;
  const auto achado = std::find_if(nomes_.begin(), nomes_.end(), [&](const QString& nome) {
    return nome.startsWith(busca_, Qt::CaseInsensitive);
  });
  if (achado != nomes_.end()) Destaca(static_cast<int>(achado - nomes_.begin()));
}

void ComboBusca::FechaLista(bool aceita) {
  if (!ListaAberta()) return;
  // Set before hide(), which runs AoFecharLista() at once, and that reads it.
  aceitou_ = aceita;
  popup_->hide();
}

void ComboBusca::AoFecharLista() {
  // Closed without a choice: the company list goes back to the company the
  // combo shows, so that a generate never uses a company the window does not
  // show.
  if (!aceitou_ && lista_.Aberta()) lista_.VaiPara(linha_.value_or(posicaoAntes_));
  aceitou_ = false;
  busca_.clear();
  update();
}

void ComboBusca::TeclaAberta(QKeyEvent* evento) {
  const bool alt = evento->modifiers() & Qt::AltModifier;
  const int atual = popup_->Itens()->currentRow();
  const int ultima = static_cast<int>(nomes_.size()) - 1;
  auto vai = [&](int linha) {
    // Moving by key ends the typed search, so the next letter starts a new one.
    busca_.clear();
    // An empty list gives ultima = -1; max() keeps the range in order, and Destaca() then refuses
    // row 0.
    Destaca(std::clamp(linha, 0, std::max(ultima, 0)));
  };
  switch (evento->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (alt) {
        Aceita(atual);
        FechaLista(true);
      } else {
        vai(atual + (evento->key() == Qt::Key_Up ? -1 : 1));
      }
      return;
    case Qt::Key_PageUp:
      // One row less than a full list, so a row of the previous page remains in view.
      vai(atual - (kLinhasLista - 1));
      return;
    case Qt::Key_PageDown:
      vai(atual + (kLinhasLista - 1));
      return;
    case Qt::Key_Home:
      vai(0);
      return;
    case Qt::Key_End:
      vai(ultima);
      return;
    case Qt::Key_Backspace:
      Apaga();
      return;
    default:
      break;
  }
  // Enter and Esc carry control characters, which are not printable, so they fall through to
  // ignore() and are left to the window.
  if (const QString texto = evento->text(); !texto.isEmpty() && texto.at(0).isPrint()) {
    Digita(texto);
    return;
  }
  evento->ignore();
}

void ComboBusca::keyPressEvent(QKeyEvent* evento) {
  Protege([&] {
    if (ListaAberta()) {
      TeclaAberta(evento);
      return;
    }
    const bool alt = evento->modifiers() & Qt::AltModifier;
    if (evento->key() == Qt::Key_Down && alt) {
      AbreLista();
    } else if ((evento->key() == Qt::Key_Up || evento->key() == Qt::Key_Down) && !alt) {
      // With the list closed, a plain arrow accepts the neighbouring row at once; there is no
      // highlight to confirm.
      Passo(evento->key() == Qt::Key_Up ? -1 : 1);
    } else if (const QString texto = evento->text(); !texto.isEmpty() && texto.at(0).isPrint()) {
      // Opening clears busca_, so the typed letter must be searched for afterwards.
      AbreLista();
      Digita(texto);
    } else {
      evento->ignore();
    }
  });
}

void ComboBusca::mousePressEvent(QMouseEvent* evento) {
  if (evento->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(evento);
    return;
  }
  // This focus reason is among those on which a date box checks its text when it is left.
  setFocus(Qt::MouseFocusReason);
  Protege([this] { AbreLista(); });
}

void ComboBusca::focusOutEvent(QFocusEvent* evento) {
  QWidget::focusOutEvent(evento);
  // The list opening takes the keyboard away with the popup reason.
  if (evento->reason() != Qt::PopupFocusReason) Protege([this] { FechaLista(false); });
  update();
}

void ComboBusca::hideEvent(QHideEvent* evento) {
  QWidget::hideEvent(evento);
  // A combo that disappears, for instance with its window, must not leave its popup behind.
  Protege([this] { FechaLista(false); });
}

void ComboBusca::paintEvent(QPaintEvent*) {
  QStylePainter pintor(this);
  QStyleOptionComboBox opcao;
  opcao.initFrom(this);
  opcao.editable = false;
  opcao.frame = true;
  opcao.currentText = TextoVisivel();
  if (ListaAberta()) opcao.state |= QStyle::State_On;
  pintor.drawComplexControl(QStyle::CC_ComboBox, opcao);
  pintor.drawControl(QStyle::CE_ComboBoxLabel, opcao);
}

QSize ComboBusca::sizeHint() const {
  QStyleOptionComboBox opcao;
  opcao.initFrom(this);
  // Twenty letters wide whatever the names are, so loading the query does not change the layout;
  // longer names are cut and get a tip.
  const QSize texto(fontMetrics().horizontalAdvance(QString(20, u'x')), fontMetrics().height());
  return style()->sizeFromContents(QStyle::CT_ComboBox, &opcao, texto, this);
}

QSize ComboBusca::minimumSizeHint() const { return sizeHint(); }

}  // namespace ximbra::ui
