/*
 * Builds a fixed-size dialog from labels laid over a picture and makes two of those labels act as
 * links. The picture and both links send their mouse events through eventFilter, which turns moves
 * into look changes and a completed left click into OpenLink. OpenLink tries the desktop first,
 * then two browsers by name, and finally falls back to a message. The dialog's return value and
 * its place on the screen are handled in reject and setVisible, which override the QDialog
 * versions.
 */
#include "about_box.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QScreen>

#include "contact.h"
#include "error_report.h"
#include "message_dialogs.h"

// The picture is compiled into this static library; its registration must be pulled in.
static void InitAboutResources() { Q_INIT_RESOURCE(about); }

namespace {

// The window and the picture label both take this size. The other controls sit at fixed pixel
// positions, so a change here moves none of them.
constexpr int kClientWidth = 350;
constexpr int kClientHeight = 303;

// The nearest plain sans-serif faces to the designed one, at its pixel heights.
QFont SansFont(int pixelHeight) {
  QFont font;
  font.setFamilies({"Liberation Sans", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  // A size in pixels does not depend on the screen's DPI, so the texts keep fitting the fixed
  // positions.
  font.setPixelSize(pixelHeight);
  return font;
}

// A transparent label that takes the size of its text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                  const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(font);
  label->setAutoFillBackground(false);
  label->setFocusPolicy(Qt::NoFocus);
  label->move(left, top);
  // No layout manages these labels, so each must be sized to its text here.
  label->adjustSize();
  return label;
}

// Works on copies of the label's palette and font and sets them back. The size is adjusted last,
// once the new font is in place; the top left corner stays put.
void SetLook(QLabel* label, const QColor& colour, bool underline) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  QFont font = label->font();
  font.setUnderline(underline);
  label->setFont(font);
  label->adjustSize();
}

}  // namespace

TForm2::TForm2(QWidget* parent, shell::Shell* shell)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_shell(shell) {
  // Must come before the first ":/about/" path is used, or the icon and the picture would load
  // empty.
  InitAboutResources();
  if (m_shell == nullptr) {
    m_ownShell = std::make_unique<shell::DesktopShell>();
    m_shell = m_ownShell.get();
  }
  setObjectName("Form2");
  setWindowTitle("About");
  setWindowIcon(QIcon(QStringLiteral(":/about/icon.png")));  // the program's icon
  setFixedSize(kClientWidth, kClientHeight);
  // Set before the controls are made: Label3 and the button take their font from font() below.
  setFont(SansFont(11));

  // Created first, so it lies beneath the labels and the button made after it.
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(0, 0, kClientWidth, kClientHeight);
  Image1->setPixmap(QPixmap(QStringLiteral(":/about/about.jpg")));
  // Without tracking, move events arrive only while a button is held, and the links would not
  // react to a passing pointer.
  Image1->setMouseTracking(true);
  Image1->installEventFilter(this);

  QFont underlined = SansFont(13);
  underlined.setUnderline(true);
  Label2 = MakeLabel(this, "Label2", "Programmed By Orwin", 110, 64, underlined);
  Label3 = MakeLabel(this, "Label3", "Creation Date: February 17, 2001", 97, 184, font());
  Label4 = MakeLabel(this, "Label4", "Graphics By Brevander", 98, 120, underlined);
  Label1 = MakeLabel(this, "Label1", about::kContactEmail, 106, 88, SansFont(13));
  Label5 = MakeLabel(this, "Label5", about::kWebSiteHost, 109, 144, SansFont(13));
  for (QLabel* link : {Label1, Label5}) {
    link->setCursor(Qt::PointingHandCursor);
    link->setMouseTracking(true);
    link->installEventFilter(this);
  }

  // What a screen reader says of the links and the picture (the labels and the button
  // are named by their texts).
  Image1->setAccessibleName(QStringLiteral("Bindlestow"));
  Label1->setAccessibleDescription(QStringLiteral("E-mail address; a click writes to it"));
  Label5->setAccessibleDescription(QStringLiteral("Web site; a click opens it"));

  Button1 = new QPushButton("&Return", this);
  Button1->setObjectName("Button1");
  Button1->setFont(font());
  // Leaves 115 pixels on the left and 350 - 115 - 121 = 114 on the right, so the button is centred
  // to within a pixel.
  Button1->setGeometry(115, 224, 121, 33);
  connect(Button1, &QPushButton::clicked, this,
          [this] { toolkit::RunHandler([this] { Button1Click(); }); });
}

TForm2::~TForm2() = default;

// QDialog answers the close event of a visible dialog by calling reject(), so the button ends the
// showing with mrCancel too.
void TForm2::Button1Click() { close(); }

