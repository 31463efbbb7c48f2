// Help > About on the real main window: the About box comes up modally over it, the main
// window is blocked while it shows, and both are back to normal after it closes.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "about_box.h"
#include "main_window.h"
#include "message_dialogs.h"
#include "shell.h"

namespace {

// Counts the times a window is blocked and unblocked by a modal showing.
class BlockWatcher : public QObject {
 public:
  int blocked = 0;
  int unblocked = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowBlocked) ++blocked;
    if (event->type() == QEvent::WindowUnblocked) ++unblocked;
    return false;
  }
};

// A shell that must not be called: nothing here clicks a link.
class UnusedShell : public shell::Shell {
 public:
  int calls = 0;
  int ShellExecuteA(QWidget*, const QString&, const QString&, const QString&, const QString&,
                    int) override {
    ++calls;
    return shell::kFileNotFound;
  }
};

}  // namespace

class AboutFromMainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void helpAboutShowsTheBoxModally();

 private:
  QTemporaryDir m_config;
  QTemporaryDir m_work;
  QString m_oldCurrent;
};

void AboutFromMainWindowTest::initTestCase() {
  QVERIFY(m_config.isValid() && m_work.isValid());
  qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
  m_oldCurrent = QDir::currentPath();
  QVERIFY(QDir::setCurrent(m_work.path()));
  QApplication::setApplicationName("Bindlestow");
  // The start-up step's own messages (no sound file here) are answered, not shown.
  toolkit::SetMessageAnswerer([](const toolkit::Message&) {});
}

void AboutFromMainWindowTest::cleanupTestCase() {
  toolkit::SetMessageAnswerer({});
  QDir::setCurrent(m_oldCurrent);
}

void AboutFromMainWindowTest::helpAboutShowsTheBoxModally() {
  UnusedShell unused;
  TForm1 Form1;
  TForm2 Form2(nullptr, &unused);
  Form1.SetAboutBox(&Form2);
  Form1.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form1));
  QVERIFY(!Form2.isVisible());
  BlockWatcher watcher;
  Form1.installEventFilter(&watcher);

  bool shown = false;
  QWidget* modal = nullptr;
  int blockedDuring = 0;
  QTimer::singleShot(0, &Form2, [&] {
    shown = QTest::qWaitForWindowExposed(&Form2);
    modal = QApplication::activeModalWidget();
    blockedDuring = watcher.blocked;
    QTest::keyClick(&Form2, Qt::Key_Escape);
  });
  QTimer::singleShot(5000, &Form2, [&] { Form2.done(-1); });  // fails instead of hanging
  Form1.myMenuAbout->trigger();  // returns when the box has closed

  QVERIFY(shown);
  QCOMPARE(modal, &Form2);
  QCOMPARE(blockedDuring, 1);
  QCOMPARE(watcher.unblocked, 1);
  QVERIFY(!Form2.isVisible());
  QVERIFY(Form1.isVisible());
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QCOMPARE(unused.calls, 0);
}

QTEST_MAIN(AboutFromMainWindowTest)
#include "about_from_main_window_test.moc"
