// The shell's "open" against real programs started from temporary folders and the
// desktop's own link routing.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/prctl.h>
#include <unistd.h>

#include "shell.h"

namespace {

// Takes the links that the desktop routes to it.
class LinkCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> links;
 public slots:
  void open(const QUrl& url) { links << url; }
};

// Writes an executable script at path that records its working folder and each of its
// arguments, one per line, into record.
void WriteRecorder(const QString& path, const QString& record) {
  QFile script(path);
  QVERIFY(script.open(QIODevice::WriteOnly));
  script.write(QStringLiteral("#!/bin/sh\n"
                              "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '%1.tmp'\n"
                              "mv '%1.tmp' '%1'\n")
                   .arg(record)
                   .toUtf8());
  script.close();
  QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QStringList ReadRecord(const QString& record) {
  QFile file(record);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Sets PATH for the life of the object.
class PathGuard {
 public:
  explicit PathGuard(const QString& path) : m_old(qgetenv("PATH")) {
    qputenv("PATH", path.toUtf8());
  }
  ~PathGuard() { qputenv("PATH", m_old); }

 private:
  QByteArray m_old;
};

// Makes folder the current folder for the life of the object.
class CurrentFolderGuard {
 public:
  explicit CurrentFolderGuard(const QString& folder) : m_old(QDir::currentPath()) {
    QDir::setCurrent(folder);
  }
  ~CurrentFolderGuard() { QDir::setCurrent(m_old); }

 private:
  QString m_old;
};

// The processes whose parent is this process, running or ended and not waited for.
// The test process is a subreaper (see initTestCase): a program started detached, whose
// first parent has ended by the time the start returns, is among them at once.
QSet<int> Children() {
  QSet<int> found;
  const QByteArray self = QByteArray::number(getpid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1] == self) found.insert(pid.toInt());
  }
  return found;
}

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void startsProgramByNameWithLinkAsOneArgument_data();
  void startsProgramByNameWithLinkAsOneArgument();
  void refusesProgramsOutsideAbsolutePath_data();
  void refusesProgramsOutsideAbsolutePath();
  void opensLinksThroughDesktop();
  void linkWithoutHandlerFails();
  void onlyOpenIsKnown();
  void tellsLinksFromPrograms_data();
  void tellsLinksFromPrograms();
};

void ShellTest::initTestCase() {
  // Every program the shell starts stays below this process, so that "nothing was
  // started" is a fact to read instead of a time to wait.
  QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const int recorder = ::fork();
  if (recorder == 0) ::_exit(0);
  QVERIFY(recorder > 0);
  QVERIFY(Children().contains(recorder));  // the check sees a child that has ended
}

void ShellTest::startsProgramByNameWithLinkAsOneArgument_data() {
  QTest::addColumn<QString>("parameters");
  QTest::addColumn<QStringList>("arguments");
  QTest::newRow("web link") << "http://www.example.org" << QStringList{"http://www.example.org"};
  QTest::newRow("mail link") << "mailto:orwin@example.org"
                             << QStringList{"mailto:orwin@example.org"};
  QTest::newRow("blanks and shell signs stay one argument")
      << "a b; touch x $(id) `id` 'q'" << QStringList{"a b; touch x $(id) `id` 'q'"};
  QTest::newRow("no parameters") << "" << QStringList{};
}

void ShellTest::startsProgramByNameWithLinkAsOneArgument() {
  QFETCH(QString, parameters);
  QFETCH(QStringList, arguments);
  QTemporaryDir bin, work;
  QVERIFY(bin.isValid() && work.isValid());
  const QString record = bin.filePath("record");
  WriteRecorder(bin.filePath("netscape.exe"), record);
  PathGuard path(bin.path() + ":/usr/bin:/bin");

  shell::DesktopShell desktop;
  const QSet<int> before = Children();
  const int result = desktop.ShellExecuteA(nullptr, "open", "netscape.exe", parameters,
                                           work.path(), shell::SW_SHOWNORMAL);
  QVERIFY2(shell::Succeeded(result), qPrintable(QString::number(result)));
  QCOMPARE((Children() - before).size(), 1);  // what the refusals below look for
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
  const QStringList lines = ReadRecord(record);
  QCOMPARE(lines.value(0), QDir(work.path()).canonicalPath());
  QCOMPARE(lines.mid(1), arguments);
  QVERIFY(!QFile::exists(work.filePath("x")));
}

