/*
 * Keeps a masked line edit and a stored date in step. A change of text, typed or set through
 * DefineData(), runs AoMudarTexto(), which takes the text over into data_ only when TextoValido()
 * accepts it. Slicing the text relies on the mask and separador_ agreeing, so DefineSeparador()
 * sets both. The calendar popup writes its choice back through DefineData(), and a bad text is
 * reported by ConfereTexto() once the focus has moved on.
 */
#include "ui/caixa_data.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <string>

#include "ui/aplicacao.h"
#include "ui/desenhos.h"
#include "util/erros.h"

namespace ximbra::ui {
namespace {

// Alt with a letter or a digit is the window's (Alt+G generates), never a
// date typed into the open calendar: there it does nothing.
class SemAlt final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (evento->type() == QEvent::KeyPress) {
      const auto* tecla = static_cast<const QKeyEvent*>(evento);
      // The test for empty text comes before at(0): keys such as the arrows carry no text and must
      // pass through.
      if ((tecla->modifiers() & Qt::AltModifier) && !tecla->text().isEmpty() &&
          tecla->text().at(0).isLetterOrNumber()) {
        return true;
      }
    }
    return QObject::eventFilter(objeto, evento);
  }
};

// A character of the separator as a literal of the input mask.
QString Literal(const QString& separador) {
  // These have a meaning of their own in a Qt input mask. The backslash is among them, so it too
  // gets escaped.
  static const QString kEspeciais = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\;");
  QString literal;
  for (const QChar c : separador) {
    if (kEspeciais.contains(c)) literal += u'\\';
    literal += c;
  }
  return literal;
}

bool SoDigitos(const QString& texto) {
  if (texto.isEmpty()) return false;
  for (const QChar c : texto) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

}  // namespace

CaixaData::CaixaData(QWidget* parent) : QLineEdit(parent) {
  calendario_ = addAction(IconeCalendario(), QLineEdit::TrailingPosition);
  connect(calendario_, &QAction::triggered, this,
          [this] { Protege([this] { AbreCalendario(); }); });
  connect(this, &QLineEdit::textChanged, this, [this] { Protege([this] { AoMudarTexto(); }); });
  DefineSeparador(separador_);
}

void CaixaData::DefineSeparador(const QString& separador) {
  // Copied first: changing the mask can change the text, and AoMudarTexto() would then overwrite
  // data_ before it is shown again.
  const QDate data = data_;
  separador_ = separador;
  const QString literal = Literal(separador_);
  // The blank after the semicolon fills untyped positions, so displayText() keeps its fixed width.
  // With "/" the mask is "99/99/9999; ".
  setInputMask(QStringLiteral("99") + literal + QStringLiteral("99") + literal +
               QStringLiteral("9999; "));
  DefineData(data);
}

void CaixaData::DefineData(const QDate& data) {
  // Set before the text, whose change signal parses it again. Zero padding matters, since the
  // fields are read by position: 5 July 2005 becomes "05/07/2005".
  data_ = data;
  if (data.isNull()) {
    clear();
  } else {
    setText(QStringLiteral("%1%2%3%2%4")
                .arg(data.day(), 2, 10, QChar(u'0'))
                .arg(separador_)
                .arg(data.month(), 2, 10, QChar(u'0'))
                .arg(data.year(), 4, 10, QChar(u'0')));
  }
}

bool CaixaData::TextoValido() const {
  const QString texto = displayText();
  const auto tamanho = separador_.size();
  // With a separator of one character, the day starts at 0, the month at 3 and the year at 6.
  const QString dia = texto.mid(0, 2), mes = texto.mid(2 + tamanho, 2),
                ano = texto.mid(4 + 2 * tamanho, 4);
  if (dia.trimmed().isEmpty() && mes.trimmed().isEmpty() && ano.trimmed().isEmpty()) return true;
  // A half-typed field holds blanks and fails SoDigitos(), so toInt() sees digits only; QDate then
  // refuses days such as 31/02.
  return SoDigitos(dia) && SoDigitos(mes) && ano.size() == 4 && SoDigitos(ano) &&
         QDate(ano.toInt(), mes.toInt(), dia.toInt()).isValid();
}

