// The browser in the real main window, driven through its controls: the linked lists,
// the filter box, the context commands, the panel areas and the browse area, with the
// settings in a temporary configuration folder and message boxes answered through the
// message seam.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <memory>

#include "browser_fixture.h"
#include "click_area.h"
#include "folder_dialog.h"
#include "main_window.h"
#include "message_dialogs.h"
#include "reg_ini_file.h"
#include "settings_store.h"
#include "t_directory_list_box.h"
#include "t_drive_combo_box.h"
#include "t_file_list_box.h"
#include "t_filter_combo_box.h"

using namespace browser_fixture;

namespace {

QStringList Names(const TFileListBox& list) {
    QStringList names;
    for (int i = 0; i < list.Count(); ++i) names << list.Name(i);
    return names;
}

int RowOf(const QListWidget& list, const QString& text) {
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->text() == text) return i;
    return -1;
}

void ClickRow(QListWidget& list, int row, Qt::KeyboardModifiers modifiers = {}) {
    QVERIFY(row >= 0 && row < list.count());
    list.scrollToItem(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                      list.visualItemRect(list.item(row)).center());
}

// The next control that Tab reaches after `control`.
QWidget* NextTabStop(QWidget* control) {
    QWidget* next = control->nextInFocusChain();
    while (next != control &&
           (control->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    return next;
}

void ClickArea(QWidget* area) { QTest::mouseClick(area, Qt::LeftButton); }

// The events of a real double click: press, release, double click, release.
void DoubleClickArea(QWidget* area) {
    QTest::mouseClick(area, Qt::LeftButton);
    QTest::mouseDClick(area, Qt::LeftButton);
    QTest::mouseRelease(area, Qt::LeftButton);
}

// Runs `answer` on the next modal window once it shows, while the caller's exec() runs.
void WhenModalShows(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

// Chooses a filter entry as the user does, with the keyboard on the closed box.
void ChooseFilter(TFilterComboBox* box, int index) {
    box->setFocus();
    while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
}

}  // namespace

class BrowserWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    QString m_startFolder;
    QStringList m_reports;
    std::unique_ptr<Tree> m_tree;
    std::unique_ptr<TForm1> m_form;

    void Store(const QString& section, const QString& name, const QString& value) {
        TRegIniFile(settings::kKey).WriteString(section, name, value);
    }

    // A new window on the tree's root, as the program starts it there, shown.
    void StartWindow() {
        QDir::setCurrent(m_tree->Root());
        Store(settings::kOptions, settings::kPlaySound, "false");
        m_form = std::make_unique<TForm1>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    // Rows and labels as a listing and a total leave them.
    void FillMemberListAndLabels() {
        m_form->ZipListModel->AppendRows({MemberListModel::Row{"1", "01-02-24", "10:00", "1", "2",
                                                               "50%", "Deflate", "A", "m.txt"}});
        m_form->Label2->setText("2 Items Selected");
        m_form->Label3->setText("Total: 2 bytes");
    }
    void VerifyEmptied() {
        QCOMPARE(m_form->ZipListModel->rowCount(), 0);
        QCOMPARE(m_form->Label2->text(), QString());
        QCOMPARE(m_form->Label3->text(), QString());
    }
    void VerifyKept() {
        QCOMPARE(m_form->ZipListModel->rowCount(), 1);
        QCOMPARE(m_form->Label2->text(), QString("2 Items Selected"));
        QCOMPARE(m_form->Label3->text(), QString("Total: 2 bytes"));
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        QCoreApplication::setApplicationName("Bindlestow");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_startFolder = QDir::currentPath();
        MakeFilePermissionsApply();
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

    // The four controls at their places, linked, in the tab order of the layout.
    void controlsAndLinks() {
        QCOMPARE(m_form->DirectoryListBox1->geometry(), QRect(31, 185, 262, 136));
        QCOMPARE(m_form->FileListBox1->geometry(), QRect(317, 183, 260, 97));
        QCOMPARE(m_form->DriveComboBox1->geometry(), QRect(316, 281, 261, 19));
        QCOMPARE(m_form->FilterComboBox1->geometry(), QRect(316, 300, 261, 21));
        QCOMPARE(m_form->FileListBox1->toolTip(), QString("Right-click for action commands"));
        QCOMPARE(m_form->DirectoryListBox1->toolTip(), QString());
        QCOMPARE(NextTabStop(m_form->FileListBox1), m_form->DriveComboBox1);
        QCOMPARE(NextTabStop(m_form->DriveComboBox1), m_form->FilterComboBox1);
        QCOMPARE(NextTabStop(m_form->FilterComboBox1), m_form->DirectoryListBox1);
        QCOMPARE(NextTabStop(m_form->DirectoryListBox1), m_form->ZipList);
        QCOMPARE(m_form->DirectoryListBox1->FileList(), m_form->FileListBox1);
        QCOMPARE(m_form->DriveComboBox1->DirList(), m_form->DirectoryListBox1);
        QCOMPARE(m_form->FilterComboBox1->FileList(), m_form->FileListBox1);
        QCOMPARE(m_form->FilterComboBox1->currentText(), QString("Zip files (*.zip)"));
        QCOMPARE(m_form->DirectoryListBox1->Directory(), m_tree->Root());
        QCOMPARE(m_form->Edit1->text(), m_tree->Root());
        QCOMPARE(Names(*m_form->FileListBox1), kZipNames);
    }

    // Each filter's names; a change of filter empties the member list and both labels and
    // leaves CurrentFolder as the last click set it.
    void filterChoosesNamesAndEmpties() {
        ClickRow(*m_form->FileListBox1, 0);
        QCOMPARE(m_form->CurrentFolder, m_tree->Root());
        FillMemberListAndLabels();
        ChooseFilter(m_form->FilterComboBox1, 1);
        QCOMPARE(Names(*m_form->FileListBox1), kAllNames);
        VerifyEmptied();
        FillMemberListAndLabels();
        ChooseFilter(m_form->FilterComboBox1, 0);
        QCOMPARE(Names(*m_form->FileListBox1), kZipNames);
        VerifyEmptied();
        QCOMPARE(m_form->CurrentFolder, m_tree->Root());
    }

    // The selection label by mouse (Ctrl, Shift) and keyboard; program selection is no
    // click.
    void selectionLabel() {
        TFileListBox& files = *m_form->FileListBox1;
        ClickRow(files, 1);
        QCOMPARE(m_form->Label2->text(), QString("1 Item Selected"));
        ClickRow(files, 3, Qt::ShiftModifier);
        QCOMPARE(m_form->Label2->text(), QString("3 Items Selected"));
        ClickRow(files, 0);
        ClickRow(files, 0, Qt::ControlModifier);
        QCOMPARE(m_form->Label2->text(), QString("0 Items Selected"));
        files.setFocus();
        QTest::keyClick(&files, Qt::Key_Down);
        QCOMPARE(m_form->Label2->text(), QString("1 Item Selected"));
        QTest::keyClick(&files, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&files, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(m_form->Label2->text(), QString("3 Items Selected"));

        files.SetSelected(4, true);
        QCOMPARE(m_form->Label2->text(), QString("3 Items Selected"));
        QCOMPARE(files.SelCount(), 4);
    }

    // Single clicks and arrow keys open folders, each opening empties the member list and
    // the labels; a click on the folder shown changes nothing; CurrentFolder stays.
    void folderListOpensOnClickAndKeys() {
        TDirectoryListBox& folders = *m_form->DirectoryListBox1;
        ClickRow(*m_form->FileListBox1, 0);
        FillMemberListAndLabels();
        ClickRow(folders, RowOf(folders, QFileInfo(m_tree->Root()).fileName()));
        VerifyKept();

        ClickRow(folders, RowOf(folders, "Sub1"));
        QCOMPARE(folders.Directory(), m_tree->Path("Sub1"));
        QCOMPARE(QDir::currentPath(), m_tree->Path("Sub1"));
        QCOMPARE(Names(*m_form->FileListBox1), QStringList{"inner.zip"});
        VerifyEmptied();
        QCOMPARE(m_form->CurrentFolder, m_tree->Root());

        folders.setFocus();
        for (const QString& expected : {m_tree->Root(), QFileInfo(m_tree->Root()).path()}) {
            FillMemberListAndLabels();
            QTest::keyClick(&folders, Qt::Key_Up);
            QCOMPARE(folders.Directory(), expected);
            VerifyEmptied();
        }
        QVERIFY(m_reports.isEmpty());
    }

    // Refresh shows a file made meanwhile, selects nothing, and empties as a change of
    // folder does.
    void refreshShowsNewFiles() {
        ClickRow(*m_form->FileListBox1, 1);
        ClickRow(*m_form->FileListBox1, 2, Qt::ControlModifier);
        FillMemberListAndLabels();
        WriteFile(m_tree->Path("made meanwhile.zip"));
        m_form->Refresh1->trigger();
        QVERIFY(Names(*m_form->FileListBox1).contains("made meanwhile.zip"));
        QCOMPARE(m_form->FileListBox1->SelCount(), 0);
        VerifyEmptied();
        QCOMPARE(m_form->CurrentFolder, m_tree->Root());
    }

    // Select All selects every name and runs the click's steps, also on an empty list.
    void selectAll() {
        m_form->SelectAll1->trigger();
        QCOMPARE(m_form->FileListBox1->SelCount(), kZipNames.size());
        QCOMPARE(m_form->Label2->text(), QString("5 Items Selected"));

        m_form->DirectoryListBox1->SetDirectory(m_tree->Path("sub2"));
        QCOMPARE(m_form->FileListBox1->Count(), 0);
        m_form->SelectAll1->trigger();
        QCOMPARE(m_form->Label2->text(), QString("0 Items Selected"));
        QCOMPARE(m_form->CurrentFolder, m_tree->Path("sub2"));
    }

    void clearAllContents() {
        FillMemberListAndLabels();
        m_form->Clear1->trigger();
        QCOMPARE(m_form->ZipListModel->rowCount(), 0);
        QCOMPARE(m_form->Label2->text(), QString("2 Items Selected"));
    }

    // Panel up and down: steps of 25 between 50 and 150, a double click as two steps,
    // heights off the steps moving from where they are; the top edge stays at 374.
    void panelHeights_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("moves");  // u/d: click on panel up/down; U/D: double click
        QTest::addColumn<QList<int>>("heights");
        QTest::newRow("up to the end") << 150 << "uuuuu" << QList<int>{125, 100, 75, 50, 50};
        QTest::newRow("down to the end") << 50 << "ddddd" << QList<int>{75, 100, 125, 150, 150};
        QTest::newRow("double click up") << 150 << "U" << QList<int>{100};
        QTest::newRow("double click down") << 75 << "DD" << QList<int>{125, 150};
        QTest::newRow("double click near the end") << 75 << "U" << QList<int>{50};
        QTest::newRow("off the steps, up") << 60 << "uu" << QList<int>{35, 35};
        QTest::newRow("off the steps, down") << 140 << "dd" << QList<int>{165, 165};
    }
    void panelHeights() {
        QFETCH(int, start);
        QFETCH(QString, moves);
        QFETCH(QList<int>, heights);
        m_form->ZipList->resize(m_form->ZipList->width(), start);
        QList<int> seen;
        for (const QChar move : moves) {
            if (move == 'u') ClickArea(m_form->Image1);
            if (move == 'd') ClickArea(m_form->Image3);
            if (move == 'U') DoubleClickArea(m_form->Image1);
            if (move == 'D') DoubleClickArea(m_form->Image3);
            seen << m_form->ZipList->height();
            QCOMPARE(m_form->ZipList->y(), 374);
        }
        QCOMPARE(seen, heights);
    }

    // The browse area: a typed nested folder is made on Yes, No keeps the dialog open,
    // Cancel leaves the target box alone; the dialog opens at the working folder.
    void browseForTarget() {
        m_form->DirectoryListBox1->SetDirectory(m_tree->Path("Sub1"));
        const QString target = m_tree->Path("Sub1/out/nested");
        int questions = 0;
        WhenModalShows([&](QWidget* modal) {
            auto* dialog = qobject_cast<TFolderDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->FolderName->text(), m_tree->Path("Sub1"));
            dialog->FolderName->setText("out/nested");
            WhenModalShows([&](QWidget* box) {
                ++questions;
                QTest::mouseClick(qobject_cast<QMessageBox*>(box)->button(QMessageBox::No),
                                  Qt::LeftButton);
                QTimer::singleShot(0, dialog, [&, dialog] {
                    QVERIFY(dialog->isVisible());
                    WhenModalShows([&](QWidget* again) {
                        ++questions;
                        QTest::mouseClick(
                            qobject_cast<QMessageBox*>(again)->button(QMessageBox::Yes),
                            Qt::LeftButton);
                    });
                    QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
                });
            });
            QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
        });
        ClickArea(m_form->Image4);
        QCOMPARE(questions, 2);
        QCOMPARE(m_form->Edit1->text(), target);
        QVERIFY(QFileInfo(target).isDir());

        WhenModalShows([](QWidget* modal) {
            auto* dialog = qobject_cast<TFolderDialog*>(modal);
            dialog->FolderName->setText("elsewhere");
            QTest::mouseClick(dialog->CancelButton, Qt::LeftButton);
        });
        ClickArea(m_form->Image4);
        QCOMPARE(m_form->Edit1->text(), target);

        WhenModalShows([](QWidget* modal) {
            auto* dialog = qobject_cast<TFolderDialog*>(modal);
            dialog->FolderName->clear();
            QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
        });
        ClickArea(m_form->Image4);
        QCOMPARE(m_reports, QStringList{"Bindlestow: The folder name is empty."});
        QCOMPARE(m_form->Edit1->text(), target);
    }

    // A folder removed while shown, and one without read permission: the error box, and
    // the window goes on working.
    void unreadableFoldersReportAndKeepWorking() {
        TDirectoryListBox& folders = *m_form->DirectoryListBox1;
        chmod(m_tree->Path("sub2").toUtf8().constData(), 0300);
        ClickRow(folders, RowOf(folders, "sub2"));
        QCOMPARE(m_reports, QStringList{"Bindlestow: Cannot open folder \"" + m_tree->Path("sub2") +
                                        "\": Permission denied."});
        QCOMPARE(folders.Directory(), m_tree->Root());
        QCOMPARE(Names(*m_form->FileListBox1), kZipNames);
        chmod(m_tree->Path("sub2").toUtf8().constData(), 0700);

        m_reports.clear();
        ClickRow(folders, RowOf(folders, "Sub1"));
        QVERIFY(QDir(m_tree->Path("Sub1")).removeRecursively());
        FillMemberListAndLabels();
        m_form->Refresh1->trigger();
        QCOMPARE(m_reports, QStringList{"Bindlestow: Cannot open folder \"" + m_tree->Path("Sub1") +
                                        "\": No such file or directory."});
        VerifyKept();  // the handler stopped at the failing step

        ClickRow(folders, RowOf(folders, QFileInfo(m_tree->Root()).fileName()));
        QCOMPARE(folders.Directory(), m_tree->Root());
        QVERIFY(!Names(*m_form->FileListBox1).isEmpty());
        ClickRow(*m_form->FileListBox1, 0);
        QCOMPARE(m_form->Label2->text(), QString("1 Item Selected"));
    }

    // Last Directory restores the folder list; the close stores its folder.
    void lastDirectoryRestoredAndStored() {
        Store(settings::kDirectory, settings::kLastDirectory, "  " + m_tree->Path("Sub1") + " ");
        m_form.reset();
        StartWindow();
        QCOMPARE(m_form->DirectoryListBox1->Directory(), m_tree->Path("Sub1"));
        QCOMPARE(Names(*m_form->FileListBox1), QStringList{"inner.zip"});
        QCOMPARE(m_form->Edit1->text(), m_tree->Path("Sub1"));
        m_form->DirectoryListBox1->SetDirectory(m_tree->Path("sub2"));
        QVERIFY(m_form->close());
        QCOMPARE(TRegIniFile(settings::kKey)
                     .ReadString(settings::kDirectory, settings::kLastDirectory, {}),
                 m_tree->Path("sub2"));
        QVERIFY(m_reports.isEmpty());
    }

    // A stored Last Directory that no longer exists: the error box at start, and the
    // window is usable on its start folder.
    void missingLastDirectoryAtStart() {
        Store(settings::kDirectory, settings::kLastDirectory, m_tree->Path("gone"));
        m_form.reset();
        StartWindow();
        QCOMPARE(m_reports, QStringList{"Bindlestow: Cannot open folder \"" + m_tree->Path("gone") +
                                        "\": No such file or directory."});
        QCOMPARE(m_form->DirectoryListBox1->Directory(), m_tree->Root());
        QCOMPARE(m_form->Edit1->text(), m_tree->Root());
        ClickRow(*m_form->DirectoryListBox1, RowOf(*m_form->DirectoryListBox1, "Sub1"));
        QCOMPARE(m_form->DirectoryListBox1->Directory(), m_tree->Path("Sub1"));
    }
};

QTEST_MAIN(BrowserWindowTest)
#include "browser_window_test.moc"
