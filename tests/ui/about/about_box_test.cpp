// The real About box driven through its own controls: synthetic mouse moves and clicks,
// keys and the window's close, with a shell that records its calls and answers them.
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "about_box.h"
#include "contact.h"
#include "shell.h"

namespace {

struct ShellCall {
  QString operation;
  QString file;
  QString parameters;
  // Kept as a flag because QString's == takes a null string and an empty one as equal.
  bool directoryIsNull;
  int showCommand;
};

// Records each call and answers with the next of its answers.
class RecordingShell : public shell::Shell {
 public:
  // Used up in order: the first call gets answers[0], the second answers[1].
  QList<int> answers;
  QList<ShellCall> calls;

  int ShellExecuteA(QWidget*, const QString& operation, const QString& file,
                    const QString& parameters, const QString& directory,
                    int showCommand) override {
    calls.append({operation, file, parameters, directory.isNull(), showCommand});
    // The call is already in the list, so its index is size() - 1. Calls beyond the prepared
    // answers get -1, which lies below the success limit of 32.
    return answers.value(calls.size() - 1, -1);
  }
};

// What a message box looked like when it was answered.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon;
  int buttonCount;
  bool okButton;
};

// Answers every message box that comes up while it lives by pressing its OK button.
class BoxAnswerer {
 public:
  // A message box runs its own event loop inside the click that raised it, so the test cannot go
  // on to press OK itself. The timer keeps firing in that inner loop and does it from there.
  BoxAnswerer() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // No modal window, one that is not a message box, or one not shown yet: the next tick looks
      // again.
      if (box == nullptr || !box->isVisible()) return;
      // Read before the click below, which ends the box.
      seen.append({box->windowTitle(), box->text(), box->icon(), int(box->buttons().size()),
                   box->button(QMessageBox::Ok) != nullptr});
      box->button(QMessageBox::Ok)->click();
    });
    m_timer.start();
  }
  QList<SeenBox> seen;

 private:
  QTimer m_timer;
};

// Initial and Plain are both links without highlight. They differ in whether a text colour has
// been set on the label: Initial still takes the one it inherits, Plain has been given black.
enum class Look { Initial, Plain, Highlighted };

// Tells the looks apart by text colour, underline and whether the label's palette has its own text
// brush. Without that last test, a link never touched and one turned back to plain could look the
// same.
Look LookOf(const QLabel* label) {
  const QColor colour = label->palette().color(QPalette::WindowText);
  const bool underline = label->font().underline();
  if (colour == QColor(Qt::blue) && underline) return Look::Highlighted;
  if (colour == QColor(Qt::black) && !underline && label->palette().isBrushSet(
          QPalette::Active, QPalette::WindowText)) {
    return Look::Plain;
  }
  // The colour is not compared here, because an inherited one depends on the palette in use.
  if (!underline && !label->palette().isBrushSet(QPalette::Active, QPalette::WindowText)) {
    return Look::Initial;
  }
  // Other mixes, such as an underline in another colour, also count as Plain.
  return Look::Plain;
}

// Given in window coordinates, because the moves are sent to the form and not to the control.
QPoint CentreOf(const QWidget* control) {
  return control->mapTo(control->window(), control->rect().center());
}

// Where the pointer goes for each name used in the sequences.
QPoint PointFor(const TForm2& form, const QString& target) {
  if (target == "picture") return QPoint(20, 150);  // bare picture, no control above it
  // Beyond the 350 by 303 window on both axes.
  if (target == "outside") return QPoint(400, 330);
  auto* control = form.findChild<QWidget*>(target);
  // An unknown name gives a negative point, which highlightSequences turns into a failure that
  // names the target.
  return control != nullptr ? CentreOf(control) : QPoint(-1, -1);
}

