// The application object and the conventions every window of the program
// shares: the application title, the default handling of errors, the
// database-wait cursor and the decoding of texts that come from the database.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <string>
#include <string_view>

#include "db/conexao.h"

namespace ximbra::ui {

// The application title for an executable path: the file name without its
// folder and without everything from its first full stop, its first
// character unchanged and the rest in lower case ("/opt/XIMBRA.bin" gives
// "Ximbra").
QString TituloDoExecutavel(const QString& caminho);
// The title of the running program, from its real executable name.
QString TituloAplicacao();

// The default handling of an error that left a handler: the error box with
// the error's text (a full stop added by TextoDoErro); a silent abort shows
// nothing. Database texts are decoded as Windows-1252, the program's own as
// UTF-8 (a database error's Frase() among them, on a line of its own below
// its text).
// complemento, when given, is one more sentence of the program's own for
// the box, on a line of its own below the error's text.
void TrataErro(std::exception_ptr erro, const std::string& complemento = {}) noexcept;

// Runs acao and hands any error leaving it to TrataErro. Qt calls the
// program's handlers from its own code, which is built without exception
// support: an exception must not unwind through it, so every entry point from
// Qt into the program goes through here. The handlers themselves catch
// nothing.
template <typename Acao>
void Protege(Acao&& acao) noexcept {
  try {
    acao();
  } catch (...) {
    TrataErro(std::current_exception());
  }
}

// A single-byte text from the database, shown as Windows-1252.
QString TextoDoBanco(std::string_view bytes);

// The database-wait cursor: set while the database works, restored also when
// the work fails.
class CursorEspera final : public db::GanchoEspera {
 public:
  void Inicia() override;
  void Termina() override;
};

// The program's QApplication: Qt's own texts in Portuguese, the tool's icon on
// every window, and its notify() as the last net of the default handling, for
// an error that leaves an event handler without going through Protege().
class Aplicacao final : public QApplication {
  Q_OBJECT

 public:
  Aplicacao(int& argc, char** argv);
  bool notify(QObject* receptor, QEvent* evento) override;
};

}  // namespace ximbra::ui
