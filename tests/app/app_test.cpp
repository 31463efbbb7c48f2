// The real program: started in a folder of its own with a private settings store, it
// shows its main window with the stored settings applied, and a normal close writes the
// settings and ends it with exit code 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <map>
#include <vector>

namespace {

QString g_program;

class Program {
 public:
  explicit Program(const QByteArray& store) {
    m_work = QDir(m_dir.path()).canonicalPath() + "/work";
    m_config = m_dir.path() + "/config";
    QDir().mkpath(m_work);
    QDir().mkpath(m_config);
    QFile::copy(QStringLiteral(SOUND_FILE), m_work + "/Zazeza.wav");
    QFile ini(m_config + "/Bindlestow.ini");
    if (ini.open(QIODevice::WriteOnly)) ini.write(store);
    ini.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_config);
    env.insert("BINDLESTOW_TEST_STATE", StatePath());
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_work);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // The program starts as from a shell: by a plain fork (a child modifier makes QProcess
    // fork rather than take its vfork path, after which the leak checker of a sanitized
    // program crashed at exit, "Tracer caught signal 11"), with no signal blocked.
    m_process.setChildProcessModifier([] {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    m_process.start(g_program, {});
  }
  ~Program() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  QString StatePath() const { return m_dir.path() + "/state.json"; }
  QString Work() const { return m_work; }
  QString Config() const { return m_config; }

  // The visible windows, once the program takes events.
  QJsonArray Windows() {
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(StatePath()) && timer.elapsed() < 60000 && m_process.state() != QProcess::NotRunning) {
      QThread::msleep(50);
    }
    QFile file(StatePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("windows").toArray();
  }
  // Closes the main window as the close box does and returns the exit code.
  int Close() {
    ::kill(static_cast<pid_t>(m_process.processId()), SIGUSR2);
    if (!m_process.waitForFinished(60000)) return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
  }

 private:
  QTemporaryDir m_dir;
  QString m_work;
  QString m_config;
  QProcess m_process;
};

QJsonObject Widget(const QJsonObject& window, const QString& name) {
  for (const QJsonValue& w : window.value("widgets").toArray()) {
    if (w.toObject().value("name").toString() == name) return w.toObject();
  }
  return {};
}

QJsonArray Rect(int x, int y, int w, int h) { return {x, y, w, h}; }

TEST(Program, FirstRunShowsTheWindowAndANormalCloseWritesTheStore) {
  Program program("");
  const QJsonArray windows = program.Windows();
  ASSERT_EQ(windows.size(), 1);  // the About box exists hidden
  const QJsonObject form = windows[0].toObject();
  EXPECT_EQ(form.value("title").toString(), "Bindlestow");
  EXPECT_EQ(form.value("name").toString(), "Form1");
  EXPECT_EQ(form.value("client").toArray()[2].toInt(), 609);
  EXPECT_EQ(form.value("client").toArray()[3].toInt(), 549);
  EXPECT_EQ(Widget(form, "Edit1").value("text").toString(), program.Work());
  EXPECT_EQ(Widget(form, "Label1").value("text").toString(), program.Work() + "/Zazeza.wav");
  EXPECT_EQ(Widget(form, "ZipList").value("rect").toArray(), Rect(23, 374, 561, 150));

  EXPECT_EQ(program.Close(), 0);
  QSettings store(program.Config() + "/Bindlestow.ini", QSettings::IniFormat);
  EXPECT_EQ(store.value("Directory/Last Directory").toString(), program.Work());
  EXPECT_EQ(store.value("Directory/Last Target").toString(), program.Work());
  for (const char* name : {"Preview Contents", "Zip Preview", "Overwrite OK", "Play Sound"}) {
    EXPECT_EQ(store.value(QStringLiteral("Options/") + name).toString(), "true") << name;
  }
  EXPECT_EQ(store.value("Options/List Height").toString(), "150");
}

TEST(Program, StoredSettingsAreAppliedAndKeptAcrossARun) {
  Program program(
      "[Options]\nPlay%20Sound=false\nOverwrite%20OK=\" false \"\nList%20Height=\" 75 \"\n"
      "[Directory]\nLast%20Target=/some/target\nLast%20Directory=/\n");
  const QJsonArray windows = program.Windows();
  ASSERT_EQ(windows.size(), 1);
  const QJsonObject form = windows[0].toObject();
  EXPECT_EQ(Widget(form, "Edit1").value("text").toString(), "/some/target");
  EXPECT_EQ(Widget(form, "ZipList").value("rect").toArray(), Rect(23, 374, 561, 75));
  // Each of the four switches is there, once, with the stored mark.
  const std::map<QString, bool> expected = {
      {"Overwrite1", false}, {"PlaySound1", false}, {"ZipPreview", true}, {"PreviewZipFileContents1", true}};
  std::map<QString, std::vector<bool>> marks;
  for (const QJsonValue& a : form.value("actions").toArray()) {
    const QJsonObject action = a.toObject();
    const QString name = action.value("name").toString();
    if (expected.count(name)) marks[name].push_back(action.value("checked").toBool());
  }
  for (const auto& [name, checked] : expected) {
    EXPECT_EQ(marks[name], std::vector<bool>{checked}) << name.toStdString();
  }
  EXPECT_EQ(program.Close(), 0);
  QSettings store(program.Config() + "/Bindlestow.ini", QSettings::IniFormat);
  EXPECT_EQ(store.value("Directory/Last Directory").toString(), "/");
  EXPECT_EQ(store.value("Directory/Last Target").toString(), "/some/target");
  EXPECT_EQ(store.value("Options/Overwrite OK").toString(), "false");
  EXPECT_EQ(store.value("Options/Play Sound").toString(), "false");
  EXPECT_EQ(store.value("Options/List Height").toString(), "75");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: app_test PROGRAM\n");
    return 2;
  }
  g_program = QString::fromLocal8Bit(argv[1]);
  return RUN_ALL_TESTS();
}
