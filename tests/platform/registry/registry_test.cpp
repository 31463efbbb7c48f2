// TRegIniFile against its real INI file in a private configuration folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

#include "reg_ini_file.h"
#include "unwritable_store.h"

namespace {

QString g_configHome;

QString StorePath() { return g_configHome + QStringLiteral("/Bindlestow.ini"); }

void WriteRawStore(const QByteArray& text) {
  QFile file(StorePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

QByteArray RawStore() {
  QFile file(StorePath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(g_configHome).removeRecursively();
    QDir().mkpath(g_configHome);
  }
};

TEST_F(RegistryTest, OpeningCreatesTheKeyAndMissingThingsGiveTheDefault) {
  ASSERT_FALSE(QFileInfo::exists(StorePath()));
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  EXPECT_EQ(store.FileName(), StorePath());
  EXPECT_TRUE(QFileInfo::exists(StorePath()));
  EXPECT_EQ(RawStore(), QByteArray());

  EXPECT_EQ(store.ReadString("Options", "Overwrite OK", "true"), "true");  // no section
  store.WriteString("Options", "Play Sound", "false");
  EXPECT_EQ(store.ReadString("Options", "Overwrite OK", "dflt"), "dflt");  // no value
  EXPECT_EQ(store.ReadString("Directory", "Last Target", ""), "");
}

TEST_F(RegistryTest, TextsComeBackExactly) {
  const QString texts[] = {
      "",  "true", "  false  ", "/home/user/zips", "/a,b/c", "a, b", "@start", "back\\slash",
      "\ttab and line\nbreak", QString::fromUtf8("Zürich/日本"), "semi;colon=equals \"quoted\"",
  };
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  for (const QString& text : texts) {
    store.WriteString("Directory", "Last Target", text);
    EXPECT_EQ(store.ReadString("Directory", "Last Target", "dflt"), text);
    // A second store object (a second running copy) reads the same.
    TRegIniFile other(QStringLiteral("Bindlestow"));
    EXPECT_EQ(other.ReadString("Directory", "Last Target", "dflt"), text);
  }
}

TEST_F(RegistryTest, AWriteTouchesOnlyItsOwnValue) {
  WriteRawStore("[Options]\nZip%20Preview=\"  odd  \"\n[Directory]\nLast%20Directory=/tmp\n");
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  store.WriteString("Options", "Overwrite OK", "false");
  EXPECT_EQ(store.ReadString("Options", "Zip Preview", ""), "  odd  ");
  EXPECT_EQ(store.ReadString("Directory", "Last Directory", ""), "/tmp");
  EXPECT_EQ(store.ReadString("Options", "Overwrite OK", ""), "false");
  EXPECT_TRUE(RawStore().contains("Overwrite%20OK=false"));
}

TEST_F(RegistryTest, ValuesOfAnotherTypeAreRefused) {
  struct Case {
    const char* stored;
    const char* what;
  };
  const Case cases[] = {
      {"@Variant(\\0\\0\\0\\x2\\0\\0\\0K)", "a number"},
      {"@ByteArray(150)", "bytes"},
      {"150, 75", "a list"},
      {"@Point(1 2)", "a point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRawStore(QByteArray("[Options]\nList%20Height=") + c.stored + "\nPlay%20Sound=true\n");
    TRegIniFile store(QStringLiteral("Bindlestow\\"));
    try {
      store.ReadString("Options", "List Height", "150");
      ADD_FAILURE() << "no failure";
    } catch (const RegistryError& e) {
      EXPECT_STREQ(e.what(), "Invalid data type for 'List Height'");
    }
    EXPECT_EQ(store.ReadString("Options", "Play Sound", ""), "true");
  }
}

TEST_F(RegistryTest, AnotherProcessesWriteIsSeenAtTheNextRead) {
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  store.WriteString("Options", "Overwrite OK", "true");
  EXPECT_EQ(store.ReadString("Options", "Overwrite OK", ""), "true");
  for (const char* word : {"false", "true", "false"}) {
    const int rc = QProcess::execute(QCoreApplication::applicationFilePath(),
                                     {"--write", "Options", "Overwrite OK", QString::fromLatin1(word)});
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(store.ReadString("Options", "Overwrite OK", ""), word);
  }
}

TEST_F(RegistryTest, FailedWritesRaiseTheirTextAndChangeNothing) {
  struct Case {
    QByteArray before;
    const char* section;
    const char* ident;
    const char* error;
  };
  const Case cases[] = {
      {"", "Directory", "Last Directory", "Failed to create key Directory"},
      {"[Options]\nPlay%20Sound=true\n", "Directory", "Last Target", "Failed to create key Directory"},
      {"[Directory]\nLast%20Target=/old\n", "Directory", "Last Target", "Failed to set data for 'Last Target'"},
      {"[Directory]\nLast%20Target=/old\n", "Directory", "Last Directory", "Failed to set data for 'Last Directory'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SetUp();
    WriteRawStore(c.before);
    TRegIniFile store(QStringLiteral("Bindlestow\\"));
    const QString before = store.ReadString(c.section, c.ident, "absent");
    const UnwritableStore unwritable(g_configHome);
    try {
      store.WriteString(c.section, c.ident, "/new");
      ADD_FAILURE() << "no failure";
    } catch (const RegistryError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(RawStore(), c.before);
    EXPECT_EQ(store.ReadString(c.section, c.ident, "absent"), before);
  }
}

TEST_F(RegistryTest, AWriteSucceedsAgainOnceTheFolderIsWritable) {
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  store.WriteString("Options", "Play Sound", "true");
  {
    const UnwritableStore unwritable(g_configHome);
    EXPECT_THROW(store.WriteString("Options", "Play Sound", "false"), RegistryError);
    EXPECT_EQ(store.ReadString("Options", "Play Sound", ""), "true");
  }
  store.WriteString("Options", "Play Sound", "false");
  EXPECT_EQ(TRegIniFile(QStringLiteral("Bindlestow")).ReadString("Options", "Play Sound", ""), "false");
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  // Before any QSettings: its per-user folder is taken from here once per process.
  const QByteArray inherited = qgetenv("BINDLESTOW_TEST_CONFIG_HOME");
  g_configHome = inherited.isEmpty() ? home.path() + QStringLiteral("/config") : QString::fromLocal8Bit(inherited);
  qputenv("XDG_CONFIG_HOME", g_configHome.toLocal8Bit());
  qputenv("BINDLESTOW_TEST_CONFIG_HOME", g_configHome.toLocal8Bit());
  QCoreApplication app(argc, argv);
  if (argc == 5 && QByteArray(argv[1]) == "--write") {
    // Used by the tests as a second running copy.
    TRegIniFile store(QStringLiteral("Bindlestow\\"));
    store.WriteString(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
