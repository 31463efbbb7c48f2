// The engine's own windows on the real unzip component: the overwrite question's
// four answers, and the progress window of a long extraction with its Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <functional>

#include "archive_actions.h"
#include "engine_windows.h"
#include "overwrite_question.h"
#include "test_archives.h"

namespace {

using namespace testarchives;

// Polls for a modal widget named `name` while the engine blocks, and hands it to
// `act` each time one shows up.
class ModalAnswerer {
public:
    ModalAnswerer(const QString& name, std::function<void(QWidget*)> act) : m_name(name), m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Boxes may reuse one address: a property marks the one already handled.
            if (modal && modal->objectName() == m_name && modal->isVisible() &&
                !modal->property("answered").toBool()) {
                modal->setProperty("answered", true);
                m_act(modal);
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
    QTemporaryDir dir;
    QWidget mainWindow;
    toolkit::EngineWindows windows{&mainWindow};
    TUnzipFile unzipFile;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        mainWindow.show();
        unzipFile.SetEngineUi(&windows);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    void Extract(const QString& archive, const QString& target, std::uint32_t options) {
        unzipFile.Options = options;
        unzipFile.lpszZipFile.SetText(archive.toStdString());
        unzipFile.lpszDestination.SetText(target.toStdString());
        unzipFile.lpszFileSpec.SetText("*.*");
        unzipFile.Execute(engine_action::UnzipExtract);
    }
};

TEST_F(EngineWindowsTest, OverwriteQuestionAnswersAndToAllHoldsForTheRestOfTheArchive) {
    PythonZip(Path("a.zip"), {{"f1", "new"}, {"f2", "new"}, {"f3", "new"}});
    const struct {
        std::deque<QMessageBox::StandardButton> answers;
        int asked;
        QByteArray f1, f2, f3;
    } cases[] = {
        {{QMessageBox::Yes, QMessageBox::No, QMessageBox::Yes}, 3, "new", "old", "new"},
        {{QMessageBox::YesToAll}, 1, "new", "new", "new"},
        {{QMessageBox::No, QMessageBox::NoToAll}, 2, "old", "old", "old"},
        {{QMessageBox::Yes, QMessageBox::YesToAll}, 2, "new", "new", "new"},
    };
    int round = 0;
    for (const auto& c : cases) {
        const QString out = Path(QString("out%1").arg(round++));
        for (const char* name : {"f1", "f2", "f3"}) WriteFile(out + "/" + name, "old");
        auto answers = c.answers;
        QStringList questions;
        ModalAnswerer answerer("OverwriteQuestion", [&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            ASSERT_TRUE(box);
            questions << box->text();
            ASSERT_FALSE(answers.empty());
            box->button(answers.front())->click();
            answers.pop_front();
        });
        Extract(Path("a.zip"), out, TUnzipFile::RecurseFlag);
        EXPECT_EQ(questions.size(), c.asked);
        EXPECT_EQ(questions.value(0), "Replace existing file " + out + "/f1?");
        EXPECT_EQ(ReadFile(out + "/f1"), c.f1);
        EXPECT_EQ(ReadFile(out + "/f2"), c.f2);
        EXPECT_EQ(ReadFile(out + "/f3"), c.f3);
    }
}

// A window for the actions that records nothing: the progress test looks at files.
struct QuietWindow : archive::ActionWindow {
    QString target;
    QString TargetText() const override { return target; }
    void SetCaption(const QString&) override {}
    void SetHourglass(bool) override {}
    void SetWindowEnabled(bool) override {}
    void ShowError(const QString&) override {}
    void ShowInformation(const QString&) override {}
    bool PlaySoundChecked() const override { return false; }
    void PlaySoundCue() override {}
    QString ReadOverwriteValue() override { return "true"; }
    bool PreviewChecked() const override { return false; }
    bool TotalChecked() const override { return false; }
    void SetTotalText(const QString&) override {}
    archive::MemberSink& Members() override { throw std::logic_error("no listing here"); }
    QStringList failed;
    void EngineActionFailed(const std::string& archivePath, int) override {
        failed << QString::fromStdString(archivePath);
    }
};

struct TwoArchives : archive::FileSelection {
    QString folder;
    int ItemCount() const override { return 2; }
    QString ItemText(int i) const override { return i == 0 ? "big.zip" : "small.zip"; }
    bool IsSelected(int) const override { return true; }
    int SelectedCount() const override { return 2; }
    QString FolderOf(int) const override { return folder; }
};

TEST_F(EngineWindowsTest, LongExtractionShowsProgressAndCancelLeavesNoPartialFile) {
    // 1 GiB of zeros in two members: seconds to write out, a few MiB to store.
    testarchives::Run("python3", {"-c",
                    "import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1)\n"
                    "chunk = bytes(1 << 20)\n"
                    "for m in range(2):\n"
                    "    with z.open('big%d.bin' % m, 'w', force_zip64=True) as f:\n"
                    "        for i in range(512): f.write(chunk)\n"
                    "z.close()\n",
                    Path("big.zip")});
    PythonZip(Path("small.zip"), {{"small.txt", "small"}});

    TZipFile zipFile;
    TwoArchives files;
    files.folder = dir.path();
    QuietWindow window;
    window.target = Path("out");
    archive::ArchiveActions actions(unzipFile, zipFile, files, window);

    QString shownArchive, shownMember;
    bool wasAboveMain = false;
    ModalAnswerer canceller("EngineProgress", [&](QWidget* widget) {
        auto* progress = qobject_cast<toolkit::ProgressWindow*>(widget);
        ASSERT_TRUE(progress);
        shownArchive = progress->ArchiveLabel()->text();
        shownMember = progress->MemberLabel()->text();
        wasAboveMain = progress->parentWidget() == &mainWindow && progress->isModal();
        progress->CancelButton()->click();
    });
    actions.Unzip();

    EXPECT_TRUE(shownArchive.endsWith("big.zip")) << shownArchive.toStdString();
    EXPECT_TRUE(shownMember.startsWith("big")) << "member shown: \"" << shownMember.toStdString() << "\"";
    EXPECT_TRUE(wasAboveMain);
    EXPECT_EQ(window.failed, QStringList({Path("big.zip")}));  // cancelled; small.zip still ran
    ASSERT_NE(windows.Window(), nullptr);
    EXPECT_FALSE(windows.Window()->isVisible());
    // Only the small archive's file: nothing half-written of the big one, no temporary file.
    QStringList left;
    for (QDirIterator it(Path("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        left << it.next().mid(Path("out").size() + 1);
    EXPECT_EQ(left, QStringList({"small.txt"}));
    EXPECT_EQ(ReadFile(Path("out/small.txt")), "small");
}

TEST_F(EngineWindowsTest, ShortExtractionShowsNoProgressWindow) {
    PythonZip(Path("small.zip"), {{"small.txt", "small"}});
    Extract(Path("small.zip"), Path("out"), TUnzipFile::OverWriteFlag | TUnzipFile::RecurseFlag);
    EXPECT_EQ(unzipFile.ErrorCode, 0);
    EXPECT_EQ(windows.Window(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
