// The archive actions in the real main window under offscreen Qt: menus and the
// file list's click, real archives in a private working folder, the real settings
// file in a private configuration folder, message boxes answered through the seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <memory>
#include <tuple>

#include "main_window.h"
#include "member_list_model.h"
#include "message_dialogs.h"
#include "password_question.h"
#include "report_window.h"
#include "reg_ini_file.h"
#include "screen_cursor.h"
#include "t_file_list_box.h"
#include "test_archives.h"

// Drives a real TForm1 through its menu actions and its file list's click, then compares what the
// user would see and what reaches the disk. A test puts its files in src, calls Show to build the
// window, Click to select names, and then triggers a command; Show comes first because form is
// null until then. Messages, captions and the enabled state gather in the fixture while a command
// runs, so tests clear them just before the part they judge. A command that opens a modal window
// does not return until it is closed, so a timer started beforehand answers it. The settings
// folder is chosen in main and emptied before each test.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using namespace testarchives;

// Set by main before the tests run. SetUp deletes the folder it names with all its contents, so it
// must never point at a folder worth keeping.
QString g_configHome;

class WindowArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir work;
    QString start, src, out;
    std::unique_ptr<TForm1> form;
    QStringList messages, captions;
    // Runs parallel to captions: entry i tells whether the window was enabled when caption i
    // appeared. A test that compares both has to clear both.
    std::vector<bool> enabledAtCaption;

    void SetUp() override {
        // Options that an earlier test stored, such as the overwrite switch, would otherwise
        // decide how the next window behaves.
        QDir(g_configHome).removeRecursively();
        QDir().mkpath(g_configHome);
        ASSERT_TRUE(work.isValid());
        // Resolves symbolic links in the temporary path once, since every other path is built from
        // this one and some expected texts contain it.
        start = QDir(work.path()).canonicalPath();
        src = start + "/src";
        out = start + "/out";
        QDir().mkpath(src);
        QDir().mkpath(out);
        ASSERT_TRUE(QDir::setCurrent(start));
        ASSERT_TRUE(QFile::copy(QStringLiteral(SOUND_FILE), start + "/Zazeza.wav"));
        // Recording takes the place of showing a box, so a message never blocks a test. An entry
        // reads like "Error: You must select a file to unzip." The lambda captures this fixture,
        // which is why TearDown has to remove it.
        toolkit::SetMessageAnswerer([this](const toolkit::Message& m) {
            messages << toolkit::MessageCaption(m.kind) + ": " + m.text;
        });
    }
    void TearDown() override {
        // The window goes while the answerer is still installed, so a message raised during its
        // destruction is still recorded and not shown.
        form.reset();
        toolkit::SetMessageAnswerer({});
        // Leaves the work folder before the QTemporaryDir member deletes it, so the process does
        // not stay in a folder that is gone.
        QDir::setCurrent(QDir::tempPath());
    }

    // Shows the window on `src` with the target box on `out`; records captions.
    TForm1& Show(const QString& storedOptions = {}) {
        // Has to be on disk before the constructor below runs, so that the new window starts with
        // these options.
        if (!storedOptions.isEmpty()) WriteFile(g_configHome + "/Bindlestow.ini", storedOptions.toUtf8());
        // Without this, make_unique would build the new window while the old one still existed,
        // because the assignment destroys the old one last.
        form.reset();
        QDir::setCurrent(start);  // where the sound file is
        form = std::make_unique<TForm1>();
        form->show();
        messages.clear();  // the start-up's own
        form->SetDirectory(src);
        form->Edit1->setText(out);
        // Qt signals a caption only when it changes.
    QObject::connect(form.get(), &QWidget::windowTitleChanged, [this](const QString& caption) {
            // Connected after the start-up steps, so their captions are not recorded. The
            // connection ends with the form, its sender, so a second Show does not record twice.
            captions << caption;
            enabledAtCaption.push_back(form->isEnabled());
        });
        return *form;
    }

    // Answers every report window as it shows, recording its text (after its heading
    // when `withHeading`), and checks that the command's own steps were over by then.
    void AnswerReports(QTimer& answerer, QStringList& reports, bool withHeading = false) {
        QObject::connect(&answerer, &QTimer::timeout, [this, &reports, withHeading] {
            auto* report = qobject_cast<toolkit::ReportWindow*>(QApplication::activeModalWidget());
            if (!report || report->property("answered").toBool()) return;
            report->setProperty("answered", true);
            QString text = report->Text()->toPlainText();
            if (withHeading) text = report->findChild<QLabel*>("ReportHeading")->text() + "\n" + text;
            reports << text;
            EXPECT_EQ(form->windowTitle(), "Bindlestow");
            EXPECT_TRUE(form->isEnabled());
            report->accept();
        });
        answerer.start(5);
    }

    // Selects `names` in the file list (reading the folder again first) and runs the
    // file list's click, as a user's click does.
    void Click(const QStringList& names) {
        // Picks up files written after Show. The mask still applies, and a name that is not in the
        // list is passed over without an error.
        form->FileListBox1->ReadFileNames();
        // Every item is set, to true or false, so nothing of an earlier selection remains and an
        // empty list of names clears it.
        for (int i = 0; i < form->FileListBox1->Count(); ++i)
            form->FileListBox1->SetSelected(i, names.contains(form->FileListBox1->Name(i)));
        // Dispatched once, after the whole selection is in place, so the handler sees the final
        // selection.
        form->Dispatch("FileListBox1", TForm1::Event::Click);
    }

    // Gives the texts from the top row to the bottom. The column is not checked here; the tests
    // use 0, the member's number within its archive, and 8, the member's name.
    QStringList Column(int column) const {
        QStringList texts;
        for (int row = 0; row < form->ZipListModel->rowCount(); ++row)
            texts << form->ZipListModel->RowAt(row)[static_cast<size_t>(column)];
        return texts;
    }

    // Call it after a command has returned. It looks at the state itself and not at the recorded
    // captions, so it also holds for a command that never changed the caption.
    void ExpectRestored() {
        EXPECT_EQ(form->windowTitle(), "Bindlestow");
        EXPECT_TRUE(form->isEnabled());
        EXPECT_EQ(toolkit::GetScreenCursor(), toolkit::ScreenCursor::Default);
    }
};

