// The main window reached from the desktop, in the real window: paths opened as the
// command line and a drop hand them in (sorted into one folder, selected as a click
// would, the rest named in one warning), the keys of the target box and of the panel
// areas, and the click areas as assistive technologies see them. Settings live in a
// temporary configuration folder; message boxes are answered through the seam.
#include <stdio.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <memory>

#include "../../archive/test_archives.h"
#include "browser_fixture.h"
#include "click_area.h"
#include "file_name.h"
#include "folder_dialog.h"
#include "main_window.h"
#include "message_dialogs.h"
#include "open_paths.h"
#include "reg_ini_file.h"
#include "settings_store.h"
#include "t_directory_list_box.h"
#include "t_drive_combo_box.h"
#include "t_file_list_box.h"
#include "t_filter_combo_box.h"

using namespace browser_fixture;

namespace {

QStringList SelectedNames(const TFileListBox& list) {
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Selected(i)) names << list.Name(i);
    return names;
}

// Runs `answer` on the first modal window that shows while it lives (the caller's
// exec() runs meanwhile).
class ModalWatch {
  public:
    explicit ModalWatch(std::function<void(QWidget*)> answer) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            m_timer.stop();
            answer(modal);
        });
        m_timer.start(20);
    }

  private:
    QTimer m_timer;
};

// A drag of `uriList` (text/uri-list) over the window, and its drop when `drop`:
// whether the window took the drag.
bool DragOver(QWidget* window, const QByteArray& uriList, bool drop) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    const bool taken = enter.isAccepted() && move.isAccepted();
    if (drop) {
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &dropped);
        QApplication::processEvents();  // the drop is opened once the drag is over
    }
    return taken;
}

}  // namespace

class DesktopReachTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    QString m_startFolder;
    QStringList m_reports;
    std::unique_ptr<Tree> m_tree;
    std::unique_ptr<TForm1> m_form;

    void StartWindow() {
        QDir::setCurrent(m_tree->Root());
        TRegIniFile(settings::kKey).WriteString(settings::kOptions, settings::kPlaySound, "false");
        m_form = std::make_unique<TForm1>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // Real archives in a folder of their own: one.zip (two members), two.zip (one).
    QString ArchiveFolder() {
        const QString folder = m_tree->Path("archives");
        QDir().mkpath(folder);
        testarchives::PythonZip(folder + "/one.zip", {{"a.txt", "aaaa"}, {"b.txt", "bb"}});
        testarchives::PythonZip(folder + "/two.zip", {{"c.txt", "c"}});
        return folder;
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        QCoreApplication::setApplicationName("Bindlestow");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_startFolder = QDir::currentPath();
        toolkit::SetMessageAnswerer([this](const toolkit::Message& message) {
            m_reports << message.caption + ": " + message.text;
        });
    }
    void init() {
        QFile::remove(TRegIniFile(settings::kKey).FileName());
        m_reports.clear();
        m_tree = std::make_unique<Tree>();
        StartWindow();
    }
    void cleanup() {
        m_form.reset();
        QDir::setCurrent(m_startFolder);
        m_tree.reset();
    }

    // How paths given together are sorted: the first usable one decides the folder.
    void planSortsPaths_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("leftOut");  // "path: reason", below the tree's root
        QTest::newRow("one file") << QStringList{"b.zip"} << "." << QStringList{"b.zip"} << QStringList{};
        QTest::newRow("files of one folder, each once")
            << QStringList{"b.zip", "A.ZIP", "./b.zip"} << "." << QStringList{"b.zip", "A.ZIP"} << QStringList{};
        QTest::newRow("a folder") << QStringList{"Sub1"} << "Sub1" << QStringList{} << QStringList{};
        QTest::newRow("a folder and a file of it")
            << QStringList{"Sub1", "Sub1/inner.zip"} << "Sub1" << QStringList{"inner.zip"} << QStringList{};
        QTest::newRow("dots resolved") << QStringList{"Sub1/../c.Zip"} << "." << QStringList{"c.Zip"}
                                       << QStringList{};
        QTest::newRow("several folders")
            << QStringList{"b.zip", "Sub1/inner.zip", "sub2", "."} << "." << QStringList{"b.zip"}
            << QStringList{"Sub1/inner.zip: not in ROOT", "sub2: a folder other than ROOT"};
        QTest::newRow("a missing first path")
            << QStringList{"gone.zip", "Sub1/inner.zip"} << "Sub1" << QStringList{"inner.zip"}
            << QStringList{"gone.zip: does not exist"};
        QTest::newRow("nothing usable") << QStringList{"dangling.zip", "gone/x.zip"} << "" << QStringList{}
                                        << QStringList{"dangling.zip: does not exist", "gone/x.zip: does not exist"};
    }
    void planSortsPaths() {
        QFETCH(QStringList, paths);
        QFETCH(QString, folder);
        QFETCH(QStringList, names);
        QFETCH(QStringList, leftOut);
        const QString root = m_tree->Root();
        const browser::OpenPlan plan = browser::PlanOpening(paths, root);
        QCOMPARE(plan.folder, folder.isEmpty() ? QString() : QDir::cleanPath(root + "/" + folder));
        QCOMPARE(plan.names, names);
        QStringList got;
        for (const browser::LeftOut& item : plan.leftOut)
            got << QDir(root).relativeFilePath(item.path) + ": " + QString(item.reason).replace(root, "ROOT");
        QCOMPARE(got, leftOut);
        // Absolute paths give the same, whatever the base.
        QStringList absolute;
        for (const QString& path : paths) absolute << root + "/" + path;
        QCOMPARE(browser::PlanOpening(absolute, "/nowhere").names, names);
    }

    // Opened as a click would: the folder, the selection, the label, the total and the
    // member list; nothing left out, no box.
    void openingSelectsAsAClickWould() {
        const QString folder = ArchiveFolder();
        m_form->OpenPaths({folder + "/two.zip", "archives/one.zip"}, m_tree->Root());
        QCOMPARE(m_form->Directory(), folder);
        QCOMPARE(SelectedNames(*m_form->FileListBox1), (QStringList{"one.zip", "two.zip"}));
        QCOMPARE(m_form->CurrentFolder, folder);
        QCOMPARE(m_form->Label2->text(), QString("2 Items Selected"));
        QVERIFY(!m_form->Label3->text().isEmpty());
        QCOMPARE(m_form->ZipListModel->rowCount(), 3);
        QCOMPARE(m_reports, QStringList{});

        // Opened again from elsewhere: exactly the files given end up selected.
        m_form->OpenPaths({folder + "/one.zip"}, QString());
        QCOMPARE(SelectedNames(*m_form->FileListBox1), QStringList{"one.zip"});
        QCOMPARE(m_form->Label2->text(), QString("1 Item Selected"));
        QCOMPARE(m_form->ZipListModel->rowCount(), 2);
    }

    // What cannot be opened is named in one warning; the rest is opened all the same.
    void leftOutPathsAreNamedInOneWarning() {
        const QString folder = ArchiveFolder();
        m_form->OpenPaths({folder + "/one.zip", m_tree->Path("gone.zip"), m_tree->Path("b.zip"),
                           m_tree->Path("pipe.zip")},
                          QString());
        QCOMPARE(SelectedNames(*m_form->FileListBox1), QStringList{"one.zip"});
        QCOMPARE(m_reports, QStringList{"Warning: These were not opened (one folder is shown at a time):\n" +
                                        m_tree->Path("gone.zip") + ": does not exist\n" + m_tree->Path("b.zip") +
                                        ": not in " + folder + "\n" + m_tree->Path("pipe.zip") + ": not in " +
                                        folder});

        // A name the file list does not show (a pipe): left out, and no click runs.
        m_reports.clear();
        m_form->OpenPaths({m_tree->Path("pipe.zip")}, QString());
        QCOMPARE(m_form->Directory(), m_tree->Root());
        QCOMPARE(SelectedNames(*m_form->FileListBox1), QStringList{});
        QCOMPARE(m_form->Label2->text(), QString());
        QCOMPARE(m_reports, QStringList{"Warning: This was not opened (one folder is shown at a time):\n" +
                                        m_tree->Path("pipe.zip") + ": not a file the file list shows"});
    }

    // A file that the filter box hides switches it to the entry that shows it; a folder
    // opens without selecting anything.
    void filterFollowsAFileItHides() {
        m_form->OpenPaths({m_tree->Path("notes.txt"), m_tree->Path("b.zip")}, QString());
        QCOMPARE(m_form->FilterComboBox1->currentText(), QString("All files (*.*)"));
        QCOMPARE(SelectedNames(*m_form->FileListBox1), (QStringList{"b.zip", "notes.txt"}));
        QCOMPARE(m_form->Label2->text(), QString("2 Items Selected"));

        m_form->OpenPaths({m_tree->Path("Sub1")}, QString());
        QCOMPARE(m_form->Directory(), m_tree->Path("Sub1"));
        QCOMPARE(SelectedNames(*m_form->FileListBox1), QStringList{});
        QCOMPARE(m_form->Label2->text(), QString());
        QCOMPARE(m_reports, QStringList{});
    }

    // Names are taken byte for byte: one that is not UTF-8, from the command line's bytes
    // and from a dropped file's URI, and listed.
    void namesThatAreNotUtf8() {
        const QString folder = ArchiveFolder();
        const QByteArray odd = QFile::encodeName(folder) + "/caf\xe9 ^.zip";
        QCOMPARE(::rename(QFile::encodeName(folder + "/two.zip").constData(), odd.constData()), 0);
        const QString name = rtl::DecodeFileName(QByteArray("caf\xe9 ^.zip"));

        m_form->OpenPaths({rtl::DecodeFileName(odd)}, QString());
        QCOMPARE(SelectedNames(*m_form->FileListBox1), QStringList{name});
        QCOMPARE(m_form->ZipListModel->rowCount(), 1);

        m_form->OpenPaths({folder + "/one.zip"}, QString());
        QVERIFY(DragOver(m_form.get(), "file://" + QFile::encodeName(folder).toPercentEncoding("/") + "/caf%E9%20%5E.zip\r\n", true));
        QCOMPARE(SelectedNames(*m_form->FileListBox1), QStringList{name});
        QCOMPARE(m_form->ZipListModel->rowCount(), 1);
        QCOMPARE(m_reports, QStringList{});
        ::unlink(odd.constData());  // a name the temporary folder's removal cannot take
    }

    // The lines of a file manager's text/uri-list that name local files.
    void uriListsGiveLocalPaths_data() {
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("two files, CR LF") << QByteArray("file:///a/b.zip\r\nfile:///c%20d/e.zip\r\n")
                                          << QStringList{"/a/b.zip", "/c d/e.zip"};
        QTest::newRow("comments and blank lines") << QByteArray("# from a file manager\r\n\r\nfile:///x\r\n")
                                                  << QStringList{"/x"};
        QTest::newRow("localhost and the short form")
            << QByteArray("file://localhost/l.zip\nfile:/s.zip\n") << QStringList{"/l.zip", "/s.zip"};
        QTest::newRow("other hosts and schemes skipped")
            << QByteArray("file://elsewhere.example/r.zip\r\nhttps://example.org/w.zip\r\nsmb://h/s.zip\r\n")
            << QStringList{};
        QTest::newRow("a NUL byte skipped") << QByteArray("file:///a%00b\r\n") << QStringList{};
        QTest::newRow("any byte by its escape")
            << QByteArray("file:///caf%C3%A9/%FF.zip") << QStringList{QString::fromUtf8("/café/") + QChar(0xDCFF) + ".zip"};
    }
    void uriListsGiveLocalPaths() {
        QFETCH(QByteArray, uriList);
        QFETCH(QStringList, paths);
        QCOMPARE(browser::LocalPathsOfUriList(uriList), paths);
    }

    // A drop does what opening does, a folder included; refused while an action runs
    // (the window is disabled then) and when it carries no local file. No control of the
    // window takes a drop of its own, so a drop anywhere reaches the window.
    void dropOpensAndIsRefusedWhileBusy() {
        const QString folder = ArchiveFolder();
        const QByteArray one = "file://" + QFile::encodeName(folder).toPercentEncoding("/") + "/one.zip\r\n";
        for (QWidget* child : m_form->findChildren<QWidget*>()) QVERIFY2(!child->acceptDrops(), qPrintable(child->objectName()));

        m_form->setEnabled(false);  // as the busy state of an unzip or zip leaves it
        QVERIFY(!DragOver(m_form.get(), one, true));
        QCOMPARE(m_form->Directory(), m_tree->Root());
        m_form->setEnabled(true);

        QVERIFY(!DragOver(m_form.get(), "https://example.org/one.zip\r\n", true));
        QVERIFY(DragOver(m_form.get(), one, true));
        QCOMPARE(m_form->Directory(), folder);
        QCOMPARE(SelectedNames(*m_form->FileListBox1), QStringList{"one.zip"});
        QCOMPARE(m_form->Label2->text(), QString("1 Item Selected"));
        QCOMPARE(m_form->ZipListModel->rowCount(), 2);

        QVERIFY(DragOver(m_form.get(), "file://" + QFile::encodeName(m_tree->Path("Sub1")).toPercentEncoding("/"), true));
        QCOMPARE(m_form->Directory(), m_tree->Path("Sub1"));
        QCOMPARE(m_form->ZipListModel->rowCount(), 0);
        QCOMPARE(m_reports, QStringList{});
    }

    // Return, Enter, Space, F4 and Alt+Down on the target box open the folder dialog, as
    // the browse area does; other keys do not.
    void targetBoxKeysBrowse_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("browses");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
        QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
        QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
    }
    void targetBoxKeysBrowse() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, browses);
        const QString target = m_tree->Path("Sub1");
        bool shown = false;
        const ModalWatch watch([&](QWidget* modal) {
            auto* dialog = qobject_cast<TFolderDialog*>(modal);
            QVERIFY(dialog);
            shown = true;
            dialog->FolderName->setText(target);
            QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
        });
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        m_form->Edit1->setFocus();
        QTest::keyClick(m_form->Edit1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (!browses) QTest::qWait(100);  // the dialog's watch had its chance
        QCOMPARE(shown, browses);
        QCOMPARE(m_form->Edit1->text() == target, browses);
        QTRY_VERIFY(m_form->Edit1->hasFocus());  // back where it was
    }

    // Ctrl+Minus and Ctrl+Plus (or Ctrl+=) step the member list as panel up and panel
    // down do, wherever the focus is; the lists keep their own Ctrl+Up and Ctrl+Down.
    void panelKeysStepTheMemberList() {
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        TFileListBox& files = *m_form->FileListBox1;
        files.setFocus();
        files.setCurrentRow(2);
        const QStringList selected = SelectedNames(files);
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            return m_form->ZipList->height();
        };
        QCOMPARE(press(Qt::Key_Minus), 125);
        QCOMPARE(press(Qt::Key_Minus), 100);
        QCOMPARE(press(Qt::Key_Plus), 125);
        QCOMPARE(press(Qt::Key_Equal), 150);
        QCOMPARE(press(Qt::Key_Equal), 150);  // the bottom end
        QCOMPARE(files.currentRow(), 2);
        QCOMPARE(SelectedNames(files), selected);
        QCOMPARE(press(Qt::Key_Up), 150);  // the file list's own key: the current name moves
        QCOMPARE(files.currentRow(), 1);
        m_form->Edit1->setFocus();
        QCOMPARE(press(Qt::Key_Minus), 125);
    }

    // The three click areas are push buttons to assistive technologies, named, pressed
    // by their press action; the lists and boxes are named for what they hold.
    void controlsAsAssistiveTechnologiesSeeThem() {
        struct Area {
            toolkit::ClickArea* area;
            QString name;
        };
        for (const Area& a : {Area{m_form->Image4, "Browse for the target folder"}, Area{m_form->Image1, "Panel up"},
                              Area{m_form->Image3, "Panel down"}}) {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(a.area);
            QVERIFY(button);
            QCOMPARE(button->role(), QAccessible::Button);
            QCOMPARE(button->text(QAccessible::Name), a.name);
            QVERIFY(button->actionInterface());
            QCOMPARE(button->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        }
        QAccessibleInterface* up = QAccessible::queryAccessibleInterface(m_form->Image1);
        up->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_form->ZipList->height(), 125);
        QAccessible::queryAccessibleInterface(m_form->Image3)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_form->ZipList->height(), 150);

        struct Named {
            QWidget* control;
            QString name;
            QString value;
        };
        for (const Named& n : {Named{m_form->DriveComboBox1, "Drive", m_form->DriveComboBox1->currentText()},
                               Named{m_form->FilterComboBox1, "File type", "Zip files (*.zip)"}}) {
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(n.control);
            QCOMPARE(box->role(), QAccessible::ComboBox);
            QCOMPARE(box->text(QAccessible::Name), n.name);
            QVERIFY(box->textInterface());
            QCOMPARE(box->textInterface()->text(0, -1), n.value);
            QCOMPARE(box->childCount(), 1);
        }
        for (const Named& n : {Named{m_form->DirectoryListBox1, "Folders", {}}, Named{m_form->FileListBox1, "Files", {}},
                               Named{m_form->ZipList, "Archive members", {}}, Named{m_form->Edit1, "Target folder", {}}})
            QCOMPARE(QAccessible::queryAccessibleInterface(n.control)->text(QAccessible::Name), n.name);
    }
};

QTEST_MAIN(DesktopReachTest)
#include "desktop_reach_test.moc"
