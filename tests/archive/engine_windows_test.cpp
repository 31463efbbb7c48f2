// The engine's own windows through the archive actions on the real components, with
// a main window that an action really disables: the overwrite question's answers
// across the archives of one command, the progress window's Cancel from its button,
// Esc and close box on one action after another, and the report window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

#include "archive_actions.h"
#include "engine_windows.h"
#include "report_window.h"
#include "test_archives.h"
#include "window_doubles.h"

namespace {

using namespace testarchives;

// Polls for a window named `name` (a modal question, or the progress window, which is
// not modal) while the engine blocks, and hands it to `act` each time one shows up.
class ModalAnswerer {
public:
    ModalAnswerer(const QString& name, std::function<void(QWidget*)> act) : m_name(name), m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* shown = QApplication::activeModalWidget();
            if (!shown || shown->objectName() != m_name) {
                shown = nullptr;
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->objectName() == m_name && window->isVisible()) shown = window;
            }
            // Boxes may reuse one address: a property marks the one already handled.
            if (shown && shown->isVisible() && !shown->property("answered").toBool()) {
                shown->setProperty("answered", true);
                m_act(shown);
            }
        });
        m_timer.start(5);
    }

private:
    QString m_name;
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
};

class EngineWindowsTest : public ::testing::Test {
protected:
    static inline QTemporaryDir* shared = nullptr;
    QTemporaryDir dir;
    QWidget mainWindow;
    toolkit::EngineWindows windows{&mainWindow};
    TUnzipFile unzipFile;
    TZipFile zipFile;
    ListedArchives files;
    DisablingWindow window{mainWindow};
    archive::ArchiveActions actions{unzipFile, zipFile, {files, window, &window, window, window, &windows}};

