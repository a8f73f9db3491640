/*
 * Draws the program's pictures with QPainter and hands them out as images, icons, image lists or
 * files. Shapes in the icon and tray pictures are fractions of the requested size, so one routine
 * serves 16 pixels as well as 128. DrawPlug supplies the plug that the icon, the logo and the tray
 * images share, while kTrayLooks decides what a tray image adds to it. Painting order matters
 * throughout, because later shapes cover earlier ones.
 */
#include "Sources/Forms/fmPictures.h"

#include <QDir>
#include <QFont>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>

#include "Components/prImageList.h"
#include "Components/tpCommandImages.h"
#include "Sources/mdAppStart.h"

namespace {

const QColor kNavy(0x0b, 0x2a, 0x5b);
const QColor kBlue(0x2f, 0x6f, 0xd6);
const QColor kGreen(0x2e, 0x9d, 0x4f);
const QColor kTeal(0x14, 0x84, 0x7a);
const QColor kSlate(0x5a, 0x6b, 0x7d);
const QColor kRed(0xc6, 0x28, 0x28);
const QColor kGrey(0x9e, 0x9e, 0x9e);
const QColor kDark(0x61, 0x61, 0x61);
const QColor kAmber(0xff, 0xc1, 0x07);

QImage NewImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; without this fill the area around the shapes would show
  // garbage.
  image.fill(Qt::transparent);
  return image;
}

// A plug seen from the side: two prongs above a body, the cable leaving below.
void DrawPlug(QPainter& p, const QRectF& r, const QColor& color) {
  // All parts are fractions of r. In a square of 100 the prongs span 30 to 42 and 58 to 70 across
  // and 22 down, the body reaches from 22 to 60, the neck narrows to 42 to 58 at 72, and the cable
  // curves from there to the lower left at (10, 100).
  const qreal w = r.width();
  const qreal h = r.height();
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const qreal prongWidth = w * 0.12;
  const qreal prongHeight = h * 0.22;
  p.drawRoundedRect(QRectF(r.left() + w * 0.30, r.top(), prongWidth, prongHeight), prongWidth / 3,
                    prongWidth / 3);
  p.drawRoundedRect(QRectF(r.left() + w * 0.58, r.top(), prongWidth, prongHeight), prongWidth / 3,
                    prongWidth / 3);
  const QRectF body(r.left() + w * 0.18, r.top() + prongHeight, w * 0.64, h * 0.38);
  p.drawRoundedRect(body, w * 0.10, w * 0.10);
  QPainterPath neck;
  neck.moveTo(body.left() + w * 0.12, body.bottom());
  neck.lineTo(body.right() - w * 0.12, body.bottom());
  neck.lineTo(r.left() + w * 0.58, body.bottom() + h * 0.12);
  neck.lineTo(r.left() + w * 0.42, body.bottom() + h * 0.12);
  neck.closeSubpath();
  p.drawPath(neck);
  // The cable never gets thinner than one pixel: in a 16-pixel tray image w is 8.32, and a tenth
  // of that would be only 0.83.
  QPen cable(color, qMax<qreal>(1.0, w * 0.10), Qt::SolidLine, Qt::RoundCap);
  p.setPen(cable);
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  path.moveTo(r.left() + w * 0.50, body.bottom() + h * 0.12);
  path.cubicTo(r.left() + w * 0.50, r.bottom(), r.left() + w * 0.15, r.bottom() - h * 0.15,
               r.left() + w * 0.10, r.bottom());
  p.drawPath(path);
  p.restore();
}

void DrawBadge(QPainter& p, const QRectF& r, const QColor& fill) {
  p.save();
  // The white outline sets the badge off from the background; it is centred on the edge of r, so
  // half of its width falls outside.
  p.setPen(QPen(Qt::white, qMax<qreal>(1.0, r.width() / 8)));
  p.setBrush(fill);
  p.drawEllipse(r);
  p.restore();
}

// What each tray image shows.
struct TTrayLook {
  QColor background;
  bool server;     // a rounded square; a client plug is a disc
  bool clientDot;  // a local client or a client plug is connected
  char mark;       // '!' error, '/' not enabled, '?' no project, 'H'/'L' traffic high or low, 0 none
};

// The position in this table is the tray image index, so entries must keep their order. Entry 16,
// for example, is a teal rounded square with the mark 'H'.
const std::array<TTrayLook, TRAY_IMAGE_COUNT> kTrayLooks = {{
    {kSlate, true, false, 0},    {kGreen, true, false, 0},    {kGreen, true, true, 0},
    {kTeal, true, false, 0},     {kBlue, false, false, 0},    {kBlue, false, true, 0},
    {kGreen, false, false, 0},   {kGreen, false, true, 0},    {kRed, false, false, '!'},
    {kGrey, false, false, '/'},  {kRed, true, false, '!'},    {kGrey, true, false, '/'},
    {kDark, false, false, '?'},  {kSlate, true, false, 0},    {kSlate, false, false, 0},
    {kSlate, true, true, 0},     {kTeal, true, false, 'H'},   {kTeal, true, false, 'L'},
    {kGreen, false, false, 'H'}, {kGreen, false, false, 'L'},
}};

}  // namespace

QImage DrawApplicationIcon(int size) {
  QImage image = NewImage(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 0, size);
  gradient.setColorAt(0, kBlue);
  gradient.setColorAt(1, kNavy);
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  const qreal s = size;
  p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);
  // Lettering is a fifth of the size, so at 48 pixels it is 9 high and below that it is left out.
  // With text the plug ends at 0.68 of the height, where the text box begins; without it the plug
  // runs on to 0.86.
  const bool withText = size >= 48;
  DrawPlug(p, QRectF(s * 0.22, s * 0.12, s * 0.56, withText ? s * 0.56 : s * 0.74), Qt::white);
  if (withText) {
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(static_cast<int>(s * 0.20));
    p.setFont(font);
    p.setPen(kAmber);
    p.drawText(QRectF(0, s * 0.68, s, s * 0.26), Qt::AlignCenter, "K3V");
  }
  return image;
}

