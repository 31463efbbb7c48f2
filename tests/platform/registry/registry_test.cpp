// TRegIniFile against its real INI file in a private configuration folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "file_name.h"
#include "reg_ini_file.h"
#include "unwritable_store.h"

namespace {

// Set once by main before the tests run. SetUp deletes this folder with all it holds, so it must
// stay a private one.
QString g_configHome;

QString StorePath() { return g_configHome + QStringLiteral("/Bindlestow.ini"); }

// Replaces the whole store with the text given. It returns void because ASSERT_TRUE needs a
// function without a return value.
void WriteRawStore(const QByteArray& text) {
  QFile file(StorePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// A missing file and an empty one both give an empty array, so the first test asks separately
// whether the file exists.
QByteArray RawStore() {
  QFile file(StorePath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from an empty folder without a store. FailedWritesRaiseTheirTextAndChangeNothing also
    // calls this by hand between its cases.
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
  // The section exists now, which makes this a different path from the read above, where the
  // section itself was absent.
  EXPECT_EQ(store.ReadString("Options", "Overwrite OK", "dflt"), "dflt");  // no value
  EXPECT_EQ(store.ReadString("Directory", "Last Target", ""), "");
}

TEST_F(RegistryTest, TextsComeBackExactly) {
  const QString texts[] = {
      "",  "true", "  false  ", "/home/user/zips", "/a,b/c", "a, b", "@start", "back\\slash",
      "\ttab and line\nbreak", QString::fromUtf8("Zürich/日本"), "semi;colon=equals \"quoted\"",
      "ctl\x01" "1", "@@twice", " @lead",
      // Folder names with bytes that are not UTF-8, as rtl::DecodeFileName keeps them;
      // a hex digit right after one must not join its escape.
      QStringLiteral("/tmp/caf") + QChar(0xDCE9) + QStringLiteral("1/d") + QChar(0xDCFF) + QChar(0xDC80),
  };
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  // The texts go over the same value one after another, and the default is "dflt", so a lost text
  // cannot pass: the empty text, for instance, must come back as "" and not as the default.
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
  // Names are written with their blanks; the older "%20" form read above is rewritten.
  EXPECT_EQ(RawStore(),
            "[Directory]\nLast Directory=/tmp\n\n[Options]\nOverwrite OK=false\nZip Preview=\"  odd  \"\n");
}

TEST_F(RegistryTest, HandEditedFilesAreReadByTheRegistrysRules) {
  // Each file as a user's editor may leave it, and what "Overwrite OK" and
  // "Last Target" read from it.
  const struct {
    const char* what;
    QByteArray text;
    const char* overwrite;
    const char* target;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF[Options]\nOverwrite OK=false\n[Directory]\nLast Target=/t\n", "false", "/t"},
      {"mark and CRLF", "\xEF\xBB\xBF[Options]\r\nOverwrite OK=false\r\n", "false", "dflt"},
      {"case of names", "[OPTIONS]\noverwrite ok=false\n[directory]\nLAST TARGET=/u\n", "false", "/u"},
      {"same name twice", "[Options]\nOverwrite OK=true\n[options]\nOVERWRITE OK=false\n", "false", "dflt"},
      {"comments", "; settings\n# of a user\n[Options]\n;Overwrite OK=true\n  # Overwrite OK=x\nOverwrite OK=false\n",
       "false", "dflt"},
  };
  // An expected "dflt" means that the value was not found. Of two spellings of one name the later
  // line counts: "same name twice" holds true and then false, and reads false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRawStore(c.text);
    TRegIniFile store(QStringLiteral("Bindlestow\\"));
    EXPECT_EQ(store.ReadString("Options", "Overwrite OK", "dflt"), c.overwrite);
    EXPECT_EQ(store.ReadString("Directory", "Last Target", "dflt"), c.target);
  }

  // A write keeps the file's own spelling and its sections: the value after a mark
  // stays in its section, and no second section or name of another case appears.
  WriteRawStore("\xEF\xBB\xBF[options]\nPlay Sound=false\nOVERWRITE OK=true\n");
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  store.WriteString("Options", "Overwrite OK", "false");
  // The byte-order mark is gone after the write, the spelling of the names stays, and the values
  // come out sorted: OVERWRITE OK now stands before Play Sound, which came first in the input.
  EXPECT_EQ(RawStore(), "[options]\nOVERWRITE OK=false\nPlay Sound=false\n");
  EXPECT_EQ(store.ReadString("Options", "Play Sound", "dflt"), "false");
}

TEST_F(RegistryTest, TheStoredFormReadsAsPlainTextAndKeepsEveryByte) {
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  store.WriteString("Directory", "Last Directory", QString::fromUtf8("/home/ann/Zips 2024/é"));
  store.WriteString("Directory", "Last Target", QStringLiteral("/srv/d") + QChar(0xDCE9) + QStringLiteral("p"));
  store.WriteString("Options", "List Height", "150");
  // The é is stored as its two UTF-8 bytes, while the code unit 0xDCE9, which stands for a byte
  // outside UTF-8, is stored as the readable escape \xdce9.
  EXPECT_EQ(RawStore(), QByteArray("[Directory]\nLast Directory=/home/ann/Zips 2024/\xc3\xa9\n"
                                   "Last Target=/srv/d\\xdce9p\n\n[Options]\nList Height=150\n"));
  // A second running copy (another process) reads the very same texts.
  QProcess reader;
  // Starts this same program again. It finds the store through the environment that main has set,
  // and its --read branch prints the value.
  reader.start(QCoreApplication::applicationFilePath(), {"--read", "Directory", "Last Target"});
  ASSERT_TRUE(reader.waitForFinished());
  // The child turns 0xDCE9 back into the single byte 0xE9, so a file name survives storing and
  // reading byte for byte.
  EXPECT_EQ(reader.readAllStandardOutput(), QByteArray("/srv/d\xe9p"));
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
      // The default "150" must not hide the wrong type: a value that is there but is no text
      // raises an error instead of counting as missing.
      store.ReadString("Options", "List Height", "150");
      ADD_FAILURE() << "no failure";
    } catch (const RegistryError& e) {
      EXPECT_STREQ(e.what(), "Invalid data type for 'List Height'");
    }
    // One refused value does not spoil its section, since its neighbour in the same file still
    // reads.
    EXPECT_EQ(store.ReadString("Options", "Play Sound", ""), "true");
  }
}

TEST_F(RegistryTest, AnotherProcessesWriteIsSeenAtTheNextRead) {
  TRegIniFile store(QStringLiteral("Bindlestow\\"));
  store.WriteString("Options", "Overwrite OK", "true");
  EXPECT_EQ(store.ReadString("Options", "Overwrite OK", ""), "true");
  // Each word differs from the value before it (true, then false, true, false), so a store that
  // answered from what it had read earlier would fail in each round.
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
  // The error depends on whether the section is there already: without [Directory] creating the
  // key fails, with it setting the value fails, whether or not the value existed before.
  const Case cases[] = {
      {"", "Directory", "Last Directory", "Failed to create key Directory"},
      {"[Options]\nPlay%20Sound=true\n", "Directory", "Last Target", "Failed to create key Directory"},
      {"[Directory]\nLast%20Target=/old\n", "Directory", "Last Target", "Failed to set data for 'Last Target'"},
      {"[Directory]\nLast%20Target=/old\n", "Directory", "Last Directory", "Failed to set data for 'Last Directory'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SetUp();
    // The file must be written and the store opened before the folder is closed to writes, as
    // neither would work afterwards.
    WriteRawStore(c.before);
    TRegIniFile store(QStringLiteral("Bindlestow\\"));
    // Gives "absent" in the cases without the value and "/old" where it is stored. The read after
    // the failed write must give the same again.
    const QString before = store.ReadString(c.section, c.ident, "absent");
    // Lives until the end of the loop's round, so the folder is writable again when the next round
    // calls SetUp.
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
    // The refused "false" must not linger in the object either: a read gives what the file still
    // holds.
    EXPECT_EQ(store.ReadString("Options", "Play Sound", ""), "true");
  }
  store.WriteString("Options", "Play Sound", "false");
  // Reads through a new object, which can know the value only from the file, and so shows that the
  // write arrived there.
  EXPECT_EQ(TRegIniFile(QStringLiteral("Bindlestow")).ReadString("Options", "Play Sound", ""), "false");
}

}  // namespace

// Runs the tests, or acts as the second process they need when started with --write or --read. The
// parent hands its folder down in BINDLESTOW_TEST_CONFIG_HOME, so both work on one store.
int main(int argc, char** argv) {
  QTemporaryDir home;
  // Before the store is opened: its per-user folder is taken from here.
  const QByteArray inherited = qgetenv("BINDLESTOW_TEST_CONFIG_HOME");
  // The tests use a subfolder of the temporary folder, so SetUp can delete and make it again while
  // QTemporaryDir keeps the outer one.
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
  if (argc == 4 && QByteArray(argv[1]) == "--read") {
    // A second running copy that prints a text's bytes as a file name has them.
    TRegIniFile store(QStringLiteral("Bindlestow\\"));
    const std::string bytes =
        rtl::EncodeFileName(store.ReadString(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), {}));
    // Writes the bare bytes without a line end, because the parent compares the output exactly.
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