    // 4 GiB of zeros in 256 members: far longer to write out than any cancel takes to
    // arrive, even on a fast idle machine, and 4 MiB to store. Made once.
    static void SetUpTestSuite() {
        shared = new QTemporaryDir;
        ZerosZip(shared->filePath("big.zip"), 256, 16 << 20);
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        mainWindow.show();
        files.folder = dir.path();
        window.target = Path("out");
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QStringList FilesBelow(const QString& folder) const {
        QStringList left;
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            left << it.next().mid(folder.size() + 1);
        left.sort();
        return left;
    }
};

TEST_F(EngineWindowsTest, OverwriteQuestionIsUsableOverTheDisabledWindowAndToAllHoldsForTheCommand) {
    PythonZip(Path("a.zip"), {{"f1", "new"}, {"f2", "new"}});
    PythonZip(Path("b.zip"), {{"f3", "new"}});
    files.names = {"a.zip", "b.zip"};
    window.overwrite = engine::OverwritePolicy::Ask;
    const struct {
        std::deque<QMessageBox::StandardButton> answers;
        int asked;
        QByteArray f1, f2, f3;
    } cases[] = {
        {{QMessageBox::Yes, QMessageBox::No, QMessageBox::Yes}, 3, "new", "old", "new"},
        {{QMessageBox::YesToAll}, 1, "new", "new", "new"},
        {{QMessageBox::No, QMessageBox::NoToAll}, 2, "old", "old", "old"},
        {{QMessageBox::Cancel}, 1, "old", "old", "old"},  // the command ends, with no report
    };
    for (const auto& c : cases) {
        for (const char* name : {"f1", "f2", "f3"}) WriteFile(Path(QString("out/") + name), "old");
        auto answers = c.answers;
        QStringList questions;
        ModalAnswerer answerer("OverwriteQuestion", [&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_TRUE(box);
            EXPECT_FALSE(mainWindow.isEnabled());
            EXPECT_TRUE(box->isEnabled());
            questions << box->text();
            ASSERT_FALSE(answers.empty());
            QTest::mouseClick(box->button(answers.front()), Qt::LeftButton);
            answers.pop_front();
        });
        actions.Unzip();
        EXPECT_EQ(questions.size(), c.asked);
        EXPECT_EQ(questions.value(0), "Replace existing file " + Path("out/f1") + "?");
        EXPECT_EQ(ReadFile(Path("out/f1")), c.f1);
        EXPECT_EQ(ReadFile(Path("out/f2")), c.f2);
        EXPECT_EQ(ReadFile(Path("out/f3")), c.f3);
        // Nothing failed: no report window (a Cancel is told to the reporter as such).
        for (const engine::CommandReport& report : window.reports) EXPECT_FALSE(report.Failed());
        window.reports.clear();
    }
}

// During a password question the progress window names the archive asked about, with
// the bar where that archive stands, not the archive reported last at its end.
TEST(EngineWindowsProgress, NamesTheArchiveOfThePasswordQuestion) {
    QWidget mainWindow;
    mainWindow.show();
    toolkit::EngineWindows windows(&mainWindow, 0);
    EXPECT_FALSE(windows.Progress("/z/skipped.zip", "first.txt", 100, 100));
    ASSERT_TRUE(windows.Window() && windows.Window()->isVisible());
    // b.zip's first report comes within the window's repaint interval: not shown yet.
    EXPECT_FALSE(windows.Progress("/z/asking.zip", "secret.txt", 0, 400));
    QString archive, member;
    int bar = -1;
    ModalAnswerer answerer("PasswordQuestion", [&](QWidget* question) {
        archive = windows.Window()->ArchiveLabel()->text();
        member = windows.Window()->MemberLabel()->text();
        bar = windows.Window()->Bar()->value();
        QTest::mouseClick(question->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
    });
    char buffer[64];
    EXPECT_EQ(windows.AskPassword("/z/asking.zip", "secret.txt", false, buffer, sizeof buffer), PasswordAnswer::Cancel);
    EXPECT_TRUE(archive.contains("asking.zip")) << archive.toStdString();
    EXPECT_TRUE(member.contains("secret.txt")) << member.toStdString();
    EXPECT_EQ(bar, 0);
    windows.CommandEnded();
}

// The progress window of each long action of a session takes Cancel while the main
// window is disabled: from its button, Esc and its close box, on one action after
// another. Cancel ends the whole command and leaves nothing half-written.
TEST_F(EngineWindowsTest, EveryLongActionOfASessionIsCancelledByButtonEscOrCloseBox) {
    ASSERT_TRUE(QFile::copy(shared->filePath("big.zip"), Path("big.zip")));
    PythonZip(Path("small.zip"), {{"small.txt", "small"}});
    files.names = {"big.zip", "small.zip"};
    const std::function<void(toolkit::ProgressWindow*)> cancels[] = {
        [](toolkit::ProgressWindow* w) { QTest::mouseClick(w->CancelButton(), Qt::LeftButton); },
        [](toolkit::ProgressWindow* w) { QTest::keyClick(w, Qt::Key_Escape); },
        [](toolkit::ProgressWindow* w) { w->close(); },
    };
    QPoint firstPlace;
    int round = 0;
    for (const auto& cancel : cancels) {
        SCOPED_TRACE(round);
        window.reports.clear();
        QString shownArchive, shownMember;
        bool usable = false;
        QPoint place;
        int barAtShow = -1, barLater = -1;
        QTimer poll;
        ModalAnswerer canceller("EngineProgress", [&](QWidget* widget) {
            auto* progress = qobject_cast<toolkit::ProgressWindow*>(widget);
            ASSERT_TRUE(progress);
            shownArchive = progress->ArchiveLabel()->text();
            shownMember = progress->MemberLabel()->text();
            // Not modal: the disabled main window takes no input, but its close box
            // still reaches it (and cancels).
            usable = !mainWindow.isEnabled() && progress->isEnabled() && progress->CancelButton()->isEnabled() &&
                     progress->parentWidget() == nullptr && !progress->isModal();
            place = progress->frameGeometry().topLeft();
            if (round > 0) return cancel(progress);
            // The first time, let the bar move before cancelling: look every 20 ms.
            barAtShow = progress->Bar()->value();
            QObject::connect(&poll, &QTimer::timeout, progress, [&, progress] {
                if (progress->Bar()->value() <= barAtShow) return;
                poll.stop();
                barLater = progress->Bar()->value();
                cancel(progress);
            });
            poll.start(20);
        });
        actions.Unzip();
        poll.stop();

        EXPECT_TRUE(shownArchive.endsWith("big.zip")) << shownArchive.toStdString();
        EXPECT_TRUE(shownMember.startsWith("big")) << "member shown: \"" << shownMember.toStdString() << "\"";
        EXPECT_TRUE(usable);
        if (round == 0) {
            firstPlace = place;
            EXPECT_GT(barLater, barAtShow);  // the bar follows the bytes written
        }
        EXPECT_EQ(place, firstPlace);  // each command's window opens where the last one was
        EXPECT_EQ(windows.Window(), nullptr);
        EXPECT_TRUE(mainWindow.isEnabled());
        // Cancelled: nothing of the big archive half-written, no temporary file, and
        // the rest of the command (small.zip) not run; a cancel is not reported.
        EXPECT_EQ(FilesBelow(Path("out")).filter(QRegularExpression("^(?!big)")), QStringList());
        for (const QString& name : FilesBelow(Path("out")))
            EXPECT_EQ(QFileInfo(Path("out/" + name)).size(), 16 << 20) << name.toStdString();
        ASSERT_EQ(window.reports.size(), 1u);
        EXPECT_TRUE(window.reports[0].cancelled);
        EXPECT_FALSE(window.reports[0].Failed());
        ++round;
    }
}

// Reports come far faster than a screen shows them: the window takes the latest one
// each time events are processed, keeps the last member named, elides a long name in
// the middle, and keeps its size whatever the names.
// A cancel asked for by the program (the main window's close while the command runs)
// stops it as Cancel does, also before the progress window has shown, and leaves
// nothing half-written; the next command runs as usual.
TEST_F(EngineWindowsTest, CancelBeforeTheProgressWindowShowsStopsTheCommand) {
    ASSERT_TRUE(QFile::copy(shared->filePath("big.zip"), Path("big.zip")));
    PythonZip(Path("small.zip"), {{"small.txt", "small"}});
    files.names = {"big.zip", "small.zip"};
    bool windowShown = false;
    QTimer cancel;
    cancel.setSingleShot(true);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        windowShown = windows.Window() != nullptr;
        windows.CancelCommand();
    });
    cancel.start(100);  // timers run while the engine works, well before half a second
    actions.Unzip();
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(windows.Window(), nullptr);
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_TRUE(window.reports[0].cancelled);
    for (const QString& name : FilesBelow(Path("out"))) {
        EXPECT_TRUE(name.startsWith("big")) << name.toStdString();
        EXPECT_EQ(QFileInfo(Path("out/" + name)).size(), 16 << 20) << name.toStdString();
    }