void CaixaData::AoMudarTexto() {
  if (!TextoValido()) return;  // not yet a date: the last one stays in force
  const QString texto = displayText();
  const auto tamanho = separador_.size();
  // The text is already known to be valid, so a blank day means that the month and year are blank
  // too.
  const QString dia = texto.mid(0, 2).trimmed();
  if (dia.isEmpty()) {
    data_ = QDate();
    return;
  }
  data_ =
      QDate(texto.mid(4 + 2 * tamanho, 4).toInt(), texto.mid(2 + tamanho, 2).toInt(), dia.toInt());
}

void CaixaData::keyPressEvent(QKeyEvent* evento) {
  // The two Alt keys handled here return early, so the line edit does not act on them as well.
  if (evento->modifiers() & Qt::AltModifier) {
    if (evento->key() == Qt::Key_Delete) {
      DefineData(QDate());
      return;
    }
    if (evento->key() == Qt::Key_Down) {
      Protege([this] { AbreCalendario(); });
      return;
    }
  }
  QLineEdit::keyPressEvent(evento);
}

void CaixaData::focusOutEvent(QFocusEvent* evento) {
  QLineEdit::focusOutEvent(evento);
  // Only a move of the focus to another control checks the text: not the
  // calendar opening, not another window coming to the front, and not the
  // focus that a refused box takes back.
  switch (evento->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
      break;
    default:
      return;
  }
  if (TextoValido()) return;
  // The focus change is still under way: take the focus back once it is
  // over.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // By the time the queued call runs, the box may have been hidden, and a hidden box must
        // not pull the focus back.
        Protege([this] {
          if (isVisible()) ConfereTexto();
        });
      },
      Qt::QueuedConnection);
}

void CaixaData::ConfereTexto() {
  if (TextoValido()) return;
  // Before the throw, which ends the method. This reason is not among those focusOutEvent()
  // checks, so two boxes with bad text do not fight over the focus.
  setFocus(Qt::OtherFocusReason);
  throw ErroData(displayText().toStdString());
}

void CaixaData::AbreCalendario() {
  if (Calendario() != nullptr) return;
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setObjectName(QStringLiteral("calendario"));
  // Deletion comes some time after closing, so popup_ can still point to a closed frame;
  // Calendario() therefore tests visibility as well.
  popup_->setAttribute(Qt::WA_DeleteOnClose);
  popup_->setFrameShape(QFrame::Box);
  auto* calendario = new QCalendarWidget(popup_);
  auto* disposicao = new QVBoxLayout(popup_);
  disposicao->setContentsMargins(1, 1, 1, 1);
  disposicao->addWidget(calendario);
  calendario->setSelectedDate(data_.isNull() ? QDate::currentDate() : data_);
  auto escolhe = [this](QDate dia) {
    Protege([&] {
      DefineData(dia);
      if (popup_ != nullptr) popup_->close();
    });
  };
  connect(calendario, &QCalendarWidget::clicked, this, escolhe);
  connect(calendario, &QCalendarWidget::activated, this, escolhe);

  // Sized before it is placed, because the position below depends on the popup's height and width.
  popup_->adjustSize();
  QPoint lugar = mapToGlobal(QPoint(0, height()));
  if (const QScreen* tela = screen()) {
    const QRect area = tela->availableGeometry();
    // No room below: the popup goes above the box. With a box 24 high and a popup 200 high, y
    // drops by 224, so the popup ends where the box begins.
    if (lugar.y() + popup_->height() > area.bottom()) lugar.ry() -= height() + popup_->height();
    lugar.setX(qBound(area.left(), lugar.x(), area.right() - popup_->width()));
  }
  popup_->move(lugar);
  popup_->show();
  calendario->setFocus(Qt::PopupFocusReason);
  // After the calendar's own filters, so that it runs first.
  auto* semAlt = new SemAlt(popup_);
  calendario->installEventFilter(semAlt);
  // Keys go to whichever widget inside the calendar has the focus, so the filter goes there too.
  // Installing it twice on one object does not make it run twice.
  if (QWidget* foco = calendario->focusProxy()) foco->installEventFilter(semAlt);
  if (QWidget* foco = QApplication::focusWidget()) foco->installEventFilter(semAlt);
}

QCalendarWidget* CaixaData::Calendario() const {
  return popup_ != nullptr && popup_->isVisible() ? popup_->findChild<QCalendarWidget*>() : nullptr;
}

}  // namespace ximbra::ui
