/*
 * Times a generation and shows how far it is in a dialog that can ask for it to stop.
 * ProgressoGeracao keeps the moments and counts reported to it and turns them into text on
 * request. JanelaProgresso knows nothing of it and shows the text it is handed. The enabled state
 * of the Cancelar button is the dialog's only record of a cancellation under way, so Reinicia must
 * come before the next use.
 */
#include "ui/progresso_janela.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "layout/progresso.h"
#include "ui/aplicacao.h"

namespace ximbra::ui {

void ProgressoGeracao::Consultando() {
  consulta_ = Relogio::now();
  resposta_.reset();
}

void ProgressoGeracao::Gravando(std::uint64_t linhas) {
  // Only the first call after Consultando fixes the answer time: a query at 10.0 s first answered
  // at 13.9 s reads 3 s from then on, however many rows follow.
  if (!resposta_) resposta_ = Relogio::now();
  linhas_ = linhas;
}

void ProgressoGeracao::Concluindo() { concluindo_ = true; }

std::string ProgressoGeracao::Texto(const std::string& milhar) const {
  const auto segundos = [](Relogio::duration d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
  };
  // Until the first Gravando the seconds run on with each call.
  if (!resposta_) {
    return layout::TextoProgresso(false, segundos(Relogio::now() - consulta_), 0, false, milhar);
  }
  return layout::TextoProgresso(true, segundos(*resposta_ - consulta_), linhas_, concluindo_,
                                milhar);
}

JanelaProgresso::JanelaProgresso(QWidget* parent, std::function<void()> cancela)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      cancela_(std::move(cancela)),
      texto_(new QLabel(this)),
      cancelar_(new QPushButton(QStringLiteral("Cancelar"), this)) {
  setObjectName(QStringLiteral("JanelaProgresso"));
  setWindowTitle(TituloAplicacao());
  texto_->setObjectName(QStringLiteral("TextoProgresso"));
  texto_->setTextFormat(Qt::PlainText);
  // Wide enough for the longest text, so that the window does not jump as
  // the numbers grow.
  texto_->setMinimumWidth(texto_->fontMetrics().horizontalAdvance(
      QStringLiteral("O servidor respondeu em 000 s; linhas gravadas: 0.000.000.000; gravando no "
                     "disco")));
  cancelar_->setObjectName(QStringLiteral("Cancelar"));
  // Enter must not stop a generation by accident.
  cancelar_->setAutoDefault(false);
  cancelar_->setDefault(false);
  connect(cancelar_, &QPushButton::clicked, this, &JanelaProgresso::reject);

  auto* botoes = new QHBoxLayout;
  botoes->addStretch();
  botoes->addWidget(cancelar_);
  auto* coluna = new QVBoxLayout(this);
  coluna->addWidget(texto_);
  coluna->addLayout(botoes);
  coluna->setSizeConstraint(QLayout::SetFixedSize);
}

void JanelaProgresso::DefineTexto(const QString& texto) {
  // A progress text that arrives after Cancelando would overwrite its notice, so it is dropped.
  if (cancelar_->isEnabled()) texto_->setText(texto);
}

void JanelaProgresso::Cancelando() {
  texto_->setText(QStringLiteral("Cancelando a geração..."));
  cancelar_->setEnabled(false);
}

void JanelaProgresso::Reinicia() {
  texto_->clear();
  cancelar_->setEnabled(true);
}

void JanelaProgresso::changeEvent(QEvent* evento) {
  QDialog::changeEvent(evento);
  if (evento->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // From the event loop: the window system is still minimising them.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) return;
    if (QWidget* dona = parentWidget(); dona != nullptr && dona->isMinimized()) {
      // Clears the minimised bit alone, so that a maximised state survives.
      dona->setWindowState(dona->windowState() & ~Qt::WindowMinimized);
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
  });
}

// QDialog::reject is not called, so the dialog stays open. Once Cancelando has disabled the
// button, Esc and the close box do nothing either.
void JanelaProgresso::reject() {
  if (!cancelar_->isEnabled()) return;
  cancela_();
}

}  // namespace ximbra::ui
