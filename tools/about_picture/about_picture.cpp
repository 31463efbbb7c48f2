// Draws the About box's picture: a green panel with rounded corners on the window's
// face colour, the name Bindlestow as a logo along its top edge, and two cartoon
// travellers (one with a bundle on a stick) in its lower right corner.
//
// Usage: bindlestow-about-picture OUTPUT.jpg
// The result is 350 x 303 pixels, saved as JPEG; it is committed as ui/about/assets/about.jpg.
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QRectF>
#include <QTextStream>

namespace {

constexpr int kWidth = 350;
constexpr int kHeight = 303;

void DrawPanel(QPainter& p) {
  p.fillRect(QRect(0, 0, kWidth, kHeight), QColor(0xf0, 0xf0, 0xf0));

  const QRectF panel(5.5, 5.5, kWidth - 11, kHeight - 11);
  // A soft shadow below and right of the panel.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawRoundedRect(panel.translated(3, 3), 26, 26);

  QLinearGradient fill(panel.topLeft(), panel.bottomLeft());
  fill.setColorAt(0.0, QColor(0x9c, 0xdb, 0x8a));
  fill.setColorAt(0.55, QColor(0x7c, 0xc8, 0x6c));
  fill.setColorAt(1.0, QColor(0x4f, 0xa4, 0x4a));
  p.setBrush(fill);
  p.setPen(QPen(QColor(0x2c, 0x6e, 0x2a), 2.0));
  p.drawRoundedRect(panel, 26, 26);

  // An inner highlight line that follows the corners.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, 110), 1.5));
  p.drawRoundedRect(panel.adjusted(5, 5, -5, -5), 21, 21);
}

void DrawLogo(QPainter& p) {
  QFont font;
  font.setFamilies({"DejaVu Sans", "Liberation Sans"});
  font.setPixelSize(36);
  font.setBold(true);
  font.setItalic(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);

  const QString name = QStringLiteral("Bindlestow");
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(name);
  const QPointF origin((kWidth - width) / 2.0, 47.0);

  QPainterPath text;
  text.addText(origin, font, name);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1d, 0x4d, 0x1b, 120));
  p.drawPath(text.translated(2.5, 2.5));

  QLinearGradient gold(0, 14, 0, 50);
  gold.setColorAt(0.0, QColor(0xff, 0xf4, 0xb0));
  gold.setColorAt(0.5, QColor(0xff, 0xcf, 0x3a));
  gold.setColorAt(1.0, QColor(0xe0, 0x8a, 0x10));
  p.setBrush(gold);
  p.setPen(QPen(QColor(0x5a, 0x32, 0x08), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(text);

  // A thin road under the name, the way travellers go.
  p.setPen(QPen(QColor(0x5a, 0x32, 0x08, 150), 1.2, Qt::DashLine, Qt::RoundCap));
  p.drawLine(QPointF(origin.x() + 4, 54.0), QPointF(origin.x() + width - 4, 54.0));
}

// One round-headed figure standing at foot (the point between its feet).
void DrawFigure(QPainter& p, QPointF foot, qreal scale, const QColor& shirt,
                const QColor& hat, bool waving) {
  p.save();
  p.translate(foot);
  p.scale(scale, scale);
  const QPen outline(QColor(0x2a, 0x1a, 0x0a), 1.6, Qt::SolidLine, Qt::RoundCap,
                     Qt::RoundJoin);

  // Legs and shoes.
  p.setPen(QPen(QColor(0x3b, 0x3b, 0x6e), 4.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(-5, -22), QPointF(-7, -3));
  p.drawLine(QPointF(5, -22), QPointF(7, -3));
  p.setPen(outline);
  p.setBrush(QColor(0x4a, 0x2c, 0x12));
  p.drawEllipse(QRectF(-12, -5, 9, 5));
  p.drawEllipse(QRectF(3, -5, 9, 5));

  // Body.
  p.setBrush(shirt);
  QPainterPath body;
  body.moveTo(-11, -20);
  body.cubicTo(-13, -36, -9, -46, 0, -46);
  body.cubicTo(9, -46, 13, -36, 11, -20);
  body.closeSubpath();
  p.drawPath(body);

  // Arms.
  p.setPen(QPen(QColor(0xf2, 0xc0, 0x94), 3.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(-9, -40), QPointF(-15, -26));
  if (waving) {
    p.drawLine(QPointF(9, -40), QPointF(17, -55));
  } else {
    p.drawLine(QPointF(9, -40), QPointF(15, -27));
  }

  // Head with a big smile.
  p.setPen(outline);
  QRadialGradient skin(QPointF(-3, -60), 14);
  skin.setColorAt(0, QColor(0xff, 0xe0, 0xc0));
  skin.setColorAt(1, QColor(0xf0, 0xb8, 0x88));
  p.setBrush(skin);
  p.drawEllipse(QPointF(0, -58), 12, 12);
  p.setBrush(QColor(0x20, 0x20, 0x20));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(-4, -60), 1.8, 2.2);
  p.drawEllipse(QPointF(4, -60), 1.8, 2.2);
  p.setBrush(QColor(0xff, 0x90, 0x90, 150));
  p.drawEllipse(QPointF(-7.5, -55), 2.5, 1.6);
  p.drawEllipse(QPointF(7.5, -55), 2.5, 1.6);
  p.setPen(QPen(QColor(0x2a, 0x1a, 0x0a), 1.4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(-5, -59, 10, 8), 200 * 16, 140 * 16);

  // Hat.
  p.setPen(outline);
  p.setBrush(hat);
  p.drawRoundedRect(QRectF(-15, -69, 30, 4), 2, 2);
  p.drawRoundedRect(QRectF(-9, -79, 18, 11), 3, 3);
  p.restore();
}

// A stick over the shoulder with a spotted bundle tied to its end.
void DrawBindle(QPainter& p, QPointF hand, QPointF end) {
  p.setPen(QPen(QColor(0x7a, 0x4a, 0x1c), 3.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(hand, end);
  p.setPen(QPen(QColor(0x2a, 0x1a, 0x0a), 1.4));
  p.setBrush(QColor(0xd8, 0x2a, 0x2a));
  const QRectF sack(end.x() - 10, end.y() - 4, 20, 17);
  p.drawEllipse(sack);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(end.x() - 4, end.y() + 3), 1.8, 1.8);
  p.drawEllipse(QPointF(end.x() + 4, end.y() + 7), 1.8, 1.8);
  p.drawEllipse(QPointF(end.x() + 3, end.y() + 1), 1.5, 1.5);
  p.setPen(QPen(QColor(0x2a, 0x1a, 0x0a), 1.4));
  p.setBrush(QColor(0xd8, 0x2a, 0x2a));
  p.drawEllipse(QPointF(end.x(), end.y() - 4), 4, 3);
}

void DrawTravellers(QPainter& p) {
  // Ground shadow.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1d, 0x4d, 0x1b, 70));
  p.drawEllipse(QRectF(262, 278, 74, 8));

  DrawFigure(p, QPointF(320, 283), 0.92, QColor(0x3a, 0x7b, 0xd5), QColor(0x6b, 0x3e, 0x1a),
             true);
  DrawFigure(p, QPointF(282, 284), 0.98, QColor(0xf0, 0x8a, 0x24), QColor(0x33, 0x33, 0x33),
             false);
  DrawBindle(p, QPointF(276, 252), QPointF(254, 231));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    QTextStream(stderr) << "usage: bindlestow-about-picture OUTPUT.jpg\n";
    return 2;
  }
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawPanel(p);
    DrawLogo(p);
    DrawTravellers(p);
  }
  if (!image.save(QString::fromLocal8Bit(argv[1]), "JPEG", 92)) {
    QTextStream(stderr) << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
