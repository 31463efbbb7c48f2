// The password question through the archive actions on the real components, answered
// through its widgets while the main window is disabled: a wrong password then the
// right one, the password kept for the next archive of the command, Skip for one
// archive, Cancel for the command, and the report of what was skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

#include "archive_actions.h"
#include "engine_windows.h"
#include "password_question.h"
#include "test_archives.h"
#include "window_doubles.h"

namespace {

using namespace testarchives;

// Runs the fixture maker of the tests in `folder` (see its usage).
void Fixture(const QString& folder, const QStringList& arguments) {
    Run("python3", QStringList{ENCRYPTED_ARCHIVES} + arguments, folder);
}

// One answer to the password question: what to type, and the button to press.
struct Answer {
    QString typed;
    const char* button;  // "OkButton", "SkipButton" or "CancelButton"
};

// Answers every password question that shows, in turn, through its edit and buttons,
// and records the texts it showed.
class PasswordAnswerer {
public:
    PasswordAnswerer(QWidget& mainWindow, std::deque<Answer> answers) : m_answers(std::move(answers)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &mainWindow] {
            auto* question = qobject_cast<toolkit::PasswordQuestion*>(QApplication::activeModalWidget());
            if (!question || !question->isVisible() || question->property("answered").toBool()) return;
            question->setProperty("answered", true);
            EXPECT_FALSE(mainWindow.isEnabled());
            EXPECT_TRUE(question->isEnabled());
            asked << question->findChild<QLabel*>("PasswordText")->text();
            ASSERT_FALSE(m_answers.empty()) << asked.last().toStdString();
            const Answer answer = m_answers.front();
            m_answers.pop_front();
            QTest::keyClicks(question->Edit(), answer.typed);
            QTest::mouseClick(question->findChild<QPushButton*>(answer.button), Qt::LeftButton);
        });
        m_timer.start(5);
    }
    QStringList asked;

private:
    std::deque<Answer> m_answers;
    QTimer m_timer;
};

class PasswordWindowsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QWidget mainWindow;
    toolkit::EngineWindows windows{&mainWindow};
    TUnzipFile unzipFile;
    TZipFile zipFile;
    ListedArchives files;
    DisablingWindow window{mainWindow};
    archive::ArchiveActions actions{unzipFile, zipFile, {files, window, &window, window, window, &windows}};

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        mainWindow.show();
        files.folder = dir.path();
        QDir().mkpath(Path("src"));
        WriteFile(Path("src/secret.txt"), QByteArray("secret text\n").repeated(3000));
        WriteFile(Path("src/note.txt"), "a note");
        WriteFile(Path("src/plain.txt"), "in the clear");
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    void Make(const QString& kind, const QString& archive, const QString& password, const QStringList& names) {
        Fixture(Path("src"), QStringList{"make", kind, Path(archive), password, "--refuse", "wrong"} + names);
    }
    QStringList FilesBelow(const QString& folder) const {
        QStringList left;
        for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            left << it.next().mid(folder.size() + 1);
        left.sort();
        return left;
    }
    QStringList ReportLines() const {
        QStringList lines;
        if (window.reports.empty()) return lines;
        for (const engine::ReportLine& line : window.reports.back().Lines())
            lines << QString::fromStdString(line.name + ": " + line.text);
        return lines;
    }
};

// Wrong, then right: asked again saying so; the password that worked opens the next
// archive of the command without a question; a new command asks again.
TEST_F(PasswordWindowsTest, WrongThenRightAndKeptForTheNextArchive) {
    Make("aes256", "a.zip", "right", {"secret.txt"});
    Make("zipcrypto", "b.zip", "right", {"note.txt"});
    files.names = {"a.zip", "b.zip"};
    window.target = Path("out");
    {
        PasswordAnswerer answerer(mainWindow, {{"wrong", "OkButton"}, {"right", "OkButton"}});
        actions.Unzip();
        ASSERT_EQ(answerer.asked.size(), 2);
        EXPECT_EQ(answerer.asked[0], toolkit::PasswordQuestionText(Path("a.zip"), "secret.txt", false));
        EXPECT_EQ(answerer.asked[1], toolkit::PasswordQuestionText(Path("a.zip"), "secret.txt", true));
    }
    EXPECT_EQ(FilesBelow(Path("out")), QStringList({"note.txt", "secret.txt"}));
    EXPECT_EQ(ReadFile(Path("out/secret.txt")), QByteArray("secret text\n").repeated(3000));
    EXPECT_TRUE(window.reports.empty());
    EXPECT_TRUE(mainWindow.isEnabled());

    // Forgotten with the command.
    files.names = {"b.zip"};
    window.target = Path("again");
    PasswordAnswerer answerer(mainWindow, {{"right", "OkButton"}});
    actions.Unzip();
    EXPECT_EQ(answerer.asked.size(), 1);
    EXPECT_EQ(FilesBelow(Path("again")), QStringList({"note.txt"}));
}

// Skip leaves one archive's encrypted members out (its plain ones are extracted) and
// the next archive is asked about again; the report names the archive and why.
// Cancel ends the whole command: nothing more is extracted.
TEST_F(PasswordWindowsTest, SkipOneArchiveAndCancelTheCommand) {
    Make("plain", "a.zip", "", {"plain.txt"});
    Make("aes128", "a.zip", "right", {"secret.txt", "note.txt"});
    Make("zipcrypto", "b.zip", "other", {"note.txt"});
    files.names = {"a.zip", "b.zip"};
    window.target = Path("skipped");
    {
        PasswordAnswerer answerer(mainWindow, {{"", "SkipButton"}, {"wrong", "OkButton"}, {"", "SkipButton"}});
        actions.Unzip();
        EXPECT_EQ(answerer.asked.size(), 3);
    }
    EXPECT_EQ(FilesBelow(Path("skipped")), QStringList({"plain.txt"}));
    EXPECT_EQ(ReportLines(), QStringList({"a.zip: 2 encrypted members skipped: no password given",
                                          "b.zip: 1 encrypted member skipped: wrong password"}));

    window.reports.clear();
    window.target = Path("cancelled");
    Make("plain", "c.zip", "", {"plain.txt"});
    files.names = {"b.zip", "c.zip"};
    PasswordAnswerer answerer(mainWindow, {{"typed", "CancelButton"}});
    actions.Unzip();
    EXPECT_EQ(answerer.asked.size(), 1);
    EXPECT_EQ(FilesBelow(Path("cancelled")), QStringList());
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_TRUE(window.reports[0].cancelled);
    EXPECT_TRUE(mainWindow.isEnabled());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
