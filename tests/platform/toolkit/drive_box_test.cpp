// The drive box with real volumes: the test runs in a mount namespace of its own and
// mounts small tmpfs volumes there, so nothing outside the process sees them.
#include <sched.h>
#include <sys/mount.h>

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "browser_fixture.h"
#include "message_dialogs.h"
#include "t_directory_list_box.h"
#include "t_drive_combo_box.h"
#include "t_file_list_box.h"

using namespace browser_fixture;

namespace {

void Mount(const QString& folder, const char* options) {
    QDir().mkpath(folder);
    if (mount("bindlestow-test", folder.toUtf8().constData(), "tmpfs", 0, options) != 0)
        throw std::runtime_error("cannot mount a test volume: " +
                                 std::string(std::strerror(errno)));
}

// Chooses the entry of `mountPoint` in the dropped-down list with the mouse, as a user
// does (the keyboard would pass through every volume on the way).
void Choose(TDriveComboBox& box, const QString& mountPoint) {
    box.showPopup();
    QAbstractItemView* view = box.view();
    const int target = box.findData(mountPoint);
    QVERIFY(target >= 0);
    const QRect row = view->visualRect(view->model()->index(target, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
    QTRY_VERIFY(!view->isVisible());
}

}  // namespace

class DriveBoxTest : public QObject {
    Q_OBJECT

    QStringList m_reports;
    QStringList m_events;
    QString m_startFolder;
    std::unique_ptr<Tree> m_tree;
    QString m_volume;  // a readable volume with a.zip, deep/ and deep/inner/
    QString m_locked;  // a volume whose top the process may not enter
    std::unique_ptr<TDriveComboBox> m_drives;
    std::unique_ptr<TDirectoryListBox> m_folders;
    std::unique_ptr<TFileListBox> m_files;

  private slots:
    void initTestCase() {
        m_startFolder = QDir::currentPath();
        m_tree = std::make_unique<Tree>();
        m_volume = m_tree->Path("volume");
        m_locked = m_tree->Path("locked");
        Mount(m_volume, "size=1m,mode=0700");
        Mount(m_locked, "size=1m,mode=0000");
        WriteFile(m_volume + "/a.zip");
        QDir(m_volume).mkpath("deep/inner");
        MakeFilePermissionsApply();
        toolkit::SetMessageAnswerer(
            [this](const toolkit::Message& message) { m_reports << message.text; });
    }
    void cleanupTestCase() {
        m_drives.reset();
        m_folders.reset();
        m_files.reset();
        QDir::setCurrent(m_startFolder);
        umount2(m_volume.toUtf8().constData(), MNT_DETACH);
        umount2(m_locked.toUtf8().constData(), MNT_DETACH);
    }

    void init() {
        m_reports.clear();
        m_events.clear();
        QDir::setCurrent(m_tree->Root());
        m_files = std::make_unique<TFileListBox>();
        m_folders = std::make_unique<TDirectoryListBox>();
        m_drives = std::make_unique<TDriveComboBox>();
        m_folders->SetFileList(m_files.get());
        m_drives->SetDirList(m_folders.get());
        QObject::connect(m_drives.get(), &TDriveComboBox::Change, [this] {
            m_events << "drive " + m_drives->Drive() + " " + m_folders->Directory();
        });
        QObject::connect(m_folders.get(), &TDirectoryListBox::Change, [this] {
            m_events << "folder " + m_drives->Drive() + " " + m_files->Directory();
        });
        m_drives->show();
        m_drives->setFocus();
    }

    void listsRealVolumesOnly() {
        const QStringList drives = m_drives->Drives();
        QCOMPARE(drives.first(), QString("/"));
        QVERIFY(drives.contains(m_volume));
        QVERIFY(drives.contains(m_locked));
        for (const char* pseudo : {"/proc", "/sys", "/dev", "/dev/shm", "/dev/pts"})
            QVERIFY2(!drives.contains(pseudo), qPrintable(pseudo));
        QCOMPARE(m_drives->DriveOf(m_volume + "/deep/inner"), m_volume);
        QCOMPARE(m_drives->DriveOf(m_volume), m_volume);
        QVERIFY(m_drives->DriveOf(m_volume + "x") != m_volume);
        QCOMPARE(m_drives->Drive(), m_drives->DriveOf(m_tree->Root()));
        QCOMPARE(m_drives->currentText(), m_drives->Drive());
    }

    // Choosing a volume moves the folder list (whose change runs first) to its top, the
    // first time, and to the folder last visited there afterwards.
    void choosingMovesTheFolderList() {
        const QString home = m_drives->Drive();
        Choose(*m_drives, m_volume);
        QCOMPARE(m_events, (QStringList{"folder " + m_volume + " " + m_volume,
                                        "drive " + m_volume + " " + m_volume}));
        QCOMPARE(QDir::currentPath(), m_volume);
        QCOMPARE(m_files->Count(), 1);

        m_folders->SetDirectory(m_volume + "/deep/inner");
        Choose(*m_drives, home);
        QCOMPARE(m_folders->Directory(), m_tree->Root());
        m_events.clear();
        Choose(*m_drives, m_volume);
        QCOMPARE(m_folders->Directory(), m_volume + "/deep/inner");

        // The folder last visited has gone: the volume's top instead.
        Choose(*m_drives, home);
        QVERIFY(QDir(m_volume + "/deep").removeRecursively());
        Choose(*m_drives, m_volume);
        QCOMPARE(m_folders->Directory(), m_volume);
        QVERIFY(m_reports.isEmpty());
    }

    // Moving the folder list to another volume sets the drive box first, and the drive
    // box's change runs before the folder list's own.
    void folderListOnAnotherVolumeSetsTheBoxFirst() {
        const QString home = m_drives->Drive();
        m_folders->SetDirectory(m_volume);
        m_folders->SetDirectory(m_tree->Path("Sub1"));
        QCOMPARE(m_events, (QStringList{"drive " + m_volume + " " + m_tree->Root(),
                                        "folder " + m_volume + " " + m_volume,
                                        "drive " + home + " " + m_volume,
                                        "folder " + home + " " + m_tree->Path("Sub1")}));
    }

    // A volume that cannot be read: the error box, and everything stays as it was.
    void unreadableVolumeReportsAndKeepsThePlace() {
        const QString home = m_drives->Drive();
        Choose(*m_drives, m_locked);
        QCOMPARE(m_reports,
                 QStringList{"Cannot open folder \"" + m_locked + "\": Permission denied."});
        QCOMPARE(m_drives->Drive(), home);
        QCOMPARE(m_drives->currentText(), home);
        QCOMPARE(m_folders->Directory(), m_tree->Root());
        QCOMPARE(QDir::currentPath(), m_tree->Root());
        QVERIFY(m_events.isEmpty());
        QVERIFY_THROWS_EXCEPTION(FolderAccessError, m_drives->SetDrive(m_locked));
        QCOMPARE(m_drives->Drive(), home);
    }
};

int main(int argc, char** argv) {
    // A mount namespace of this process alone, before any thread starts.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // Without the right to mount (root, as the full suite runs) the test fails saying
        // why, or reports itself skipped to CTest when the run asks for that.
        const int error = errno;
        const char* const without = std::getenv("BINDLESTOW_TESTS_WITHOUT_ROOT");
        const bool skip = without != nullptr && std::strcmp(without, "skip") == 0;
        std::fprintf(stderr, "drive_box_test needs a mount namespace of its own, which needs root: %s%s\n",
                     std::strerror(error),
                     skip ? "" : "; set BINDLESTOW_TESTS_WITHOUT_ROOT=skip to report it as skipped");
        return skip ? 77 : 1;
    }
    QApplication app(argc, argv);
    DriveBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "drive_box_test.moc"