// Both archives hold same.txt, so its final content reveals which one was extracted last. Each
// command gets a new window and an empty target folder.
TEST_F(WindowArchiveTest, UnzipFromEitherMenuExtractsInListOrderWhileTheWindowIsDisabled) {
    PythonZip(src + "/a.zip", {{"a.txt", "A"}, {"same.txt", "from a"}});
    PythonZip(src + "/b.zip", {{"b.txt", "B"}, {"same.txt", "from b"}});
    for (const char* command : {"Unzip1", "Unzip2"}) {
        SCOPED_TRACE(command);
        Show();
        Click({"a.zip", "b.zip"});
        captions.clear();
        enabledAtCaption.clear();
        form->findChild<QAction*>(command)->trigger();
        EXPECT_EQ(captions, QStringList({"Bindlestow - Extracting a.zip", "Bindlestow - Extracting b.zip",
                                         "Bindlestow"}));
        // The third false belongs to the return to the plain caption: the caption is put back
        // first and the window is enabled after it.
        EXPECT_EQ(enabledAtCaption, std::vector<bool>({false, false, false}));
        ExpectRestored();
        EXPECT_EQ(ReadFile(out + "/a.txt"), "A");
        // a.zip writes "from a", then b.zip replaces it, which also shows that replacing needs no
        // question under the default settings.
        EXPECT_EQ(ReadFile(out + "/same.txt"), "from b");
        EXPECT_TRUE(messages.isEmpty());
        // Files left by the first command would let the second pass without extracting anything.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }
}

TEST_F(WindowArchiveTest, NothingSelectedShowsTheErrorAndRestoresTheWindow) {
    // Gives the list an item, so the errors come from the empty selection and not from an empty
    // list.
    WriteFile(src + "/a.zip", "");
    Show();
    for (const char* command : {"Unzip1", "Zip2"}) {
        form->findChild<QAction*>(command)->trigger();
        ExpectRestored();
    }
    EXPECT_EQ(messages, QStringList({"Error: You must select a file to unzip.", "Error: You must select a file to zip."}));
}

// Each command reads the stored text anew, so a change made by something other than this window
// counts from the next command on.
TEST_F(WindowArchiveTest, StoredOverwriteTextSetsTheEngineOptionsBeforeTheSelectionIsLookedAt) {
    Show();
    const struct {
        const char* stored;  // as another copy or an editor left it in the store
        // The two values differ at most in bit 0x04, and 0x40 has to survive: "true" turns 0x40
        // into 0x44 and "false" turns 0x44 back into 0x40. A leading blank is accepted, but
        // capitals are not.
        std::uint32_t before, after;
    } cases[] = {
        {"true", 0x40, 0x44}, {" true", 0x40, 0x44}, {"false", 0x44, 0x40},
        {"TRUE", 0x40, 0x40},  // neither word: the value of the earlier run stays
        {"TRUE", 0x44, 0x44},
    };
    for (const auto& c : cases) {
        TRegIniFile(QStringLiteral("Bindlestow")).WriteString("Options", "Overwrite OK", c.stored);
        // Set for each case, or it would start from the result of the one before. The two TRUE
        // rows need different starts to show that the value is kept and not forced to either
        // state.
        form->UnzipFile1.Options = c.before;
        messages.clear();
        // The command ends in the error, yet the options have changed, which proves that they are
        // set before the selection is checked.
        form->Unzip1->trigger();  // nothing selected
        EXPECT_EQ(form->UnzipFile1.Options, c.after) << '"' << c.stored << '"';
        EXPECT_EQ(messages, QStringList({"Error: You must select a file to unzip."}));
        ExpectRestored();
    }
}

TEST_F(WindowArchiveTest, OverwriteSwitchDecidesWhetherTheEngineAsks) {
    PythonZip(src + "/a.zip", {{"f.txt", "new"}});
    WriteFile(out + "/f.txt", "old");
    // The store writes the blank in the key "Overwrite OK" as %20.
    Show("[Options]\nOverwrite%20OK=false\n");
    Click({"a.zip"});
    int asked = 0;
    QTimer answerer;
    // Runs inside the event loop of the modal box while trigger() is still waiting. The "answered"
    // property keeps a later tick from answering the same box again before it has closed, which
    // would count it twice.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->objectName() == "OverwriteQuestion" && !box->property("answered").toBool()) {
            box->setProperty("answered", true);
            EXPECT_EQ(box->text(), "Replace existing file " + out + "/f.txt?");
            ++asked;
            box->button(QMessageBox::No)->click();
        }
    });
    answerer.start(5);
    form->Unzip1->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(out + "/f.txt"), "old");

    form->Overwrite1->trigger();  // the switch on again, stored at once
    form->Unzip1->trigger();
    // Still 1: with the switch on, the existing file was replaced without a second question.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(out + "/f.txt"), "new");
    ExpectRestored();
}

