// The program's message boxes, behind one small interface: the window and the
// default error handling show their boxes through the current Avisos, which
// is the real Qt box unless a test put a recorder in its place.
#pragma once

#include <QString>
#include <QStringList>

namespace ximbra::ui {

enum class Icone { kNenhum, kParada };

struct Aviso {
  QString titulo;
  Icone icone = Icone::kNenhum;
  QString texto;
};

class Avisos {
 public:
  virtual ~Avisos() = default;
  // Shows the box and returns when the user closed it.
  virtual void Mostra(const Aviso& aviso) = 0;
};

// The real box: an application-modal QMessageBox centred on the screen and
// owned by the program's window (the active one, else the first visible), so
// that it never goes behind it, with one "OK" button that Enter and Esc press;
// the text wraps, and a carriage return in it is a line break. The text can
// be selected with the mouse, and Ctrl+C copies the whole box
// (TextoParaCopiar).
class AvisosQt final : public Avisos {
 public:
  void Mostra(const Aviso& aviso) override;
};

// What Ctrl+C in a box puts on the clipboard: caption, text and the
// buttons' captions, each part closed by a line of dashes, the whole opened
// by one.
QString TextoParaCopiar(const QString& titulo, const QString& texto, const QStringList& botoes);

// The boxes go to avisos from now on; nullptr puts the real boxes back. Not
// owned.
void DefineAvisos(Avisos* avisos);

// The plain message box: the application title, no icon.
void MostraMensagem(const QString& texto);
// The error box: the application title and the stop icon. texto is shown as
// it is (TrataErro has already applied the full stop rule).
void MostraErro(const QString& texto);

}  // namespace ximbra::ui
