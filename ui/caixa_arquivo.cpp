#include "ui/caixa_arquivo.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include "ui/aplicacao.h"

namespace ximbra::ui {
namespace {

// The first local file among the dropped URLs, with the system's own
// separators; empty when there is none.
QString ArquivoSolto(const QMimeData* dados) {
  if (dados == nullptr || !dados->hasUrls()) return {};
  for (const QUrl& url : dados->urls()) {
    if (url.isLocalFile()) return QDir::toNativeSeparators(url.toLocalFile());
  }
  return {};
}

// The folder of nome (relative: to the current one), or the nearest folder
// above it that exists; empty when none does.
QString PastaQueExiste(const QString& nome) {
  QString pasta = QFileInfo(nome).absolutePath();
  while (!QFileInfo(pasta).isDir()) {
    const QString acima = QFileInfo(pasta).path();
    if (acima == pasta) return {};
    pasta = acima;
  }
  return pasta;
}

}  // namespace

QString NomeParaCaixa(const QString& nome) {
  if (nome.contains(u' ') && !nome.startsWith(u'"')) return u'"' + nome + u'"';
  return nome;
}

CaixaArquivo::CaixaArquivo(QWidget* parent) : QLineEdit(parent) {
  // The action's button inside the box never takes the focus.
  procura_ = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  procura_->setToolTip(QStringLiteral("Browse"));
  connect(procura_, &QAction::triggered, this, [this] { Protege([this] { Procura(); }); });
  setAcceptDrops(true);
}

void CaixaArquivo::Procura() {
  QFileDialog dialogo(this, QStringLiteral("Browse"));
  dialogo.setObjectName(QStringLiteral("Browse"));
  // The platform's own dialog where it has one (Windows, a desktop with a
  // platform theme), Qt's otherwise. The name need not exist, so there is
  // nothing to overwrite and nothing to confirm.
  dialogo.setOption(QFileDialog::DontConfirmOverwrite);
  dialogo.setAcceptMode(QFileDialog::AcceptOpen);
  dialogo.setFileMode(QFileDialog::AnyFile);
  dialogo.setNameFilter(QStringLiteral("All files (*.*)"));
  // It opens in the folder of the name in the box (the platform's dialog
  // would open in the current one, whatever the name's path), with that
  // name's file chosen; where that folder is not there yet, in the nearest
  // one above it with nothing chosen, so that OK never moves the file to
  // another folder by itself.
  const QString atual = QDir::fromNativeSeparators(text().remove(u'"').trimmed());
  if (!atual.isEmpty()) {
    const QString pasta = PastaQueExiste(atual);
    if (!pasta.isEmpty()) dialogo.setDirectory(pasta);
    const QString arquivo = QFileInfo(atual).fileName();
    if (!arquivo.isEmpty() && QDir(pasta).absolutePath() == QFileInfo(atual).absolutePath()) {
      dialogo.selectFile(arquivo);
    }
  }
  if (dialogo.exec() != QDialog::Accepted) return;
  // Qt gives "/" on every system; the box shows the name as the system writes it.
  const QStringList escolhidos = dialogo.selectedFiles();
  if (!escolhidos.isEmpty()) setText(NomeParaCaixa(QDir::toNativeSeparators(escolhidos.first())));
}

void CaixaArquivo::keyPressEvent(QKeyEvent* evento) {
  if (evento->key() == Qt::Key_Down && (evento->modifiers() & Qt::AltModifier)) {
    Protege([this] { Procura(); });
    return;
  }
  QLineEdit::keyPressEvent(evento);
}

void CaixaArquivo::dragEnterEvent(QDragEnterEvent* evento) {
  if (!ArquivoSolto(evento->mimeData()).isEmpty()) {
    evento->acceptProposedAction();
    return;
  }
  QLineEdit::dragEnterEvent(evento);
}

void CaixaArquivo::dragMoveEvent(QDragMoveEvent* evento) {
  if (!ArquivoSolto(evento->mimeData()).isEmpty()) {
    evento->acceptProposedAction();
    return;
  }
  QLineEdit::dragMoveEvent(evento);
}

void CaixaArquivo::dropEvent(QDropEvent* evento) {
  if (const QString nome = ArquivoSolto(evento->mimeData()); !nome.isEmpty()) {
    setText(NomeParaCaixa(nome));
    evento->acceptProposedAction();
    return;
  }
  QLineEdit::dropEvent(evento);
}

}  // namespace ximbra::ui