// Runs the showing of form; step runs inside it once it is on the screen.
int ShowModal(TForm2& form, const std::function<void()>& step) {
  // Queued before exec, so it fires inside the event loop of the showing. The step has to close
  // the form, or exec does not return.
  QTimer::singleShot(0, &form, [&form, step] {
    if (QTest::qWaitForWindowExposed(&form)) step();
  });
  return form.exec();
}

}  // namespace

// Lets Look be stored in a QVariant, which the test tables need for their columns.
Q_DECLARE_METATYPE(Look)

class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void windowAndControls();
  // Qt Test calls a slot ending in _data to fill the table for the test of the same name, which
  // then runs once per row.
  void controlsAtTheirPlaces_data();
  void controlsAtTheirPlaces();
  void highlightSequences_data();
  void highlightSequences();
  void clickedLinkTurnsPlainUntilNextMove();
  void openChain_data();
  void openChain();
  void looksKeptBetweenShowings();
  void everyWayOfClosingEndsTheShowing_data();
  void everyWayOfClosingEndsTheShowing();
  void centredFirstThenWhereLeft();
  void showingBlocksOtherWindows();
};

// openChain expects this name as the caption of the message box.
void AboutBoxTest::initTestCase() { QApplication::setApplicationName("Bindlestow"); }

void AboutBoxTest::windowAndControls() {
  RecordingShell recorder;
  TForm2 form(nullptr, &recorder);
  QCOMPARE(form.windowTitle(), QString("About"));
  // The size, the minimum and the maximum are equal, so the window cannot be resized.
  QCOMPARE(form.size(), QSize(350, 303));
  QCOMPARE(form.minimumSize(), QSize(350, 303));
  QCOMPARE(form.maximumSize(), QSize(350, 303));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
  QCOMPARE(form.font().pixelSize(), 11);
  QVERIFY(!form.isVisible());

  // The program's icon, the main window's asset.
  const QImage icon(QStringLiteral(MAIN_WINDOW_ICON));
  QVERIFY(!icon.isNull());
  // The pixmap is asked for at the asset's own size, to avoid scaling. Both images go to one
  // format first, since images in different formats do not compare equal.
  QCOMPARE(form.windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32),
           icon.convertToFormat(QImage::Format_ARGB32));

  // The picture fills the window: a green panel whose rounded corners leave the
  // window's face colour showing.
  const QImage picture = form.Image1->pixmap().toImage();
  QCOMPARE(picture.size(), QSize(350, 303));
  QCOMPARE(form.Image1->geometry(), QRect(0, 0, 350, 303));
  const QColor panel = picture.pixelColor(175, 150);
  // The margins allow for shading in the picture: green must lead red and blue by more than 40 in
  // the middle, while in the corner green and red must lie within 20 of each other, close to grey.
  QVERIFY(panel.green() > panel.red() + 40 && panel.green() > panel.blue() + 40);
  const QColor corner = picture.pixelColor(2, 2);
  QVERIFY(qAbs(corner.green() - corner.red()) < 20);

  // Only the button takes the focus; the labels let the picture show around them.
  for (QWidget* child : form.findChildren<QWidget*>()) {
    // One comparison covers both directions: the button must accept the focus and each other child
    // must refuse it.
    QCOMPARE(child->focusPolicy() != Qt::NoFocus, child == form.Button1);
  }
  for (QLabel* label : form.findChildren<QLabel*>()) {
    QVERIFY(!label->autoFillBackground());
  }
  QCOMPARE(form.Label1->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(form.Label5->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(form.Label2->cursor().shape(), Qt::ArrowCursor);
  // A form just made has not touched the colours of its links, so they start as Initial and not as
  // Plain.
  QCOMPARE(LookOf(form.Label1), Look::Initial);
  QCOMPARE(LookOf(form.Label5), Look::Initial);
}

void AboutBoxTest::controlsAtTheirPlaces_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QPoint>("place");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("pixels");
  QTest::addColumn<bool>("underline");
  QTest::newRow("Label2") << "Label2" << QPoint(110, 64) << "Programmed By Orwin" << 13 << true;
  QTest::newRow("Label3") << "Label3" << QPoint(97, 184) << "Creation Date: February 17, 2001"
                          << 11 << false;
  QTest::newRow("Label4") << "Label4" << QPoint(98, 120) << "Graphics By Brevander" << 13
                          << true;
  QTest::newRow("Label1") << "Label1" << QPoint(106, 88) << "orwin@example.org" << 13 << false;
  QTest::newRow("Label5") << "Label5" << QPoint(109, 144) << "www.example.org" << 13 << false;
  QTest::newRow("Button1") << "Button1" << QPoint(115, 224) << "&Return" << 11 << false;
}

