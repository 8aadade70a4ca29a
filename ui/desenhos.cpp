/*
 * Paints two 16 by 16 button icons in code. Each public function takes a normal picture on a
 * transparent ground, derives the disabled one from it with EmCinzas and puts both in a QIcon, so
 * a change to the drawing reaches both states. The coordinates are absolute pixels: changing kLado
 * alone does not scale the pictures.
 */
#include "ui/desenhos.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ximbra::ui {
namespace {

constexpr int kLado = 16;

QPixmap Folha() {
  QPixmap imagem(kLado, kLado);
  imagem.fill(Qt::transparent);
  QPainter p(&imagem);
  p.setRenderHint(QPainter::Antialiasing, false);
  // The sheet with a folded corner.
  QPainterPath folha;
  folha.moveTo(2.5, 1.5);
  folha.lineTo(9.5, 1.5);
  folha.lineTo(12.5, 4.5);
  folha.lineTo(12.5, 14.5);
  folha.lineTo(2.5, 14.5);
  folha.closeSubpath();
  p.setPen(QColor(64, 64, 64));
  p.setBrush(Qt::white);
  p.drawPath(folha);
  p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
  p.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
  // Text lines.
  p.setPen(QColor(40, 80, 160));
  // Lines at y 6, 8, 10 and 12; the arrow painted later covers the right ends of the lower two.
  for (int y = 6; y <= 12; y += 2) p.drawLine(4, y, y == 6 ? 8 : 10, y);
  // The arrow that writes into the sheet.
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath seta;
  seta.moveTo(8, 9);
  seta.lineTo(12, 9);
  seta.lineTo(12, 6.5);
  seta.lineTo(16, 11);
  seta.lineTo(12, 15.5);
  seta.lineTo(12, 13);
  seta.lineTo(8, 13);
  seta.closeSubpath();
  p.setPen(QPen(QColor(0, 90, 0), 1));
  p.setBrush(QColor(40, 170, 40));
  p.drawPath(seta);
  return imagem;
}

QPixmap EmCinzas(const QPixmap& origem) {
  // ARGB32 holds one unpremultiplied QRgb per pixel, as the cast below needs.
  QImage imagem = origem.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < imagem.height(); ++y) {
    auto* linha = reinterpret_cast<QRgb*>(imagem.scanLine(y));
    for (int x = 0; x < imagem.width(); ++x) {
      const QRgb c = linha[x];
      // Lighter greys, as a disabled picture is drawn.
      const int cinza = 128 + qGray(c) / 2;
      // The grey stays within 128 to 255: black gives 128, white 128 + 127 = 255. Keeping the
      // alpha preserves the transparent ground.
      linha[x] = qRgba(cinza, cinza, cinza, qAlpha(c));
    }
  }
  return QPixmap::fromImage(imagem);
}

}  // namespace

QIcon IconeGerar() {
  const QPixmap normal = Folha();
  QIcon icone;
  icone.addPixmap(normal, QIcon::Normal);
  icone.addPixmap(EmCinzas(normal), QIcon::Disabled);
  return icone;
}

QIcon IconeCalendario() {
  QPixmap imagem(kLado, kLado);
  imagem.fill(Qt::transparent);
  QPainter p(&imagem);
  p.setPen(QColor(64, 64, 64));
  p.setBrush(Qt::white);
  // The one-pixel outline covers columns 1 to 14, so the band's columns 2 to 13 stay inside it.
  p.drawRect(1, 2, 13, 12);
  p.fillRect(2, 3, 12, 3, QColor(180, 40, 40));
  p.setPen(QColor(90, 90, 90));
  for (int y = 8; y <= 12; y += 2) {
    for (int x = 3; x <= 12; x += 3) p.drawPoint(x, y);
  }
  QIcon icone;
  icone.addPixmap(imagem, QIcon::Normal);
  icone.addPixmap(EmCinzas(imagem), QIcon::Disabled);
  return icone;
}

}  // namespace ximbra::ui
