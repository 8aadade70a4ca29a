#include "ui/aplicacao.h"

#include <QCursor>
#include <QFileInfo>
#include <QStringDecoder>

#include "ui/avisos.h"
#include "util/erros.h"

namespace ximbra::ui {

QString TituloDoExecutavel(const QString& caminho) {
  QString nome = QFileInfo(caminho).fileName();
  if (const qsizetype ponto = nome.indexOf(u'.'); ponto >= 0) nome.truncate(ponto);
  if (nome.isEmpty()) return nome;
  return nome.left(1) + nome.mid(1).toLower();
}

QString TituloAplicacao() { return TituloDoExecutavel(QCoreApplication::applicationFilePath()); }

void TrataErro(std::exception_ptr erro) noexcept {
  // Showing the box may fail too (out of memory); nothing is left to tell.
  try {
    try {
      std::rethrow_exception(erro);
    } catch (const AbortoSilencioso&) {
    } catch (const ErroBanco& e) {
      MostraErro(TextoDoBanco(TextoDoErro(e.what())));
    } catch (const std::exception& e) {
      MostraErro(QString::fromStdString(TextoDoErro(e.what())));
    } catch (...) {
      MostraErro(QStringLiteral("Unknown error."));
    }
  } catch (...) {
  }
}

QString TextoDoBanco(std::string_view bytes) {
  QStringDecoder decodificador("windows-1252");
  return decodificador(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void CursorEspera::Inicia() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void CursorEspera::Termina() { QApplication::restoreOverrideCursor(); }

Aplicacao::Aplicacao(int& argc, char** argv) : QApplication(argc, argv) {}

bool Aplicacao::notify(QObject* receptor, QEvent* evento) {
  try {
    return QApplication::notify(receptor, evento);
  } catch (...) {
    TrataErro(std::current_exception());
    return false;
  }
}

}  // namespace ximbra::ui
