// What the window's tests share: a recorder in place of the message boxes,
// keys sent where the window system would send them, and a hook for a real
// modal box.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "ui/avisos.h"

namespace ximbra::ui {

// Takes the boxes' place while alive: each box is recorded, none blocks.
class GravadorAvisos final : public Avisos {
 public:
  GravadorAvisos() { DefineAvisos(this); }
  ~GravadorAvisos() override { DefineAvisos(nullptr); }
  GravadorAvisos(const GravadorAvisos&) = delete;
  GravadorAvisos& operator=(const GravadorAvisos&) = delete;

  void Mostra(const Aviso& aviso) override { avisos.push_back(aviso); }

  // "caption|stop|text" or "caption|-|text" for each box, for comparing.
  QStringList Resumo() const {
    QStringList resumo;
    for (const Aviso& a : avisos) {
      resumo << a.titulo + (a.icone == Icone::kParada ? "|stop|" : "|-|") + a.texto;
    }
    return resumo;
  }
  // The texts alone.
  QStringList Textos() const {
    QStringList textos;
    for (const Aviso& a : avisos) textos << a.texto;
    return textos;
  }

  std::vector<Aviso> avisos;
};

// Where a key goes: the open popup (its focus widget when it has one), the
// modal dialog, or the focus widget, as the window system delivers it.
inline QWidget* DestinoTeclas() {
  if (QWidget* popup = QApplication::activePopupWidget()) {
    return popup->focusWidget() != nullptr ? popup->focusWidget() : popup;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    return modal->focusWidget() != nullptr ? modal->focusWidget() : modal;
  }
  return QApplication::focusWidget();
}

inline void Tecla(Qt::Key tecla, Qt::KeyboardModifiers modificadores = Qt::NoModifier) {
  QWidget* destino = DestinoTeclas();
  QVERIFY2(destino != nullptr, "no widget to take the key");
  QTest::keyClick(destino, tecla, modificadores);
}

// Each character to the widget that takes keys at that moment.
inline void Digita(const QString& texto) {
  for (const QChar c : texto) {
    QWidget* destino = DestinoTeclas();
    QVERIFY2(destino != nullptr, "no widget to take the key");
    // Latin-1 key codes are the upper-case characters' codes.
    QTest::sendKeyEvent(QTest::Click, destino, static_cast<Qt::Key>(c.toUpper().unicode()),
                        QString(c), Qt::NoModifier);
  }
}

// Runs acao on the first modal widget of type T that opens from now on (the
// caller then starts what opens it). The caller's QTRY/compare checks what
// acao recorded.
template <typename T>
void AoAbrir(std::function<void(T*)> acao) {
  auto* relogio = new QTimer(qApp);
  relogio->setInterval(10);
  QObject::connect(relogio, &QTimer::timeout, relogio, [relogio, acao] {
    if (auto* janela = qobject_cast<T*>(QApplication::activeModalWidget())) {
      relogio->stop();
      relogio->deleteLater();
      acao(janela);
    }
  });
  relogio->start();
}

}  // namespace ximbra::ui
