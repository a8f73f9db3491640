/*
 * Paints the tree pictures with vector calls and returns them as a list of icons. CommandImages
 * fills the list with a plain picture, then replaces the entries that have their own. MakeIcon
 * runs a picture function once per pixmap size, so those functions work in one coordinate space
 * whatever the size. The drawing helpers leave their pen and brush set on the painter, so a caller
 * must set its own before it draws more.
 */
#include "Components/tpCommandImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>

namespace {

// Each picture is drawn on a 16 x 16 grid, scaled to the pixmap's size.
using TPicture = std::function<void(QPainter&)>;

QIcon MakeIcon(const TPicture& picture) {
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 32 the factor is 2, so a pen of width 1.0 becomes 2 pixels wide and the picture
    // keeps its proportions.
    painter.scale(size / 16.0, size / 16.0);
    picture(painter);
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    // A selected node shows the same picture, as the tree's image for the selected state is the
    // type's own.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
  }
  return icon;
}

QPen Outline(const QColor& color) {
  QPen pen(color, 1.0);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

void DrawPlainItem(QPainter& p) {
  p.setPen(Outline(QColor(0x60, 0x68, 0x70)));
  p.setBrush(QColor(0xF4, 0xF6, 0xF8));
  // Edges lie on half units: a line of width 1 centred on x = 3.5 covers 3 to 4, exactly one pixel
  // column at size 16.
  p.drawRoundedRect(QRectF(3.5, 2.5, 9, 11), 1.5, 1.5);
  p.setPen(Outline(QColor(0xA0, 0xA8, 0xB0)));
  for (const double y : {5.5, 8.0, 10.5}) p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

// Walks 16 steps of 22.5 degrees around the centre, alternating between the tooth radius 7.0 and
// the gap radius 5.2. Each step draws a flat edge of about 10.2 degrees to either side, which
// leaves about 2 degrees for the slanted flank to the next step.
void DrawGear(QPainter& p) {
  QPainterPath gear;
  const QPointF centre(8, 8);
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    const double angle = (i * M_PI) / teeth;
    const double radius = (i % 2 == 0) ? 7.0 : 5.2;
    const double spread = M_PI / teeth / 2.2;
    const QPointF a = centre + QPointF(radius * std::cos(angle - spread), radius * std::sin(angle - spread));
    const QPointF b = centre + QPointF(radius * std::cos(angle + spread), radius * std::sin(angle + spread));
    if (i == 0) {
      gear.moveTo(a);
    } else {
      gear.lineTo(a);
    }
    gear.lineTo(b);
  }
  gear.closeSubpath();
  gear.addEllipse(centre, 2.2, 2.2);
  // With the odd-even rule the inner circle becomes a hole through which the background shows; a
  // winding fill could cover it.
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(Outline(QColor(0x3C, 0x4A, 0x5A)));
  p.setBrush(QColor(0x8A, 0x9B, 0xB0));
  p.drawPath(gear);
}

void DrawProject(QPainter& p) {
  // A folder with a blue plug on its front.
  p.setPen(Outline(QColor(0x9A, 0x6A, 0x10)));
  p.setBrush(QColor(0xF2, 0xC1, 0x4E));
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(6.0, 3.5);
  back.lineTo(7.5, 5.0);
  back.lineTo(14.5, 5.0);
  back.lineTo(14.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.drawPath(back);
  // The lighter front is drawn over the back, so only the tab and a strip above y = 6.5 stay
  // visible from the back.
  p.setBrush(QColor(0xF8, 0xD8, 0x7A));
  p.drawRect(QRectF(1.5, 6.5, 13, 7));
  p.setPen(Outline(QColor(0x1F, 0x4E, 0x8C)));
  p.setBrush(QColor(0x3A, 0x7B, 0xD5));
  p.drawRoundedRect(QRectF(6.0, 8.0, 4.5, 3.5), 1, 1);
  p.drawLine(QPointF(7.0, 8.0), QPointF(7.0, 6.8));
  p.drawLine(QPointF(9.5, 8.0), QPointF(9.5, 6.8));
  p.drawLine(QPointF(8.25, 11.5), QPointF(8.25, 12.8));
}

// A dark outline keeps the figure apart from a blue selection behind it.
void DrawPerson(QPainter& p, const QPointF& at, double scale, const QColor& fill) {
  p.setPen(Outline(QColor(0x14, 0x2C, 0x52)));
  p.setBrush(fill);
  // The offsets are relative to a point in the upper body. For DrawUser, at (8, 9) with scale
  // 1.15, the head is centred at y = 4.17 and the body ends at y = 14.18, so the figure stays
  // inside the grid.
  p.drawEllipse(at + QPointF(0, -4.2 * scale), 2.4 * scale, 2.4 * scale);
  QPainterPath body;
  body.moveTo(at + QPointF(-4.2 * scale, 4.5 * scale));
  body.cubicTo(at + QPointF(-4.2 * scale, -0.5 * scale), at + QPointF(4.2 * scale, -0.5 * scale),
               at + QPointF(4.2 * scale, 4.5 * scale));
  body.closeSubpath();
  p.drawPath(body);
}

void DrawUsers(QPainter& p) {
  // The paler figure goes first, so the nearer one overlaps it.
  DrawPerson(p, QPointF(10.5, 8.5), 0.85, QColor(0xA8, 0xC8, 0xEE));
  DrawPerson(p, QPointF(6.0, 9.5), 0.95, QColor(0x5E, 0x9C, 0xEA));
}

void DrawUser(QPainter& p) {
  DrawPerson(p, QPointF(8.0, 9.0), 1.15, QColor(0x5E, 0x9C, 0xEA));
}

// The light and the slot line are placed from the box edges. A box from x = 2.5 to 13.5 has its
// light at 11.3 and its line from 4.5 to 8.5, so the two do not touch.
void DrawServerBox(QPainter& p, const QRectF& box, const QColor& led) {
  p.setPen(Outline(QColor(0x3C, 0x44, 0x4C)));
  p.setBrush(QColor(0xC8, 0xD0, 0xD8));
  p.drawRoundedRect(box, 1, 1);
  p.setPen(Qt::NoPen);
  p.setBrush(led);
  p.drawEllipse(QPointF(box.right() - 2.2, box.center().y()), 1.0, 1.0);
  p.setPen(Outline(QColor(0x70, 0x78, 0x80)));
  p.drawLine(QPointF(box.left() + 2, box.center().y()), QPointF(box.right() - 5, box.center().y()));
}

void DrawServerLinks(QPainter& p) {
  DrawServerBox(p, QRectF(2.5, 1.5, 11, 4), QColor(0x3C, 0xB4, 0x4A));
  DrawServerBox(p, QRectF(2.5, 6.0, 11, 4), QColor(0x3C, 0xB4, 0x4A));
  DrawServerBox(p, QRectF(2.5, 10.5, 11, 4), QColor(0xE0, 0xA0, 0x20));
}

void DrawServerLink(QPainter& p) {
  DrawServerBox(p, QRectF(2.5, 3.5, 11, 6), QColor(0x3C, 0xB4, 0x4A));
  p.setPen(Outline(QColor(0x3C, 0x44, 0x4C)));
  p.drawLine(QPointF(8, 9.5), QPointF(8, 13.0));
  p.drawLine(QPointF(4, 13.0), QPointF(12, 13.0));
}

}  // namespace

std::vector<QIcon> CommandImages() {
  // The size follows from IMAGE_USER being the highest index, giving 47 entries. A picture with a
  // higher index needs a larger list, as the assignments below are not range-checked.
  std::vector<QIcon> images(IMAGE_USER + 1, MakeIcon(DrawPlainItem));
  images[IMAGE_SERVER_LINK] = MakeIcon(DrawServerLink);
  images[IMAGE_SERVER_LINKS] = MakeIcon(DrawServerLinks);
  images[IMAGE_SETTINGS] = MakeIcon(DrawGear);
  images[IMAGE_PROJECT] = MakeIcon(DrawProject);
  images[IMAGE_USERS] = MakeIcon(DrawUsers);
  images[IMAGE_USER] = MakeIcon(DrawUser);
  return images;
}