void AboutBoxTest::controlsAtTheirPlaces() {
  QFETCH(QString, name);
  QFETCH(QPoint, place);
  QFETCH(QString, text);
  QFETCH(int, pixels);
  QFETCH(bool, underline);
  RecordingShell recorder;
  TForm2 form(nullptr, &recorder);
  auto* control = form.findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->pos(), place);
  QCOMPARE(control->font().pixelSize(), pixels);
  QCOMPARE(control->font().underline(), underline);
  // The place alone could be right while a larger font pushes the text over the edge, so the whole
  // rectangle is checked.
  QVERIFY(QRect(0, 0, 350, 303).contains(control->geometry()));
  if (auto* label = qobject_cast<QLabel*>(control)) {
    QCOMPARE(label->text(), text);
    QCOMPARE(label->size(), label->sizeHint());  // takes the size of its text
  } else {
    // The one control that is not a label must be the button. Its size is fixed, not taken from
    // its text.
    auto* button = qobject_cast<QPushButton*>(control);
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), text);
    QCOMPARE(button->size(), QSize(121, 33));
  }
}

// The rows pin the rule: a move onto a link lights that link, and a move onto the bare picture
// turns both plain. Moves onto other controls or out of the window leave the looks alone.
void AboutBoxTest::highlightSequences_data() {
  QTest::addColumn<QStringList>("moves");
  QTest::addColumn<Look>("label1");
  QTest::addColumn<Look>("label5");
  QTest::newRow("no move") << QStringList{} << Look::Initial << Look::Initial;
  QTest::newRow("e-mail link") << QStringList{"Label1"} << Look::Highlighted << Look::Initial;
  QTest::newRow("web link") << QStringList{"Label5"} << Look::Initial << Look::Highlighted;
  // Going straight from one link to the other does not pass the picture, so the first stays lit
  // beside the second.
  QTest::newRow("both without the picture between")
      << QStringList{"Label1", "Label5"} << Look::Highlighted << Look::Highlighted;
  QTest::newRow("bare picture makes both plain")
      << QStringList{"Label1", "Label5", "picture"} << Look::Plain << Look::Plain;
  // Plain and not Initial: the picture sets the plain colours even when no link was lit before.
  QTest::newRow("picture first") << QStringList{"picture"} << Look::Plain << Look::Plain;
  // The picture clears Label1 before Label5 is lit, so one link is lit at the end.
  QTest::newRow("picture between") << QStringList{"Label1", "picture", "Label5"} << Look::Plain
                                   << Look::Highlighted;
  QTest::newRow("other labels and button change nothing")
      << QStringList{"Label5", "Label2", "Label3", "Label4", "Button1"} << Look::Initial
      << Look::Highlighted;
  QTest::newRow("leaving the window changes nothing")
      << QStringList{"Label1", "outside"} << Look::Highlighted << Look::Initial;
  QTest::newRow("plain then the button") << QStringList{"Label1", "picture", "Button1"}
                                         << Look::Plain << Look::Plain;
}