TEST_F(WindowArchiveTest, AllFilesWithOnlyATextFileSelectedPlaysTheCueAndNothingElse) {
    WriteFile(src + "/readme.txt", "text");
    Show();
    // Makes sure that readme.txt is listed and can be selected; otherwise the command would end in
    // the nothing-selected error.
    form->FileListBox1->SetMask("*.*");
    Click({"readme.txt"});
    messages.clear();
    captions.clear();
    // The player may already be open from earlier steps. Closing it makes the IsOpen check below
    // prove that this command opened it.
    form->MediaPlayer1.Close();
    form->Unzip1->trigger();
    EXPECT_TRUE(form->MediaPlayer1.IsOpen());  // the cue opened the player to play
    EXPECT_TRUE(captions.isEmpty());           // the caption never left "Bindlestow"
    ExpectRestored();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(WindowArchiveTest, MissingSoundFileStopsTheActionBeforeItsFirstItem) {
    PythonZip(src + "/a.zip", {{"a.txt", "A"}});
    Show();
    Click({"a.zip"});
    // Closed before the file is removed, so the next cue has to open the file again and fails.
    form->MediaPlayer1.Close();
    QFile::remove(start + "/Zazeza.wav");
    messages.clear();
    captions.clear();
    for (QAction* command : {form->Unzip1, form->Zip1}) {
        command->trigger();
        // An assertion and not an expectation, because takeFirst below needs an entry. Taking it
        // also leaves the list empty for the second command.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.takeFirst().startsWith("Bindlestow: "));  // the error report
    }
    // Not even the busy caption appeared, so the cue comes before any work on an item.
    EXPECT_TRUE(captions.isEmpty());
    ExpectRestored();
    EXPECT_EQ(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(WindowArchiveTest, ZipMakesArchivesThatInfoZipReads) {
    WriteFile(src + "/a.txt", QByteArray(3000, 'a'));
    WriteFile(src + "/a.doc", "doc");
    WriteFile(src + "/with blanks \"and quote\".txt", "q");
    PythonZip(src + "/x.zip", {{"inner", "i"}});
    Show();
    form->FileListBox1->SetMask("*.*");
    // Four files give three archives: a.doc and a.txt share the base name a and meet in a.zip,
    // while x.zip is wrapped as a member of a new x.zip.
    Click({"a.doc", "a.txt", "with blanks \"and quote\".txt", "x.zip"});
    captions.clear();
    form->Zip1->trigger();
    // One busy caption for all four (set again for each, the same text) and back.
    EXPECT_EQ(captions, QStringList({"Bindlestow - Creating Zip Files..", "Bindlestow"}));
    const QStringList made = QDir(out).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(made, QStringList({"a.zip", "with blanks \"and quote\".zip", "x.zip"}));
    for (const QString& archive : made) EXPECT_TRUE(UnzipTestPasses(out + "/" + archive)) << archive.toStdString();
    QStringList members = MemberNames(out + "/a.zip");
    // Sorted so that the check does not depend on the order in which the two files were added.
    members.sort();
    EXPECT_EQ(members, QStringList({"a.doc", "a.txt"}));
    EXPECT_EQ(MemberNames(out + "/x.zip"), QStringList({"x.zip"}));

    captions.clear();
    Click({"a.txt"});
    form->Zip2->trigger();
    EXPECT_EQ(captions, QStringList({"Bindlestow - Creating Zip File..", "Bindlestow"}));
    ExpectRestored();
}

// The listing and the total pass over an archive they cannot read without a word;
// the unzip goes on with the others and ends with the engine's report window.
TEST_F(WindowArchiveTest, UnreadableArchiveAmongReadableOnesIsReportedOnceAtTheEndOfTheUnzip) {
    PythonZip(src + "/a.zip", {{"a.txt", "A"}});
    WriteFile(src + "/b.zip", "no archive at all");
    PythonZip(src + "/c.zip", {{"c.txt", "C"}});
    Show();
    Click({"a.zip", "b.zip", "c.zip"});
    EXPECT_EQ(Column(8), QStringList({"a.txt", "c.txt"}));
    EXPECT_EQ(form->Label3->text(), "2 bytes free needed to uncompress");
    QStringList reports;
    QTimer answerer;
    AnswerReports(answerer, reports);
    form->Unzip1->trigger();
    EXPECT_EQ(ReadFile(out + "/a.txt"), "A");
    EXPECT_EQ(ReadFile(out + "/c.txt"), "C");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(reports, QStringList({"b.zip: not a zip archive"}));

    // A command in which nothing failed shows no report.
    Click({"a.zip", "c.zip"});
    form->Unzip1->trigger();
    EXPECT_EQ(reports.size(), 1);
}

// An archive cut short lists nothing (the listing reads its directory), and its
// Unzip recovers the members that arrived whole, replacing an existing file only
// with a whole member, then says in the report what was recovered and what is missing.
TEST_F(WindowArchiveTest, CutShortArchiveGivesTheMembersThatArrivedWholeAndSaysSo) {
    PythonZip(src + "/whole.zip", {{"first.txt", "F"}, {"second.txt", QByteArray(5000, 's')}});
    const QByteArray whole = ReadFile(src + "/whole.zip");
    const qsizetype second = whole.indexOf("PK\x03\x04", 4);
    ASSERT_GT(second, 0);
    WriteFile(src + "/cut.zip", whole.left(second + 40));  // inside the second member
    QFile::remove(src + "/whole.zip");
    WriteFile(out + "/second.txt", "my own second");
    Show();
    Click({"cut.zip"});
    EXPECT_TRUE(Column(8).isEmpty());
    QStringList reports;
    QTimer answerer;
    AnswerReports(answerer, reports);
    reports.clear();
    form->Unzip1->trigger();
    EXPECT_EQ(ReadFile(out + "/first.txt"), "F");
    EXPECT_EQ(ReadFile(out + "/second.txt"), "my own second");
    EXPECT_EQ(reports, QStringList({"cut.zip: the archive is cut short (an incomplete download?): 1 member recovered, "
                                    "the rest is missing"}));
}

// Actions > Test walks the selection as Unzip does, writes nothing, and always ends
// with the report window: the verdicts of the sound archives, each bad member, and
// each archive that could not be read.
TEST_F(WindowArchiveTest, TestReportsEveryArchiveSuccessIncludedAndWritesNothing) {
    PythonZip(src + "/a.zip", {{"a.txt", QByteArray(30000, 'a')}, {"b.txt", "B"}});
    ManyMemberZip(src + "/b.zip", 3);  // stored: m000000 "", m000001 "x", m000002 "xx"
    QByteArray damaged = ReadFile(src + "/b.zip");
    damaged[damaged.indexOf("PK\x01\x02") - 1] ^= 1;  // the last byte of m000002's data
    WriteFile(src + "/b.zip", damaged);
    WriteFile(src + "/c.zip", "no archive at all");
    const QByteArray whole = ReadFile(src + "/a.zip");
    WriteFile(src + "/d.zip",
              whole.left(whole.indexOf("PK\x01\x02") + 10));  // cut in its directory
    PythonZip(src + "/one.zip", {{"only.txt", "1"}});
    Show();
    QStringList reports;
    QTimer answerer;
    AnswerReports(answerer, reports, true);

    const QStringList before = QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    Click({"a.zip", "one.zip"});
    captions.clear();
    enabledAtCaption.clear();
    form->findChild<QAction*>("Test1")->trigger();
    EXPECT_EQ(captions, QStringList({"Bindlestow - Testing a.zip", "Bindlestow - Testing one.zip", "Bindlestow"}));
    EXPECT_EQ(enabledAtCaption, std::vector<bool>({false, false, false}));
    ExpectRestored();
    EXPECT_EQ(reports, QStringList({"Test results:\na.zip: all 2 members are intact\none.zip: its one member is intact"}));

    reports.clear();
    Click({"a.zip", "b.zip", "c.zip", "d.zip"});
    form->Test1->trigger();
    EXPECT_EQ(
        reports,
        QStringList({"Test results:\n"
                     "a.zip: all 2 members are intact\n"
                     "b.zip: m000002: CRC mismatch\n"
                     "b.zip: 1 of 3 members failed\n"
                     "c.zip: not a zip archive\n"
                     "d.zip: the archive is cut short (an incomplete download?) inside its central "
                     "directory: 2 members recovered from their local headers\n"
                     "d.zip: all 2 recovered members are intact"}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(src).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    reports.clear();
    Click({});
    messages.clear();
    form->Test1->trigger();
    EXPECT_EQ(messages, QStringList({"Error: You must select a file to test."}));
    EXPECT_TRUE(reports.isEmpty());
    ExpectRestored();
}

// Members of every method the engine reads, made by 7-Zip and the zstd tool, through
// the window: the list shows the methods the column names and "Unknown" for the
// others, Unzip extracts each byte for byte and refuses only the PPMd member, by its
// method's name, and Actions > Test finds the others intact.
TEST_F(WindowArchiveTest, EveryMethodIsExtractedAndTestedThroughTheWindow) {
    const QString made = start + "/made";
    QByteArray text;
    for (int i = 0; text.size() < 200000; ++i) text += "line " + QByteArray::number(i * 7919 % 100003) + " of the text\n";
    const QStringList methods = {"Deflate", "Deflate64", "BZip2", "LZMA", "XZ", "PPMd"};
    for (const QString& method : methods) {
        WriteFile(made + "/" + method.toLower() + ".txt", text + method.toUtf8());
        testarchives::Run("7zz", {"a", "-tzip", "-bso0", "-mm=" + method, src + "/methods.zip", method.toLower() + ".txt"}, made);
    }
    WriteFile(made + "/zstd.txt", text + "Zstandard");
    testarchives::Run("python3", {METHOD_ARCHIVES, "zstd", src + "/zstd.zip", made + "/zstd.txt"});
    Show();
    Click({"methods.zip", "zstd.zip"});
    QStringList listed;
    for (int row = 0; row < form->ZipListModel->rowCount(); ++row) listed << Column(8)[row] + " " + Column(6)[row];
    listed.sort();
    EXPECT_EQ(listed, QStringList({"bzip2.txt Unknown", "deflate.txt Deflated", "deflate64.txt Unknown", "lzma.txt Unknown",
                                   "ppmd.txt Unknown", "xz.txt Unknown", "zstd.txt Unknown"}));

    QStringList reports;
    QTimer answerer;
    AnswerReports(answerer, reports);
    form->Unzip1->trigger();
    ExpectRestored();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    for (const QString& method : methods) {
        if (method == "PPMd") continue;
        EXPECT_TRUE(ReadFile(out + "/" + method.toLower() + ".txt") == text + method.toUtf8()) << method.toStdString();
    }
    EXPECT_TRUE(ReadFile(out + "/zstd.txt") == text + "Zstandard");
    EXPECT_FALSE(QFile::exists(out + "/ppmd.txt"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("ppmd.txt: method PPMd is not supported")) << reports[0].toStdString();

    reports.clear();
    form->Test1->trigger();
    ExpectRestored();
    EXPECT_EQ(reports, QStringList({"methods.zip: ppmd.txt: method PPMd is not supported\n"
                                    "methods.zip: 1 of 6 members failed\n"
                                    "zstd.zip: its one member is intact"}));
}

// The password question of the engine's windows, as for Unzip: the right password
// opens the encrypted member for its check; Skip leaves it unchecked, and the report
// says so.
TEST_F(WindowArchiveTest, TestAsksForThePasswordOfEncryptedMembers) {
    QDir().mkpath(start + "/plain");
    WriteFile(start + "/plain/secret.txt", QByteArray(5000, 's'));
    // Run is qualified because testing::Test has a member of that name, which would hide the
    // helper here. The script works inside the plain folder, so the bare name secret.txt finds the
    // file and becomes the member's name.
    testarchives::Run("python3", {ENCRYPTED_ARCHIVES, "make", "aes256", src + "/e.zip", "right", "secret.txt"}, start + "/plain");
    Show();
    for (const auto& [typed, button, report] : std::vector<std::tuple<QString, const char*, QString>>{
             {"right", "ok", "e.zip: its one member is intact"},
             {"", "skip", "e.zip: secret.txt: encrypted: no password given\ne.zip: 1 of 1 member failed"}}) {
        SCOPED_TRACE(button);
        QStringList asked, reports;
        QTimer answerer;
        // The explicit copies are needed because C++17 does not let a lambda capture structured
        // bindings through its default capture. One timer serves both modal windows, the question
        // first and then the report, and each carries its own "answered" mark.
        QObject::connect(&answerer, &QTimer::timeout, [&, typed = typed, button = button] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->property("answered").toBool()) return;
            if (auto* question = qobject_cast<toolkit::PasswordQuestion*>(modal)) {
                modal->setProperty("answered", true);
                // The question comes up in the middle of the command, while the main window is
                // still disabled.
                EXPECT_FALSE(form->isEnabled());
                asked << question->findChild<QLabel*>("PasswordText")->text();
                question->Edit()->setText(typed);
                (std::string(button) == "ok" ? question->OkButton() : question->SkipButton())->click();
            } else if (auto* window = qobject_cast<toolkit::ReportWindow*>(modal)) {
                modal->setProperty("answered", true);
                reports << window->Text()->toPlainText();
                window->accept();
            }
        });
        answerer.start(5);
        Click({"e.zip"});
        form->Test1->trigger();
        // Both rounds use the same window, so being asked in the second one shows that the
        // password typed in the first was not kept for the next command.
        EXPECT_EQ(asked.size(), 1);
        EXPECT_EQ(reports, QStringList({report}));
        ExpectRestored();
    }
}

TEST_F(WindowArchiveTest, ClickListsTheSelectedArchivesAndTotalsThem) {
    PythonZip(src + "/a.zip", {{"1", QByteArray(40000, '1')}, {"2", QByteArray(40000, '2')}, {"3", "3"}});
    PythonZip(src + "/b.zip", {{"4", QByteArray(19999, '4')}, {"line\nbreak", ""}});
    PythonZip(src + "/notes.zip.txt", {{"note", "n"}});
    WriteFile(src + "/junk.zip.txt", "garbage");
    Show();
    form->FileListBox1->SetMask("*.*");
    Click({"a.zip", "b.zip", "junk.zip.txt", "notes.zip.txt"});
    // The numbers start again at 1 for each archive: three members, then two, then one.
    // junk.zip.txt adds no row.
    EXPECT_EQ(Column(0), QStringList({"1", "2", "3", "1", "2", "1"}));
    // The line break in the member's name is shown as ^J, which keeps the name on one line.
    EXPECT_EQ(Column(8), QStringList({"1", "2", "3", "4", "line^Jbreak", "note"}));
    // 40,000 + 40,000 + 1 from a.zip, 19,999 + 0 from b.zip and 1 from notes.zip.txt make 100,001.
    EXPECT_EQ(form->Label3->text(), "100,001 bytes free needed to uncompress");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(toolkit::GetScreenCursor(), toolkit::ScreenCursor::Default);
}

TEST_F(WindowArchiveTest, ClickLeavingNothingSelectedEmptiesBothAndTellsTotalThenPreview) {
    PythonZip(src + "/a.zip", {{"x", "x"}});
    Show();
    Click({"a.zip"});
    ASSERT_EQ(form->ZipListModel->rowCount(), 1);
    Click({});
    // The order matters: the total is worked out before the listing. The first click added no
    // message.
    EXPECT_EQ(messages, QStringList({"Information: You must select at least one file to total.",
                                     "Information: You must select at least one file to preview."}));
    EXPECT_EQ(form->ZipListModel->rowCount(), 0);
    EXPECT_EQ(form->Label3->text(), "");
}

// PreviewZipFileContents1 switches the listing and ZipPreview switches the total. Each clears its
// own display when turned off and leaves the other's alone.
TEST_F(WindowArchiveTest, SwitchingTheListingAndTheTotalOffAndOn) {
    PythonZip(src + "/a.zip", {{"x", "xyz"}});
    Show();
    Click({"a.zip"});
    const QString total = "3 bytes free needed to uncompress";

    form->PreviewZipFileContents1->trigger();  // off: list emptied, label kept
    EXPECT_EQ(form->ZipListModel->rowCount(), 0);
    EXPECT_EQ(form->Label3->text(), total);
    form->ZipPreview->trigger();  // off: label emptied, list kept (empty here)
    EXPECT_EQ(form->Label3->text(), "");
    Click({"a.zip"});  // both off: nothing happens
    EXPECT_EQ(form->ZipListModel->rowCount(), 0);
    EXPECT_EQ(form->Label3->text(), "");

    form->PreviewZipFileContents1->trigger();  // on: lists at once
    EXPECT_EQ(form->ZipListModel->rowCount(), 1);
    form->ZipPreview->trigger();  // on: totals at once
    EXPECT_EQ(form->Label3->text(), total);
    form->ZipPreview->trigger();  // off again: the list stays
    EXPECT_EQ(form->ZipListModel->rowCount(), 1);
    EXPECT_TRUE(messages.isEmpty());

    Click({});
    // With the listing still on, the empty click has left its own message; clearing it leaves the
    // switch's message to be judged alone.
    messages.clear();
    form->ZipPreview->trigger();  // on with nothing selected: its message
    EXPECT_EQ(messages, QStringList({"Information: You must select at least one file to total."}));
}

}  // namespace

// home lives until main returns, so the settings folder outlasts the tests and is then deleted
// with it.
int main(int argc, char** argv) {
    QTemporaryDir home;
    g_configHome = home.path() + "/config";
    // Set before QApplication exists, so that no settings path is worked out from the user's own
    // configuration folder. It has to be the same folder that SetUp empties and Show writes to.
    qputenv("XDG_CONFIG_HOME", g_configHome.toLocal8Bit());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bindlestow"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