void ShellTest::refusesProgramsOutsideAbsolutePath_data() {
  // Where the program lies, relative to a temporary folder that is also the current
  // folder, and what PATH holds.
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("pathEntries");
  QTest::newRow("no such program") << "no-such-program" << "/usr/bin:/bin";
  QTest::newRow("only in the current folder") << "netscape.exe" << "/usr/bin:/bin";
  QTest::newRow("current folder as dot on PATH") << "netscape.exe" << ".:/usr/bin:/bin";
  QTest::newRow("current folder as empty PATH entry") << "netscape.exe" << ":/usr/bin:/bin";
  QTest::newRow("relative folder on PATH") << "netscape.exe" << "sub:/usr/bin";
  QTest::newRow("relative path") << "./netscape.exe" << "/usr/bin:/bin";
  QTest::newRow("not executable on PATH") << "plain.txt" << "ABS:/usr/bin";
  QTest::newRow("empty name") << "" << "/usr/bin:/bin";
}

void ShellTest::refusesProgramsOutsideAbsolutePath() {
  QFETCH(QString, file);
  QFETCH(QString, pathEntries);
  QTemporaryDir work;
  QVERIFY(work.isValid());
  const QString record = work.filePath("record");
  QVERIFY(QDir(work.path()).mkdir("sub"));
  WriteRecorder(work.filePath("netscape.exe"), record);
  WriteRecorder(work.filePath("sub/netscape.exe"), record);
  QFile plain(work.filePath("plain.txt"));
  QVERIFY(plain.open(QIODevice::WriteOnly));
  plain.write("#!/bin/sh\ntouch ran\n");
  plain.close();

  const QSet<int> before = Children();
  {
    CurrentFolderGuard current(work.path());
    QCOMPARE(QDir::currentPath(), work.path());
    PathGuard path(QString(pathEntries).replace("ABS", work.path()));
    shell::DesktopShell desktop;
    const int result = desktop.ShellExecuteA(nullptr, "open", file, "http://www.example.org",
                                             QString(), shell::SW_SHOWNORMAL);
    QVERIFY2(!shell::Succeeded(result), qPrintable(QString::number(result)));
    QCOMPARE(result, shell::kFileNotFound);
  }
  QCOMPARE(Children() - before, QSet<int>());  // no program was started
  QVERIFY(!QFile::exists(record));
  QVERIFY(!QFile::exists(work.filePath("ran")));
}

void ShellTest::opensLinksThroughDesktop() {
  LinkCatcher catcher;
  QDesktopServices::setUrlHandler("mailto", &catcher, "open");
  QDesktopServices::setUrlHandler("http", &catcher, "open");
  shell::DesktopShell desktop;
  for (const QString link : {"mailto:orwin@example.org", "http://www.example.org"}) {
    const int result =
        desktop.ShellExecuteA(nullptr, "open", link, "", QString(), shell::SW_SHOWNORMAL);
    QVERIFY2(shell::Succeeded(result), qPrintable(link));
  }
  QDesktopServices::unsetUrlHandler("mailto");
  QDesktopServices::unsetUrlHandler("http");
  QCOMPARE(catcher.links, (QList<QUrl>{QUrl("mailto:orwin@example.org"),
                                       QUrl("http://www.example.org")}));
}

void ShellTest::linkWithoutHandlerFails() {
  // The offscreen platform has no desktop services: nothing can open the link.
  shell::DesktopShell desktop;
  const int result = desktop.ShellExecuteA(nullptr, "open", "http://www.example.org", "",
                                           QString(), shell::SW_SHOWNORMAL);
  QCOMPARE(result, shell::kNoAssociation);
  QVERIFY(!shell::Succeeded(result));
}

void ShellTest::onlyOpenIsKnown() {
  QTemporaryDir bin;
  QVERIFY(bin.isValid());
  const QString record = bin.filePath("record");
  WriteRecorder(bin.filePath("netscape.exe"), record);
  PathGuard path(bin.path() + ":/usr/bin:/bin");
  shell::DesktopShell desktop;
  const QSet<int> before = Children();
  for (const QString operation : {"print", "edit", "OPEN", ""}) {
    QVERIFY(!shell::Succeeded(desktop.ShellExecuteA(nullptr, operation, "netscape.exe", "x",
                                                    QString(), shell::SW_SHOWNORMAL)));
  }
  QCOMPARE(Children() - before, QSet<int>());  // no program was started
  QVERIFY(!QFile::exists(record));
}

void ShellTest::tellsLinksFromPrograms_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("link");
  QTest::newRow("mail") << "mailto:orwin@example.org" << true;
  QTest::newRow("web") << "http://www.example.org" << true;
  QTest::newRow("program name") << "netscape.exe" << false;
  QTest::newRow("absolute path") << "/usr/bin/iexplore.exe" << false;
  QTest::newRow("path with a colon") << "/tmp/a:b" << false;
  QTest::newRow("drive letter") << "C:\\prog.exe" << false;
  QTest::newRow("empty") << "" << false;
}

void ShellTest::tellsLinksFromPrograms() {
  QFETCH(QString, file);
  QFETCH(bool, link);
  QCOMPARE(shell::IsLink(file), link);
}

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
