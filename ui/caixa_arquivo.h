// The file-name box: free text, a browse button inside its right edge (or
// Alt+Down) that opens a file dialog, and names dropped from the desktop.
#pragma once

#include <QLineEdit>
#include <QString>

class QAction;

namespace ximbra::ui {

// The box text for a chosen file name: in double quotes when it holds a
// blank, unless it already begins with one.
QString NomeParaCaixa(const QString& nome);

class CaixaArquivo final : public QLineEdit {
  Q_OBJECT

 public:
  explicit CaixaArquivo(QWidget* parent = nullptr);

  // The dialog "Browse" with the one filter "All files (*.*)", for a file
  // that need not exist, open in the folder of the name in the box (or the
  // nearest folder above it that exists) with that name chosen. A chosen name goes into the box
  // with the system's separators through NomeParaCaixa(); cancelling leaves the text.
  void Procura();

  QAction* BotaoProcura() const { return procura_; }

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void dragEnterEvent(QDragEnterEvent* evento) override;
  void dragMoveEvent(QDragMoveEvent* evento) override;
  void dropEvent(QDropEvent* evento) override;

 private:
  QAction* procura_;
};

}  // namespace ximbra::ui
