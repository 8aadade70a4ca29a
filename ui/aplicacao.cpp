#include "ui/aplicacao.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QTranslator>
#include <stdexcept>

#include "platform/plataforma.h"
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

void TrataErro(std::exception_ptr erro, const std::string& complemento) noexcept {
  // Showing the box may fail too (out of memory); nothing is left to tell.
  try {
    const QString mais =
        complemento.empty() ? QString() : u'\n' + QString::fromStdString(complemento);
    try {
      std::rethrow_exception(erro);
    } catch (const AbortoSilencioso&) {
    } catch (const ErroBanco& e) {
      MostraErro(TextoDoBanco(TextoDoErro(e.what())) + mais);
    } catch (const std::exception& e) {
      MostraErro(QString::fromStdString(plataforma::TextoParaUsuario(e)) + mais);
    } catch (...) {
      MostraErro(QStringLiteral("Unknown error.") + mais);
    }
  } catch (...) {
  }
}

QString TextoDoBanco(std::string_view bytes) {
  // Windows-1252 by its own table: Qt knows it by name only where it was
  // built with ICU, which the Windows build is not. 0x80 to 0x9F differ from
  // Latin-1; the five codes Windows-1252 leaves free stay the C1 controls,
  // as Windows maps them.
  static constexpr char16_t kDe80a9F[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString texto(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* destino = texto.data();
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    *destino++ = QChar(b >= 0x80 && b < 0xA0 ? kDe80a9F[b - 0x80] : char16_t{b});
  }
  return texto;
}

void CursorEspera::Inicia() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void CursorEspera::Termina() { QApplication::restoreOverrideCursor(); }

Aplicacao::Aplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  // The program speaks Portuguese whatever the locale, and so do Qt's own
  // dialogs and buttons.
  auto* traducao = new QTranslator(this);
  if (!traducao->load(QStringLiteral(":/traducoes/qtbase_pt_BR.qm"))) {
    throw std::logic_error("Qt's Portuguese texts are missing from the program");
  }
  installTranslator(traducao);
  QIcon icone;
  for (const int lado : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icone.addFile(QStringLiteral(":/icone/%1.png").arg(lado), QSize(lado, lado));
  }
  setWindowIcon(icone);
}

bool Aplicacao::notify(QObject* receptor, QEvent* evento) {
  try {
    return QApplication::notify(receptor, evento);
  } catch (...) {
    TrataErro(std::current_exception());
    return false;
  }
}

}  // namespace ximbra::ui
