// Makes the main window's artwork: the background picture (609 x 550, 24-bit) with its
// areas and drawn captions, the 32 x 32 icon with the initials on a transparent
// ground, and the same initials as a scalable icon (SVG) from which the icon's other
// sizes are rendered. Usage: make_artwork OUTPUT_FOLDER   (writes background.png,
// icon.png and icon.svg). Runs without a display (offscreen).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>
#include <cmath>
#include <cstdio>

namespace {

const QColor kGround(38, 110, 52);
const QColor kGroundDark(22, 74, 33);
const QColor kLetter(120, 230, 90);
const QColor kLetterLight(190, 255, 160);
const QColor kOutline(10, 40, 14);

QFont DisplayFont(int pixels, int weight = QFont::Black) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  font.setPixelSize(pixels);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// A caption as outlined green letters, scaled to fill the box (left, top, right, bottom)
// in width and placed on the box's vertical centre.
void Caption(QPainter& p, const QString& text, QRectF box, int pixels, qreal outline = 2.2) {
  QPainterPath path;
  path.addText(0, 0, DisplayFont(pixels, QFont::Bold), text);
  const QRectF r = path.boundingRect();
  const qreal sx = box.width() / r.width();
  const qreal sy = std::min(sx * 1.1, box.height() / r.height());
  QTransform t;
  t.translate(box.left() - r.left() * sx, box.center().y() - (r.top() + r.height() / 2) * sy);
  t.scale(sx, sy);
  const QPainterPath placed = t.map(path);
  p.setPen(QPen(kOutline, outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QLinearGradient fill(box.topLeft(), box.bottomLeft());
  fill.setColorAt(0, kLetterLight);
  fill.setColorAt(1, kLetter);
  p.setBrush(fill);
  p.drawPath(placed);
}

void Bevel(QPainter& p, const QRect& r, bool raised, int width = 2) {
  const QColor light(170, 225, 160);
  const QColor dark(12, 48, 18);
  for (int i = 0; i < width; ++i) {
    const QRect q = r.adjusted(i, i, -i, -i);
    p.setPen(raised ? light : dark);
    p.drawLine(q.topLeft(), q.topRight());
    p.drawLine(q.topLeft(), q.bottomLeft());
    p.setPen(raised ? dark : light);
    p.drawLine(q.bottomLeft(), q.bottomRight());
    p.drawLine(q.topRight(), q.bottomRight());
  }
}

// A bindle: a stick over the shoulder with a knotted cloth bundle at its end.
void Bindle(QPainter& p, QPointF hand, qreal scale, bool mirrored) {
  p.save();
  p.translate(hand);
  p.scale(mirrored ? -scale : scale, scale);
  p.setPen(QPen(kOutline, 2.0 / scale));
  p.setBrush(QColor(150, 100, 50));
  QPainterPath stick;
  stick.moveTo(0, 0);
  stick.lineTo(52, -40);
  stick.lineTo(55, -37);
  stick.lineTo(3, 3);
  stick.closeSubpath();
  p.drawPath(stick);
  QRadialGradient cloth(QPointF(56, -30), 24);
  cloth.setColorAt(0, QColor(240, 200, 90));
  cloth.setColorAt(1, QColor(190, 120, 30));
  p.setBrush(cloth);
  QPainterPath bundle;
  bundle.moveTo(50, -40);
  bundle.cubicTo(30, -30, 36, 0, 58, -2);
  bundle.cubicTo(82, -4, 82, -34, 62, -42);
  bundle.closeSubpath();
  p.drawPath(bundle);
  p.setBrush(QColor(190, 120, 30));
  p.drawEllipse(QPointF(55, -44), 5, 4);
  // Dots of the cloth's pattern.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 245, 220));
  for (const QPointF d : {QPointF(48, -20), QPointF(60, -12), QPointF(66, -26), QPointF(56, -30), QPointF(44, -10)}) {
    p.drawEllipse(d, 2, 2);
  }
  p.restore();
}

// A zipper running across the title: two rows of teeth and a pull.
void Zipper(QPainter& p, int y, int x0, int x1) {
  p.setPen(Qt::NoPen);
  for (int x = x0; x < x1; x += 8) {
    p.setBrush(QColor(200, 200, 180));
    p.drawRect(x, y, 5, 4);
    p.drawRect(x + 4, y + 4, 5, 4);
  }
  p.setPen(QPen(kOutline, 1.5));
  p.setBrush(QColor(220, 220, 200));
  QPainterPath pull;
  pull.addRoundedRect(QRectF(x1, y - 3, 14, 14), 3, 3);
  p.drawPath(pull);
  p.drawRoundedRect(QRectF(x1 + 12, y + 1, 16, 6), 3, 3);
}

QImage Background() {
  QImage image(609, 550, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // The green ground, a little lighter towards the top, with a fine weave.
  QLinearGradient ground(0, 0, 0, 550);
  ground.setColorAt(0, kGround.lighter(112));
  ground.setColorAt(1, kGround.darker(108));
  p.fillRect(image.rect(), ground);
  p.setPen(QColor(255, 255, 255, 10));
  for (int d = -550; d < 609; d += 6) p.drawLine(d, 0, d + 550, 550);
  p.setRenderHint(QPainter::Antialiasing, false);
  Bevel(p, QRect(0, 0, 609, 550), true, 3);
  p.setRenderHint(QPainter::Antialiasing);

  // Title: the figures and the display lettering.
  Zipper(p, 84, 120, 470);
  Bindle(p, QPointF(40, 82), 1.0, false);
  Bindle(p, QPointF(569, 82), 1.0, true);
  Caption(p, QStringLiteral("BINDLESTOW"), QRectF(118, 14, 372, 62), 60, 3.0);

  // The raised strip of the target folder.
  p.setRenderHint(QPainter::Antialiasing, false);
  const QRect strip(155, 112, 568 - 155 + 1, 165 - 112 + 1);
  QLinearGradient stripFill(strip.topLeft(), strip.bottomLeft());
  stripFill.setColorAt(0, kGround.lighter(135));
  stripFill.setColorAt(1, kGround.lighter(110));
  p.fillRect(strip, stripFill);
  Bevel(p, strip, true, 2);
  p.setRenderHint(QPainter::Antialiasing);
  Caption(p, QStringLiteral("target"), QRectF(167, 119, 62, 18), 20, 1.6);
  Caption(p, QStringLiteral("directory"), QRectF(167, 139, 80, 20), 20, 1.6);
  Caption(p, QStringLiteral("browse . . ."), QRectF(460, 138, 97, 18), 20, 1.6);

  // The recessed panel behind the browser.
  const QRectF panel(23, 177, 585 - 23, 341 - 177);
  QLinearGradient panelFill(panel.topLeft(), panel.bottomLeft());
  panelFill.setColorAt(0, QColor(150, 215, 130));
  panelFill.setColorAt(1, QColor(40, 105, 45));
  p.setPen(QPen(kGroundDark, 2));
  p.setBrush(panelFill);
  p.drawRoundedRect(panel, 12, 12);
  p.setPen(QPen(QColor(170, 230, 150), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(panel.adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
  p.setPen(QPen(QColor(12, 48, 18), 1.5));
  QPainterPath shade;
  shade.moveTo(panel.left() + 3, panel.bottom() - 14);
  shade.lineTo(panel.left() + 3, panel.top() + 14);
  shade.quadTo(panel.left() + 3, panel.top() + 3, panel.left() + 14, panel.top() + 3);
  shade.lineTo(panel.right() - 14, panel.top() + 3);
  p.drawPath(shade);

  // The strip of the panel up and panel down captions.
  p.setRenderHint(QPainter::Antialiasing, false);
  const QRect lower(23, 345, 585 - 23 + 1, 374 - 345);
  p.fillRect(lower, kGround.darker(115));
  Bevel(p, lower, false, 1);
  p.setRenderHint(QPainter::Antialiasing);
  Caption(p, QStringLiteral("panel up"), QRectF(30, 352, 74, 16), 18, 1.5);
  Caption(p, QStringLiteral("panel down"), QRectF(476, 352, 101, 16), 18, 1.5);
  p.setPen(QPen(kLetter, 2));
  p.drawLine(QPointF(116, 360.5), QPointF(464, 360.5));
  p.setPen(QPen(kOutline, 1));
  p.drawLine(QPointF(116, 362.5), QPointF(464, 362.5));
  p.end();
  return image.convertToFormat(QImage::Format_RGB888);
}

// 32 x 32, 16 colours: the initials in bright green on a transparent ground.
QImage Icon() {
  QList<QRgb> palette = {qRgba(0, 0, 0, 0), qRgb(0, 255, 0), qRgb(0, 128, 0), qRgb(0, 0, 0)};
  for (int i = palette.size(); i < 16; ++i) palette.append(qRgb(0, 64 + 8 * i, 0));
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  QPainterPath path;
  path.addText(0, 0, DisplayFont(22, QFont::Bold), QStringLiteral("BS"));
  const QRectF r = path.boundingRect();
  const qreal s = std::min(28.0 / r.width(), 26.0 / r.height());
  QTransform t;
  t.translate(16 - (r.left() + r.width() / 2) * s, 16 - (r.top() + r.height() / 2) * s);
  t.scale(s, s);
  const QPainterPath letters = t.map(path);
  // A one-pixel dark outline: the letters in black, shifted all around, then in green.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(palette[3]));
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) p.drawPath(letters.translated(dx, dy));
  }
  p.setBrush(QColor(palette[1]));
  p.drawPath(letters);
  p.end();
  // Only palette colours were drawn: the conversion is exact.
  QImage indexed = image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
  return indexed;
}

// The initials in green with a dark outline on a transparent ground, as a drawing
// that stays sharp at every size: 256 x 256 units, the letters filling the square
// but for a small margin.
bool IconSvg(const QString& fileName) {
  QSvgGenerator svg;
  svg.setFileName(fileName);
  svg.setSize(QSize(256, 256));
  svg.setViewBox(QRect(0, 0, 256, 256));
  svg.setTitle(QStringLiteral("Bindlestow"));
  svg.setDescription(QStringLiteral("The initials of Bindlestow"));
  QPainter p;
  if (!p.begin(&svg)) return false;
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addText(0, 0, DisplayFont(160, QFont::Bold), QStringLiteral("BS"));
  const QRectF r = path.boundingRect();
  const qreal s = std::min(232.0 / r.width(), 216.0 / r.height());
  QTransform t;
  t.translate(128 - (r.left() + r.width() / 2) * s, 128 - (r.top() + r.height() / 2) * s);
  t.scale(s, s);
  const QPainterPath letters = t.map(path);
  // The outline: the letters stroked wide, then filled over, so it lies outside them.
  p.setPen(QPen(kOutline, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kOutline);
  p.drawPath(letters);
  QLinearGradient fill(0, letters.boundingRect().top(), 0, letters.boundingRect().bottom());
  fill.setColorAt(0, kLetterLight);
  fill.setColorAt(1, QColor(0, 200, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(letters);
  return p.end();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_artwork OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!Background().save(out.filePath(QStringLiteral("background.png")))) return 1;
  if (!Icon().save(out.filePath(QStringLiteral("icon.png")))) return 1;
  if (!IconSvg(out.filePath(QStringLiteral("icon.svg")))) return 1;
  return 0;
}
