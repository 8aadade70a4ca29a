// A long generation seen from the window: how far it is (the command line's
// progress texts, layout/progresso.h) and a way to stop it without closing
// the window.
#pragma once

#include <QDialog>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "layout/gerador.h"

class QLabel;
class QPushButton;

namespace ximbra::ui {

// What a generation has done so far, from the press of the button on.
class ProgressoGeracao final : public layout::Acompanhamento {
 public:
  void Consultando() override;
  void Gravando(std::uint64_t linhas) override;
  void Concluindo() override;

  // The progress text as the command line writes it.
  std::string Texto(const std::string& milhar) const;

 private:
  using Relogio = std::chrono::steady_clock;

  Relogio::time_point consulta_ = Relogio::now();
  std::optional<Relogio::time_point> resposta_;
  std::uint64_t linhas_ = 0;
  bool concluindo_ = false;
};

// The progress window: the application title as caption, the progress text
// and "Cancelar". Cancelar, Esc and its close box call cancela; the window
// stays until its owner hides it. Enter presses nothing.
class JanelaProgresso final : public QDialog {
  Q_OBJECT

 public:
  JanelaProgresso(QWidget* parent, std::function<void()> cancela);

  void DefineTexto(const QString& texto);
  // After Cancelar: says so, and takes no second press.
  void Cancelando();
  // Ready for the next generation.
  void Reinicia();

  QLabel* Rotulo() const { return texto_; }
  QPushButton* Cancelar() const { return cancelar_; }

 public slots:
  void reject() override;

 protected:
  // A window manager that offers a minimise button on any dialog (openbox)
  // minimises the main window with it, and the generation then runs out of
  // sight with no way back but the taskbar: both come back at once.
  void changeEvent(QEvent* evento) override;

 private:
  std::function<void()> cancela_;
  QLabel* texto_;
  QPushButton* cancelar_;
};

}  // namespace ximbra::ui