void AboutBoxTest::highlightSequences() {
  QFETCH(QStringList, moves);
  QFETCH(Look, label1);
  QFETCH(Look, label5);
  RecordingShell recorder;
  TForm2 form(nullptr, &recorder);
  form.show();
  // The moves wait until the window is on the screen and can receive them.
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // Start from outside, so that the first move is one (the pointer may still be where an
  // earlier window left it).
  QTest::mouseMove(&form, PointFor(form, "outside"));
  for (const QString& target : moves) {
    const QPoint at = PointFor(form, target);
    // Catches a misspelt target in the table, which would otherwise send the pointer to a point
    // off the form.
    QVERIFY2(at.x() >= 0, qPrintable(target));
    QTest::mouseMove(&form, at);
  }
  QCOMPARE(LookOf(form.Label1), label1);
  QCOMPARE(LookOf(form.Label5), label5);
  if (label1 == Look::Highlighted) {
    QCOMPARE(form.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  }
  // Hovering must not open anything: the shell is for clicks.
  QVERIFY(recorder.calls.isEmpty());
}

void AboutBoxTest::clickedLinkTurnsPlainUntilNextMove() {
  RecordingShell recorder;
  // 42 is above 32 and so a success: no browser is tried and no message box holds up the click.
  recorder.answers = {42};
  TForm2 form(nullptr, &recorder);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseMove(&form, PointFor(form, "outside"));
  // Kept in window coordinates for the moves, while the click below uses the label's own.
  const QPoint on = CentreOf(form.Label1);
  QTest::mouseMove(&form, on);
  QCOMPARE(LookOf(form.Label1), Look::Highlighted);
  QTest::mouseClick(form.Label1, Qt::LeftButton, {}, form.Label1->rect().center());
  QCOMPARE(recorder.calls.size(), 1);
  // The pointer still rests on the link, yet the click has turned it plain.
  QCOMPARE(LookOf(form.Label1), Look::Plain);
  // A small shift that stays on the label: it takes a new move, not the pointer's mere presence,
  // to light the link again.
  QTest::mouseMove(&form, on + QPoint(2, 1));
  QCOMPARE(LookOf(form.Label1), Look::Highlighted);

  // A press on the link that is let go elsewhere is no click.
  QTest::mousePress(form.Label5, Qt::LeftButton, {}, form.Label5->rect().center());
  // The point is relative to the label, so the negative values lie outside it, above and to the
  // left.
  QTest::mouseRelease(form.Label5, Qt::LeftButton, {}, QPoint(-30, -30));
  QCOMPARE(recorder.calls.size(), 1);
}

// Each row lists what the shell answers in turn, and the length of that list is also the number of
// calls expected. An answer above 32 is a success and ends the chain: {2, 0, 33} means that the
// link and the first browser fail and the second one starts.
void AboutBoxTest::openChain_data() {
  QTest::addColumn<QString>("link");
  QTest::addColumn<QList<int>>("answers");
  QTest::addColumn<QString>("message");  // empty: none

  struct Case {
    const char* name;
    QList<int> answers;
    bool message;
  };
  // The rows with 32 and 33 stand on either side of the limit, so a comparison with >= in place of
  // > would show.
  const Case cases[] = {
      {"desktop opens it", {42}, false},
      {"desktop fails, first browser starts", {31, 42}, false},
      {"two fail, second browser starts", {2, 0, 33}, false},
      {"all three fail", {31, 2, 2}, true},
      {"exactly 32 fails each time", {32, 32, 32}, true},
      {"33 is a success", {33}, false},
      {"32 then a success", {32, 33}, false},
  };
  // The fallback is the message shown once the whole chain has failed. It repeats the link in
  // full, with its scheme.
  const struct {
    const char* name;
    QString link;
    QString fallback;
  } links[] = {
      {"e-mail", "mailto:orwin@example.org", "Please contact me at : mailto:orwin@example.org"},
      {"web", "http://www.example.org", "Please visit me at : http://www.example.org"},
  };
  // Two links with seven cases each make fourteen rows, named like "web: all three fail".
  for (const auto& l : links) {
    for (const Case& c : cases) {
      QTest::addRow("%s: %s", l.name, c.name)
          << l.link << c.answers << (c.message ? l.fallback : QString());
    }
  }
}

void AboutBoxTest::openChain() {
  QFETCH(QString, link);
  QFETCH(QList<int>, answers);
  QFETCH(QString, message);
  RecordingShell recorder;
  recorder.answers = answers;
  TForm2 form(nullptr, &recorder);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // The link itself tells which label to click: the mail address is on Label1, the web address on
  // Label5.
  QLabel* label = link.startsWith("mailto:") ? form.Label1 : form.Label5;
  // Both lit before the click, so that the plain looks afterwards show.
  QTest::mouseMove(&form, PointFor(form, "outside"));
  QTest::mouseMove(&form, CentreOf(form.Label1));
  QTest::mouseMove(&form, CentreOf(form.Label5));

  // Has to be running before the click, because a message box would keep mouseClick from
  // returning.
  BoxAnswerer answerer;
  QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());

  // The files expected call by call: the link itself for the desktop to open, then the two
  // browsers in this order.
  const QStringList files{link, "netscape.exe", "iexplore.exe"};
  // Too many calls would mean that a success did not end the chain, too few that a failure did.
  QCOMPARE(recorder.calls.size(), answers.size());
  for (int i = 0; i < recorder.calls.size(); ++i) {
    const ShellCall& call = recorder.calls[i];
    QCOMPARE(call.operation, QString("open"));
    QCOMPARE(call.file, files[i]);
    // The desktop gets the link as the file to open and no parameters. A browser is the file
    // itself, so the link moves to the parameters.
    QCOMPARE(call.parameters, i == 0 ? QString("") : link);
    QVERIFY(call.directoryIsNull);
    QCOMPARE(call.showCommand, shell::SW_SHOWNORMAL);
  }
  if (message.isEmpty()) {
    QVERIFY(answerer.seen.isEmpty());
  } else {
    QCOMPARE(answerer.seen.size(), 1);
    const SeenBox& box = answerer.seen.first();
    QCOMPARE(box.caption, QString("Bindlestow"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.okButton);
  }
  // Both links turn plain, not just the clicked one, and they do so whether or not the chain
  // succeeded.
  QCOMPARE(LookOf(form.Label1), Look::Plain);
  QCOMPARE(LookOf(form.Label5), Look::Plain);
}

// One form is shown three times. The first showing leaves both links lit, the second must find
// them lit and then clears them over the picture, and the third must find them plain.
void AboutBoxTest::looksKeptBetweenShowings() {
  RecordingShell recorder;
  TForm2 form(nullptr, &recorder);
  ShowModal(form, [&] {
    QTest::mouseMove(&form, PointFor(form, "outside"));
    QTest::mouseMove(&form, CentreOf(form.Label1));
    QTest::mouseMove(&form, CentreOf(form.Label5));
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  // The looks are noted inside the showing and compared after it. A failed comparison inside the
  // step would leave the step before it closes the form.
  Look during1 = Look::Initial, during5 = Look::Initial;
  ShowModal(form, [&] {
    during1 = LookOf(form.Label1);
    during5 = LookOf(form.Label5);
    // The point of the bare picture, as in PointFor.
    QTest::mouseMove(&form, QPoint(20, 150));
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  QCOMPARE(during1, Look::Highlighted);
  QCOMPARE(during5, Look::Highlighted);
  ShowModal(form, [&] {
    during1 = LookOf(form.Label1);
    during5 = LookOf(form.Label5);
    form.Button1->click();
  });
  QCOMPARE(during1, Look::Plain);
  QCOMPARE(during5, Look::Plain);
}

void AboutBoxTest::everyWayOfClosingEndsTheShowing_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("Return clicked") << "click";
  QTest::newRow("Return by its key") << "alt+r";
  QTest::newRow("Return by space") << "space";
  QTest::newRow("Enter on the focused Return") << "enter";
  QTest::newRow("Esc") << "esc";
  QTest::newRow("close box") << "close";
}

// Each way in the table must end exec with the same result, mrCancel, the Return button included.
void AboutBoxTest::everyWayOfClosingEndsTheShowing() {
  QFETCH(QString, way);
  RecordingShell recorder;
  TForm2 form(nullptr, &recorder);
  bool focused = false;
  const int result = ShowModal(form, [&] {
    // Read before the form closes: the button must have the focus from the start, without a click
    // or Tab.
    focused = form.Button1->hasFocus();
    if (way == "click") QTest::mouseClick(form.Button1, Qt::LeftButton);
    if (way == "alt+r") QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
    if (way == "space") QTest::keyClick(form.Button1, Qt::Key_Space);
    // Sent to the form and not to the button, unlike the space above, so it depends on where the
    // focus is.
    if (way == "enter") QTest::keyClick(&form, Qt::Key_Return);
    if (way == "esc") QTest::keyClick(&form, Qt::Key_Escape);
    // Closes the native window behind the form, as the window's close box does, instead of calling
    // the form's own close.
    if (way == "close") form.windowHandle()->close();
    // A way that did not end the showing fails here instead of hanging.
    QTimer::singleShot(2000, &form, [&form] { form.done(-1); });
  });
  QCOMPARE(result, TForm2::mrCancel);
  QVERIFY(focused);
  QVERIFY(!form.isVisible());
  QVERIFY(recorder.calls.isEmpty());
}

void AboutBoxTest::centredFirstThenWhereLeft() {
  RecordingShell recorder;
  TForm2 form(nullptr, &recorder);
  QRect first;
  ShowModal(form, [&] {
    // The frame is included, because centring is judged on the whole window and not on its
    // contents.
    first = form.frameGeometry();
    form.move(30, 40);  // the user moves it
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  const QRect screen = form.screen()->availableGeometry();
  // Centred up to the window frame, whose size is known only once it is shown.
  QVERIFY2((first.center() - screen.center()).manhattanLength() <= 6,
           qPrintable(QString("%1,%2 vs %3,%4")
                          .arg(first.center().x())
                          .arg(first.center().y())
                          .arg(screen.center().x())
                          .arg(screen.center().y())));
  // The second showing proves that the moved place is kept, and the third that a showing without a
  // move does not centre the form again.
  QPoint second, third;
  ShowModal(form, [&] {
    second = form.pos();
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  ShowModal(form, [&] {
    third = form.pos();
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  QCOMPARE(second, QPoint(30, 40));
  QCOMPARE(third, QPoint(30, 40));
}

// Counts the times a window is blocked and unblocked by a modal showing.
class BlockWatcher : public QObject {
 public:
  int blocked = 0;
  int unblocked = 0;
  // Counts and returns false, so that the events still reach the watched window.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowBlocked) ++blocked;
    if (event->type() == QEvent::WindowUnblocked) ++unblocked;
    return false;
  }
};

void AboutBoxTest::showingBlocksOtherWindows() {
  QWidget other;
  other.setWindowTitle("other window");
  other.show();
  QVERIFY(QTest::qWaitForWindowExposed(&other));
  // Installed once the other window is up, so it sees just the events of the modal showing.
  // Declared after the window, it is destroyed before it.
  BlockWatcher watcher;
  other.installEventFilter(&watcher);

  RecordingShell recorder;
  TForm2 form(nullptr, &recorder);
  QWidget* modal = nullptr;
  int blockedDuring = 0;
  ShowModal(form, [&] {
    modal = QApplication::activeModalWidget();
    // Noted while the form is open, as the block must be there during the showing and not merely
    // at some time before the end.
    blockedDuring = watcher.blocked;
    form.Button1->click();
  });
  QCOMPARE(modal, &form);
  QCOMPARE(blockedDuring, 1);
  // Read after exec has returned: the other window must be released again, and just once.
  QCOMPARE(watcher.unblocked, 1);
}

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