void TForm2::Label1Click() { OpenLink(EmailLink(), EmailFallback()); }

void TForm2::Label5Click() { OpenLink(WebLink(), WebFallback()); }

QString TForm2::EmailLink() { return QStringLiteral("mailto:") + about::kContactEmail; }
QString TForm2::WebLink() { return QStringLiteral("http://") + about::kWebSiteHost; }
QString TForm2::EmailFallback() { return QStringLiteral("Please contact me at : ") + EmailLink(); }
QString TForm2::WebFallback() { return QStringLiteral("Please visit me at : ") + WebLink(); }

void TForm2::OpenLink(const QString& link, const QString& fallback) {
  const auto open = [&](const QString& file, const QString& parameters) {
    return shell::Succeeded(m_shell->ShellExecuteA(this, QStringLiteral("open"), file,
                                                   parameters, QString(),
                                                   shell::SW_SHOWNORMAL));
  };
  // The first attempt passes the link itself as the file; the other two pass a browser as the file
  // and the link as its parameter. The && chain stops at the first success.
  if (!open(link, QString("")) && !open(QStringLiteral("netscape.exe"), link) &&
      !open(QStringLiteral("iexplore.exe"), link)) {
    ShowPlainMessage(fallback);
  }
  // The pointer was over the link when it was clicked, which had turned it blue and underlined.
  SetPlainLooks();
}

void TForm2::ShowPlainMessage(const QString& text) {
  toolkit::ShowMessage(toolkit::MessageKind::Plain, text);
}

void TForm2::Label1MouseMove(Qt::KeyboardModifiers, int, int) {
  SetLook(Label1, QColor(Qt::blue), true);
}

void TForm2::Label5MouseMove(Qt::KeyboardModifiers, int, int) {
  SetLook(Label5, QColor(Qt::blue), true);
}

// Leaving a link is noticed only here, when the pointer next moves over the picture around it.
void TForm2::Image1MouseMove(Qt::KeyboardModifiers, int, int) { SetPlainLooks(); }

void TForm2::SetPlainLooks() {
  SetLook(Label1, QColor(Qt::black), false);
  SetLook(Label5, QColor(Qt::black), false);
}

// The value 2 is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so callers of exec()
// must compare with mrCancel.
void TForm2::reject() { done(mrCancel); }

void TForm2::setVisible(bool visible) {
  // Both branches test for a real change of state, so a repeated show or hide neither moves the
  // box nor overwrites the stored place.
  if (visible && !isVisible()) {
    if (!m_placed) {
      m_placed = true;
      const QScreen* screen = this->screen();
      if (screen == nullptr) screen = QGuiApplication::primaryScreen();
      if (screen != nullptr) {
        // With an available area of 1920 x 1040 at (0, 0), the centre is (959, 519) and the 350 x
        // 303 box goes to (785, 368).
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
      }
    } else {
      move(m_lastPosition);
    }
  } else if (!visible && isVisible()) {
    m_lastPosition = pos();
  }
  QDialog::setVisible(visible);
}

// Watches without consuming: every event goes on to the base class at the end, whatever was done
// with it here.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove: {
      auto* move = static_cast<QMouseEvent*>(event);
      const int x = qRound(move->position().x());
      const int y = qRound(move->position().y());
      const Qt::KeyboardModifiers shift = move->modifiers();
      if (watched == Image1) toolkit::RunHandler([&] { Image1MouseMove(shift, x, y); });
      if (watched == Label1) toolkit::RunHandler([&] { Label1MouseMove(shift, x, y); });
      if (watched == Label5) toolkit::RunHandler([&] { Label5MouseMove(shift, x, y); });
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton && (watched == Label1 || watched == Label5)) {
        m_pressed = watched;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      // A click: the left button went down and came up on the same link label.
      auto* release = static_cast<QMouseEvent*>(event);
      // Releasing another button leaves m_pressed alone, so it does not cancel a left click in
      // progress.
      if (release->button() != Qt::LeftButton) break;
      QObject* pressed = m_pressed;
      // Cleared before any handler runs, so one press can give at most one click.
      m_pressed = nullptr;
      if (watched != pressed) break;
      const QPoint at = release->position().toPoint();
      // Qt sends the release to the label that was pressed even if the pointer has since left it,
      // so the position is checked: dragging off a link before letting go opens nothing.
      if (watched == Label1 && Label1->rect().contains(at)) {
        toolkit::RunHandler([this] { Label1Click(); });
      }
      if (watched == Label5 && Label5->rect().contains(at)) {
        toolkit::RunHandler([this] { Label5Click(); });
      }
      break;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}