QIcon ApplicationIcon() {
  QIcon icon;
  // Each size is drawn anew instead of scaled, so the small ones get the larger plug without
  // lettering.
  for (const int size : {16, 24, 32, 48, 64, 128})
    icon.addPixmap(QPixmap::fromImage(DrawApplicationIcon(size)));
  return icon;
}

QImage DrawAboutLogo() {
  QImage image(ABOUT_LOGO_WIDTH, ABOUT_LOGO_HEIGHT, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 0, ABOUT_LOGO_HEIGHT);
  gradient.setColorAt(0, kNavy);
  gradient.setColorAt(1, kBlue);
  // The gradient covers every pixel, which is why this opaque image needs no fill beforehand.
  p.fillRect(image.rect(), gradient);
  // A faint wave of links across the lower half.
  p.setPen(QPen(QColor(255, 255, 255, 60), 2));
  for (int i = 0; i < 4; ++i) {
    QPainterPath wave;
    // The waves start at 190, 204, 218 and 232 and are painted before the lettering, which
    // therefore lies over them.
    const qreal y = 190 + i * 14;
    wave.moveTo(0, y);
    wave.cubicTo(50, y - 20, 110, y + 20, ABOUT_LOGO_WIDTH, y - 6);
    p.drawPath(wave);
  }
  DrawPlug(p, QRectF(35, 30, 90, 110), Qt::white);
  QFont font("DejaVu Sans");
  font.setBold(true);
  font.setPixelSize(34);
  p.setFont(font);
  p.setPen(kAmber);
  p.drawText(QRectF(0, 150, ABOUT_LOGO_WIDTH, 40), Qt::AlignCenter, "K3V");
  font.setBold(false);
  font.setPixelSize(18);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 186, ABOUT_LOGO_WIDTH, 26), Qt::AlignCenter, "Plug");
  return image;
}

QImage DrawTrayImage(int index, int size) {
  QImage image = NewImage(size, size);
  // An index outside the table gives a fully transparent image.
  if (index < 0 || index >= TRAY_IMAGE_COUNT) return image;
  const TTrayLook& look = kTrayLooks[static_cast<size_t>(index)];
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const QRectF frame(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  p.setPen(Qt::NoPen);
  p.setBrush(look.background);
  if (look.server) {
    p.drawRoundedRect(frame, s * 0.16, s * 0.16);
  } else {
    p.drawEllipse(frame);
  }
  DrawPlug(p, QRectF(s * 0.24, s * 0.14, s * 0.52, s * 0.72), Qt::white);
  const QRectF corner(s * 0.56, s * 0.56, s * 0.40, s * 0.40);
  switch (look.mark) {
    case '!':
    case '?': {
      DrawBadge(p, corner, look.mark == '!' ? kAmber : kGrey);
      QFont font("DejaVu Sans");
      font.setBold(true);
      // At 16 pixels the computed height would be 5, so the minimum of 6 applies.
      font.setPixelSize(qMax(6, static_cast<int>(s * 0.34)));
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(corner, Qt::AlignCenter, QString(QChar(look.mark)));
      break;
    }
    case '/':
      p.setPen(QPen(QColor(0x42, 0x42, 0x42), qMax<qreal>(1.5, s * 0.12), Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(s * 0.18, s * 0.82), QPointF(s * 0.82, s * 0.18));
      break;
    case 'H':
    case 'L': {
      // Two opposed arrows, each with half a head: the upper points right, the lower left. 'H'
      // makes them amber and 'L' a translucent white.
      const QColor arrow = look.mark == 'H' ? kAmber : QColor(255, 255, 255, 170);
      p.setPen(QPen(arrow, qMax<qreal>(1.2, s * 0.09), Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(s * 0.62, s * 0.70), QPointF(s * 0.94, s * 0.70));
      p.drawLine(QPointF(s * 0.84, s * 0.60), QPointF(s * 0.94, s * 0.70));
      p.drawLine(QPointF(s * 0.62, s * 0.88), QPointF(s * 0.94, s * 0.88));
      p.drawLine(QPointF(s * 0.62, s * 0.88), QPointF(s * 0.72, s * 0.98));
      break;
    }
    default:
      break;
  }
  // The dot takes the same corner as the marks; no table entry has both, so neither hides the
  // other.
  if (look.clientDot) DrawBadge(p, QRectF(s * 0.60, s * 0.60, s * 0.34, s * 0.34), kAmber);
  return image;
}

void FillTrayImages(TImageList& images) {
  for (int index = 0; index < TRAY_IMAGE_COUNT; ++index) {
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) icon.addPixmap(QPixmap::fromImage(DrawTrayImage(index, size)));
    // Images are added in index order, so a list that starts empty can be addressed by tray image
    // index.
    images.Add(icon);
  }
}

void FillCommandImages(TImageList& images) {
  for (const QIcon& icon : CommandImages()) images.Add(icon);
}

bool WritePictureFiles(const QString& folder) {
  const QDir dir(folder);
  const QString word = QString::fromLatin1(FileWordOf(FILE_WORD_ID));
  QImageWriter icon(dir.filePath(word + ".ico"), "ico");
  QImageWriter about(dir.filePath(word + "About.bmp"), "bmp");
  // The about picture is not attempted when the icon fails. The folder must already exist, and the
  // ico format depends on Qt's image plugin being present.
  return icon.write(DrawApplicationIcon(64)) && about.write(DrawAboutLogo());
}
