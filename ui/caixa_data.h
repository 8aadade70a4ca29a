// The date box: one date shown and typed as day, month and four-digit year
// with the locale's date separator, a drop-down calendar (button inside the
// box, or Alt+Down), and Alt+Del to empty it.
#pragma once

#include <QDate>
#include <QLineEdit>
#include <QPointer>
#include <QString>

class QAction;
class QCalendarWidget;
class QFrame;

namespace ximbra::ui {

class CaixaData final : public QLineEdit {
  Q_OBJECT

 public:
  explicit CaixaData(QWidget* parent = nullptr);

  // The date in force: the last valid date the text held. A null date is the
  // date zero, which an empty box counts as.
  QDate Data() const { return data_; }
  // Shows data; a null date empties the box.
  void DefineData(const QDate& data);

  // Redraws the box with another separator, keeping the date.
  void DefineSeparador(const QString& separador);
  const QString& Separador() const { return separador_; }

  // True when the text is a date or the box is empty.
  bool TextoValido() const;
  // What leaving the box checks: a text that is neither a date nor empty
  // takes the focus back and raises the date conversion error.
  void ConfereTexto();

  // Opens the calendar on the date in force (today for the date zero).
  void AbreCalendario();
  QCalendarWidget* Calendario() const;  // the open calendar, or nullptr

  QAction* BotaoCalendario() const { return calendario_; }

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void focusOutEvent(QFocusEvent* evento) override;

 private:
  void AoMudarTexto();

  QDate data_;
  QString separador_ = QStringLiteral("/");
  QAction* calendario_;
  QPointer<QFrame> popup_;  // a closed calendar is deleted later
};

}  // namespace ximbra::ui