    window.reports.clear();
    files.names = {"small.zip"};
    actions.Unzip();
    EXPECT_TRUE(window.reports.empty());
    EXPECT_EQ(ReadFile(Path("out/small.txt")), "small");
}

TEST_F(EngineWindowsTest, ProgressWindowShowsTheLatestReportAtEachRepaint) {
    toolkit::EngineWindows immediate(&mainWindow, 0);
    const std::string archive = Path("a.zip").toStdString();
    EXPECT_FALSE(immediate.Progress(archive, "first.txt", 1, 10));
    toolkit::ProgressWindow* progress = immediate.Window();
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->ArchiveLabel()->text(), Path("a.zip"));
    EXPECT_EQ(progress->MemberLabel()->text(), "first.txt");
    EXPECT_EQ(progress->Bar()->value(), 100);
    const QSize size = progress->size();

    const std::string longName = "dir/" + std::string(400, 'x') + "/end.txt";
    for (int done = 2; done <= 5; ++done) EXPECT_FALSE(immediate.Progress(archive, longName, done, 10));
    QTest::qWait(50);
    EXPECT_FALSE(immediate.Progress(archive, "", 6, 10));  // between members: no name
    EXPECT_EQ(progress->Bar()->value(), 600);
    const QString shown = progress->MemberLabel()->text();
    EXPECT_TRUE(shown.startsWith("dir/x") && shown.endsWith("x/end.txt") && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    EXPECT_LE(progress->MemberLabel()->fontMetrics().horizontalAdvance(shown), progress->MemberLabel()->width());
    QCoreApplication::processEvents();
    EXPECT_EQ(progress->size(), size);

    immediate.CommandEnded();
    EXPECT_EQ(immediate.Window(), nullptr);
}

TEST_F(EngineWindowsTest, ShortExtractionShowsNoProgressWindow) {
    PythonZip(Path("small.zip"), {{"small.txt", "small"}});
    files.names = {"small.zip"};
    bool shown = false;
    ModalAnswerer watcher("EngineProgress", [&](QWidget*) { shown = true; });
    actions.Unzip();
    EXPECT_EQ(ReadFile(Path("out/small.txt")), "small");
    EXPECT_FALSE(shown);
}

TEST_F(EngineWindowsTest, ReportWindowTextCanBeSelectedAndCopied) {
    toolkit::ReportWindow report(&mainWindow, {"notes.zip: not a zip archive", "b.zip: disk full"},
                                 "Unzip: 2 of 3 archives had problems");
    report.show();
    EXPECT_EQ(report.parentWidget(), nullptr);
    QPlainTextEdit* text = report.Text();
    EXPECT_EQ(text->toPlainText(), "notes.zip: not a zip archive\nb.zip: disk full");
    EXPECT_TRUE(text->isReadOnly());
    text->setFocus();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "notes.zip: not a zip archive\nb.zip: disk full");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
