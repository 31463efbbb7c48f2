// The browser controls on their own: the file list, the folder list, the filter box and
// the folder dialog, in real folder trees under a temporary folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <random>

#include "browser_fixture.h"
#include "browser_list.h"
#include "error_report.h"
#include "file_name.h"
#include "folder_dialog.h"
#include "message_dialogs.h"
#include "t_directory_list_box.h"
#include "t_drive_combo_box.h"
#include "t_file_list_box.h"
#include "t_filter_combo_box.h"

using namespace browser_fixture;

namespace {

// The names as the program uses them, in row order. The text shown can differ, since control
// characters and bytes outside UTF-8 show as escapes.
QStringList Names(const TFileListBox& list) {
    QStringList names;
    for (int i = 0; i < list.Count(); ++i) names << list.Name(i);
    return names;
}

// In row order, not in the order of selection, so an expected list follows the sorting of the
// names.
QStringList SelectedNames(const TFileListBox& list) {
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Selected(i)) names << list.Name(i);
    return names;
}

// The texts as shown, escapes included; EntryFolder gives the real path of a row.
QStringList Entries(const TDirectoryListBox& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
    return texts;
}

// Compares the shown text and gives the first match, or -1. The folder list has the path above the
// subfolders, so a parent folder of the same name would be found before a subfolder.
int RowOf(const QListWidget& list, const QString& text) {
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->text() == text) return i;
    return -1;
}

// In the coordinates of the viewport, not of the list, so mouse events made with it must go to the
// viewport. The row must exist.
QPoint RowCentre(QListWidget& list, int row) {
    return list.visualItemRect(list.item(row)).center();
}

void ClickRow(QListWidget& list, int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, RowCentre(list, row));
}

// The events a real double click delivers: press, release, double click, release.
void DoubleClickRow(QListWidget& list, int row) {
    // The place is taken once, before the first click. That click can open a folder and fill the
    // list anew, and the later events must then land on the same spot, as a real mouse would, and
    // not follow the old entry.
    const QPoint at = RowCentre(list, row);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

// Runs `answer` on the next modal window once it shows, while the caller's exec() runs.
void WhenModalShows(std::function<void(QWidget*)> answer) {
    // To be called before the call that blocks in exec(): the timer then fires inside the dialog's
    // own event loop. It looks every 20 ms until a modal window is visible, answers one window and
    // is gone, so two windows need two calls.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // Stopped before the answer runs, because the answer may open another modal window with
        // its own event loop, in which this timer would fire again. The deletion is deferred as
        // the timer is still emitting its signal here.
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

// A folder list linked to a file list, opening on a single click as the window does.
struct LinkedLists {
    // Links the lists before a folder is set, so a later SetDirectory on either one moves both.
    // The Click handler opens the current folder, which makes a single click or an arrow key
    // enough to move.
    LinkedLists() {
        folders.SetFileList(&files);
        files.SetMultiSelect(true);
        QObject::connect(&folders, &TDirectoryListBox::Click, [this] {
            try {
                folders.OpenCurrent();
            } catch (const std::exception& failure) {
                // An exception must not travel out through Qt's event delivery, so a failed
                // opening becomes a report, which the test class collects in m_reports.
                toolkit::ReportError(QString::fromUtf8(failure.what()));
            }
        });
        // Rows are 16 pixels high, so 400 pixels give about 25 rows. A clicked row has to lie in
        // view, because the clicks go to its place in the viewport.
        folders.resize(300, 400);
        files.resize(300, 400);
        folders.show();
        files.show();
    }
    TDirectoryListBox folders;
    TFileListBox files;
};

}  // namespace

// Each test builds its own temporary tree and drives the controls by key and mouse events or by
// their methods, then compares names, selection, signals and the working folder. The working
// folder belongs to the whole process and moves with the folder shown, so the tests cannot run
// side by side in one process.
class BrowserControlsTest : public QObject {
    Q_OBJECT

    QStringList m_reports;
    // Taken before the first test, since the tests move the working folder into trees that are
    // gone when they end.
    QString m_startFolder;

  private slots:
    void initTestCase() {
        // The cases with folder modes such as 0300 and 0500 expect refusals, which ordinary
        // permission bits do not give to root.
        MakeFilePermissionsApply();
        m_startFolder = QDir::currentPath();
        // Answers the messages in place of a box on the screen. A message of another kind fails
        // the test and is not recorded, because QCOMPARE returns from the lambda first.
        toolkit::SetMessageAnswerer([this](const toolkit::Message& message) {
            QCOMPARE(message.kind, toolkit::MessageKind::ErrorReport);
            m_reports << message.text;
        });
    }
    // Runs before each test and each data row, so the counts of reports start at zero.
    void init() { m_reports.clear(); }
    void cleanup() { QDir::setCurrent(m_startFolder); }

    // The rows fix the mask language: patterns split at semicolons with blanks around them
    // dropped, case ignored beyond ASCII too, * for any run and ? for exactly one character, and
    // the rest plain, brackets included. A name matches when one pattern fits the whole of it.
    void maskMatching_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("matches");
        QTest::newRow("upper-case name") << "REPORT.ZIP"
                                         << "*.zip" << true;
        QTest::newRow("mixed case") << "Report.Zip"
                                    << "*.zip" << true;
        QTest::newRow("zip inside the name") << "a.zip.txt"
                                             << "*.zip" << false;
        QTest::newRow("longer extension") << "a.zipx"
                                          << "*.zip" << false;
        // As a plain pattern *.* would ask for a dot; here it stands for all files, so README
        // matches.
        QTest::newRow("all files, no dot") << "README"
                                           << "*.*" << true;
        QTest::newRow("all files, hidden") << ".profile"
                                           << "*.*" << true;
        QTest::newRow("star alone") << "README"
                                    << "*" << true;
        QTest::newRow("one of several") << "x.txt"
                                        << "*.zip; *.txt" << true;
        QTest::newRow("none of several") << "x.doc"
                                         << "*.zip;*.txt" << false;
        QTest::newRow("question mark") << "a1.zip"
                                       << "a?.zip" << true;
        QTest::newRow("question mark needs one") << "a.zip"
                                                 << "a?.zip" << false;
        QTest::newRow("brackets are plain") << "a[1].zip"
                                            << "a[1].zip" << true;
        QTest::newRow("brackets are no class") << "a1.zip"
                                               << "a[1].zip" << false;
        QTest::newRow("dot is plain") << "azip"
                                      << "*.zip" << false;
        // An empty mask matches nothing; it does not stand for all files.
        QTest::newRow("empty mask") << "a.zip"
                                    << "" << false;
        QTest::newRow("non-ASCII start") << QString::fromUtf8("Ärger.ZIP") << "*.zip" << true;
        QTest::newRow("non-ASCII ending") << QString::fromUtf8("a.zïp") << "*.zip" << false;
        QTest::newRow("non-ASCII mask") << QString::fromUtf8("NOTES.Ä") << QString::fromUtf8("*.ä") << true;
        QTest::newRow("ending among patterns") << "b.TXT"
                                               << "a?.zip;*.txt" << true;
        // The name has three characters and the ending .zip four, so a comparison of endings must
        // look at the length first.
        QTest::newRow("too short for the ending") << "zip"
                                                  << "*.zip" << false;
    }
    void maskMatching() {
        QFETCH(QString, name);
        QFETCH(QString, mask);
        QFETCH(bool, matches);
        QCOMPARE(TFileListBox::MatchesMask(name, mask), matches);
    }

    // The lists' order is the case-blind comparison's (non-ASCII letters, characters of
    // two UTF-16 units, bytes kept from names that are not UTF-8), ties in byte order,
    // whatever order the names come in.
    void namesSortAsCaseBlindComparison() {
        QStringList names;
        for (const char* name : {"b", "B", "a", "\xc3\x84", "\xc3\xa4", "\xc3\x9f", "ss", "SS", "\xce\xa3",
                                 "\xcf\x83", "\xcf\x82", "K", "\xe2\x84\xaa", "k", "\xf0\x90\x90\x80x",
                                 "\xf0\x90\x90\xa8X", "\xf0\x9f\x98\x80", "z", "_", "~", "\xc3\xa9", "\xc3\x89",
                                 "e\xcc\x81", "\xc4\xb0", "i", "I", "\xc4\xb1", "\xef\xbf\xbd", "a.ZIP", "A.zip"})
            names << QString::fromUtf8(name);
        // These two hold bytes that are not UTF-8. QString::fromUtf8 would turn them into
        // replacement characters, so they take the way that real file names take.
        names << rtl::DecodeFileName(std::string_view("\xff.zip")) << rtl::DecodeFileName(std::string_view("a\xfe"));
        QStringList expected = names;
        // The second comparison leaves no ties between different names, so there is one right
        // order whatever the input order: "a.ZIP" and "A.zip" are equal without case, and "A.zip"
        // goes first because A (0x41) is below a (0x61).
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            const int order = QString::compare(a, b, Qt::CaseInsensitive);
            return order != 0 ? order < 0 : a < b;
        });
        // A fixed seed: the 20 shuffles are the same in each run, so a failure can be repeated.
        std::mt19937 random(16);
        for (int round = 0; round < 20; ++round) {
            std::shuffle(names.begin(), names.end(), random);
            QStringList sorted = names;
            toolkit::SortNames(sorted);
            QCOMPARE(sorted, expected);
        }
    }

    // Files of every kind in a real tree: hidden ones and links to files are shown,
    // folders, dangling links and pipes never; names sorted without regard to case.
    void fileListShowsMatchingFiles_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("zip files") << "*.zip" << kZipNames;
        QTest::newRow("all files") << "*.*" << kAllNames;
        // The mask is in upper case and the names in lower case. The name a.zip.txt belongs here
        // and not under *.zip, as its last ending counts.
        QTest::newRow("text files") << "*.TXT" << QStringList{"a.zip.txt", "notes.txt"};
        QTest::newRow("nothing matches") << "*.doc" << QStringList{};
    }
    void fileListShowsMatchingFiles() {
        QFETCH(QString, mask);
        QFETCH(QStringList, names);
        Tree tree;
        TFileListBox files;
        files.SetDirectory(tree.Root());
        // Nothing here calls ReadFileNames, so the new mask alone has to bring the list up to
        // date.
        files.SetMask(mask);
        QCOMPARE(Names(files), names);
        QCOMPARE(files.Directory(), tree.Root());
        // A file list without a folder list moves the working folder as well.
        QCOMPARE(QDir::currentPath(), tree.Root());
    }

    // Click is raised once for each change of the selection by the user. The rows under *.zip are
    // .hidden.zip, A.ZIP, b.zip, c.Zip and link.zip, numbered from 0, and the counts below run on
    // through the whole test.
    void fileListUserSelectionRaisesClick() {
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        QSignalSpy clicks(&lists.files, &TFileListBox::Click);

        ClickRow(lists.files, 1);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(SelectedNames(lists.files), QStringList{"A.ZIP"});

        ClickRow(lists.files, 3, Qt::ControlModifier);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(lists.files.SelCount(), 2);

        // Replaces the two selected names by one and sets the start of the range; the Shift click
        // then takes rows 1 to 3. These are the third and fourth Click.
        ClickRow(lists.files, 1);
        ClickRow(lists.files, 3, Qt::ShiftModifier);  // the range from the last click
        QCOMPARE(clicks.count(), 4);
        QCOMPARE(SelectedNames(lists.files), (QStringList{"A.ZIP", "b.zip", "c.Zip"}));

        // The plain click leaves row 0 alone selected (fifth Click), and Ctrl takes it away again
        // (sixth), which shows that the selection can become empty.
        ClickRow(lists.files, 0);
        ClickRow(lists.files, 0, Qt::ControlModifier);  // the only selected one, off
        QCOMPARE(clicks.count(), 6);
        QCOMPARE(lists.files.SelCount(), 0);

        // A click that changes nothing raises nothing.
        ClickRow(lists.files, 2);
        const int before = clicks.count();
        ClickRow(lists.files, 2);
        QCOMPARE(clicks.count(), before);
    }

    // The file list on the keyboard, as a desktop list box, from the start (the first
    // name current, nothing selected): each row is a run of keys, the names then selected
    // and the Clicks raised.
    void fileListKeyboardSelection_data() {
        // A Click counts changes of the selection, not keys. Moving the current name without Ctrl
        // selects it alone, Shift extends from where the range began, and Ctrl moves without
        // touching the selection.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("clicks");
        const QStringList all = kZipNames;
        QTest::newRow("Home onto the current name") << QStringList{"Home"} << QStringList{".hidden.zip"} << 1;
        QTest::newRow("Up at the top") << QStringList{"Up"} << QStringList{".hidden.zip"} << 1;
        QTest::newRow("Space") << QStringList{"Space"} << QStringList{".hidden.zip"} << 1;
        QTest::newRow("Down") << QStringList{"Down"} << QStringList{"A.ZIP"} << 1;
        // The second End finds link.zip selected already and changes nothing, hence one Click for
        // two keys.
        QTest::newRow("End twice") << QStringList{"End", "End"} << QStringList{"link.zip"} << 1;
        // The five names fit on one page, so Page Down goes to the last name and Page Up back to
        // the first. Both change the selection.
        QTest::newRow("Page Down, Page Up") << QStringList{"PgDown", "PgUp"} << QStringList{".hidden.zip"} << 2;
        QTest::newRow("Shift ranges") << QStringList{"Down", "Shift+Down", "Shift+Down"}
                                      << QStringList{"A.ZIP", "b.zip", "c.Zip"} << 3;
        QTest::newRow("Ctrl moves without selecting") << QStringList{"Ctrl+Down", "Ctrl+End"} << QStringList{} << 0;
        // Down selects A.ZIP (one Click), Ctrl+Down moves on to b.zip silently, and Ctrl+Space
        // adds it (the second).
        QTest::newRow("Ctrl+Space toggles") << QStringList{"Down", "Ctrl+Down", "Ctrl+Space"}
                                            << QStringList{"A.ZIP", "b.zip"} << 2;
        // Space without Ctrl selects the current name alone, so b.zip replaces A.ZIP here where
        // Ctrl+Space would have added it.
        QTest::newRow("Space after Ctrl moves") << QStringList{"Down", "Ctrl+Down", "Space"} << QStringList{"b.zip"}
                                                << 2;
        QTest::newRow("Ctrl+A") << QStringList{"Ctrl+A"} << all << 1;
    }
    void fileListKeyboardSelection() {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, selected);
        QFETCH(int, clicks);
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        lists.files.setFocus();
        // The start state that the rows count on: with a current name but nothing selected, Home
        // and Up at the top still have something to change.
        QCOMPARE(lists.files.currentRow(), 0);
        QCOMPARE(lists.files.SelCount(), 0);
        QSignalSpy raised(&lists.files, &TFileListBox::Click);
        for (const QString& key : keys) {
            // Turns a text such as "Shift+Down" into its key and modifiers; element 0 is the first
            // and sole key press of the sequence.
            const QKeyCombination combination = QKeySequence::fromString(key)[0];
            QTest::keyClick(&lists.files, combination.key(), combination.keyboardModifiers());
        }
        QCOMPARE(SelectedNames(lists.files), selected);
        QCOMPARE(raised.count(), clicks);
    }

    // The mouse buttons: a right click keeps a selection it lands in and selects an
    // unselected name alone; the middle button selects nothing; in the folder list only
    // the left button selects (and so opens) a folder.
    void mouseButtons() {
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        QSignalSpy clicks(&lists.files, &TFileListBox::Click);
        ClickRow(lists.files, 1);
        ClickRow(lists.files, 2, Qt::ControlModifier);
        QCOMPARE(clicks.count(), 2);

        // The steps build on each other, starting from A.ZIP and b.zip selected after two Clicks,
        // and clicks is the running total. A right click moves the current row even when the
        // selection stays, while the middle button moves neither: after step three the current row
        // is still 1.
        const struct {
            QListWidget* list;
            Qt::MouseButton button;
            int row;
            QStringList selected;
            int clicks;
            int current;
        } steps[] = {
            {&lists.files, Qt::RightButton, 2, {"A.ZIP", "b.zip"}, 2, 2},
            {&lists.files, Qt::RightButton, 1, {"A.ZIP", "b.zip"}, 2, 1},
            {&lists.files, Qt::MiddleButton, 3, {"A.ZIP", "b.zip"}, 2, 1},
            {&lists.files, Qt::RightButton, 3, {"c.Zip"}, 3, 3},
        };
        for (const auto& step : steps) {
            QTest::mouseClick(step.list->viewport(), step.button, {}, RowCentre(*step.list, step.row));
            QCOMPARE(SelectedNames(lists.files), step.selected);
            QCOMPARE(clicks.count(), step.clicks);
            QCOMPARE(lists.files.currentRow(), step.current);
        }

        QSignalSpy folderClicks(&lists.folders, &TDirectoryListBox::Click);
        // Looked up once for both buttons. That holds because neither of them may open a folder
        // and so fill the list anew.
        const int sub1 = RowOf(lists.folders, "Sub1");
        for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            QTest::mouseClick(lists.folders.viewport(), button, {}, RowCentre(lists.folders, sub1));
            QTest::mouseDClick(lists.folders.viewport(), button, {}, RowCentre(lists.folders, sub1));
        }
        QCOMPARE(folderClicks.count(), 0);
        // Three things must hold after the other buttons: no Click, the same folder, and the
        // highlight still on that folder's row, so that a later Return would not open something
        // else.
        QCOMPARE(lists.folders.Directory(), tree.Root());
        QCOMPARE(lists.folders.EntryFolder(lists.folders.currentRow()), tree.Root());
        ClickRow(lists.folders, sub1);
        QCOMPARE(lists.folders.Directory(), tree.Path("Sub1"));
    }

    // The popup menu opens over the current name from the keyboard (Shift+F10, and the
    // Menu key, which the platform delivers as a keyboard context menu event), and where
    // the mouse is on a right click.
    void fileListPopupMenu() {
        Tree tree;
        LinkedLists lists;
        QMenu menu;
        menu.addAction("Unzip");
        lists.files.SetPopupMenu(&menu);
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        lists.files.setFocus();
        QTest::keyClick(&lists.files, Qt::Key_Down);
        QTest::keyClick(&lists.files, Qt::Key_Down);
        // In screen coordinates, because the position of a menu is in them. Two presses of Down
        // from row 0 make row 2 the current one.
        const QRect current(lists.files.viewport()->mapToGlobal(lists.files.visualItemRect(lists.files.item(2)).topLeft()),
                            lists.files.visualItemRect(lists.files.item(2)).size());
        const auto opensOverCurrent = [&](const std::function<void()>& open) {
            open();
            // The menu may come up only after more events have run, so this waits. It is hidden
            // again before the next way of opening it is tried.
            QTRY_VERIFY(menu.isVisible());
            QVERIFY2(current.contains(menu.pos()), qPrintable(QString("%1,%2").arg(menu.pos().x()).arg(menu.pos().y())));
            menu.hide();
        };
        opensOverCurrent([&] { QTest::keyClick(&lists.files, Qt::Key_F10, Qt::ShiftModifier); });
        opensOverCurrent([&] {
            // The position in the event is the list's corner, away from the current row. The test
            // passes only if the list ignores it for a keyboard event and uses the place of the
            // current name.
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), lists.files.mapToGlobal(QPoint(0, 0)));
            QApplication::sendEvent(&lists.files, &menuKey);
        });
        const QPoint mouse = lists.files.viewport()->mapToGlobal(RowCentre(lists.files, 4));
        // Only the context menu event is sent, with no button press before it. Row 4 is therefore
        // not selected, and b.zip from the two Down keys is still the selection at the end.
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, RowCentre(lists.files, 4), mouse);
        QApplication::sendEvent(lists.files.viewport(), &rightClick);
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(menu.pos(), mouse);
        menu.hide();
        QCOMPARE(SelectedNames(lists.files), QStringList{"b.zip"});
    }

    // The focus is plainly seen: a frame in the highlight colour inside the border of the
    // focused list, and a ring around its current item.
    void focusRingsArePlainlySeen() {
        toolkit::UsePlainFocusRings();
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        // The two lists are windows of their own, and a widget has the focus only while its window
        // is active, so this waits for the window before the focus is moved.
        lists.files.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&lists.files));
        const auto shot = [&] {
            QApplication::processEvents();
            return lists.files.grab().toImage();
        };
        lists.folders.setFocus();
        QTRY_VERIFY(!lists.files.hasFocus());
        // A picture without the focus to compare with: what the focus adds is what differs between
        // the two shots.
        const QImage unfocused = shot();
        lists.files.setFocus();
        QTRY_VERIFY(lists.files.hasFocus());
        const QImage focused = shot();
        const QColor highlight = lists.files.palette().color(QPalette::Highlight);
        // The pixel in the middle of the top edge. The check on the unfocused shot below makes
        // sure that the colour comes from the focus.
        QCOMPARE(focused.pixelColor(lists.files.width() / 2, 0), highlight);
        QVERIFY(unfocused.pixelColor(lists.files.width() / 2, 0) != highlight);
        // The ring: dots along the current (first) item's edge, in the text's colour.
        const QRect item = lists.files.visualItemRect(lists.files.item(0)).translated(lists.files.viewport()->pos());
        // Scans the bottom pixel line of the item from 20 pixels in, beyond the room for the
        // glyph. A pixel counts if it has the text colour and differs from the unfocused shot, so
        // parts of the name itself do not count as ring.
        int dots = 0;
        for (int x = item.left() + 20; x < item.right() - 2; ++x)
            if (focused.pixelColor(x, item.bottom()) == lists.files.palette().color(QPalette::Text) &&
                unfocused.pixelColor(x, item.bottom()) != focused.pixelColor(x, item.bottom()))
                ++dots;
        QVERIFY2(dots > 10, qPrintable(QString::number(dots)));

        // A report list (the member list) rings its whole current row as plainly.
        QStandardItemModel model(2, 3);
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column) model.setItem(row, column, new QStandardItem("x"));
        QTreeView report;
        report.setModel(&model);
        report.setRootIsDecorated(false);
        // Extends the focus mark from the current cell to the whole row. The current cell is in
        // column 0 and the dots are counted under column 1, so a ring around one cell alone would
        // not pass.
        report.setAllColumnsShowFocus(true);
        report.resize(300, 120);
        report.show();
        report.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&report));
        report.setFocus();
        report.setCurrentIndex(model.index(0, 0));
        QTRY_VERIFY(report.hasFocus());
        QApplication::processEvents();
        const QImage rows = report.viewport()->grab().toImage();
        const QRect first = report.visualRect(model.index(0, 1));
        int reportDots = 0;
        for (int x = first.left(); x <= first.right(); ++x)
            if (rows.pixelColor(x, first.bottom()) == report.palette().color(QPalette::Text)) ++reportDots;
        QVERIFY2(reportDots > 10, qPrintable(QString::number(reportDots)));
    }

    // Each name of the file list has its glyph before it, as each folder has its own.
    void fileListDrawsAGlyphBeforeEachName() {
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        QApplication::processEvents();  // the entries are laid out
        const QImage shot = lists.files.viewport()->grab().toImage();
        // The entry makes room for its glyph before the name, and draws something there.
        QStyleOptionViewItem option;
        // Gives the delegate the font and the state of the real viewport, so its size hint can be
        // compared with the text width measured by the list's own font.
        option.initFrom(lists.files.viewport());
        option.widget = &lists.files;
        const QModelIndex index = lists.files.model()->index(1, 0);
        const int nameWidth = lists.files.fontMetrics().horizontalAdvance(lists.files.item(1)->text());
        QVERIFY(lists.files.itemDelegate()->sizeHint(option, index).width() >= nameWidth + 16);
        const QColor ground = lists.files.palette().color(QPalette::Base);
        const QRect row = lists.files.visualItemRect(lists.files.item(1));
        // Counts the pixels in the first 16 columns of the row that differ from the background.
        // Row 1 is neither selected nor current, so no highlight or focus ring adds to the count.
        int marked = 0;
        for (int x = row.left(); x < row.left() + 16; ++x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                if (shot.pixelColor(x, y) != ground) ++marked;
        QVERIFY2(marked > 20, qPrintable(QString::number(marked)));
        // The row height does not come from the widget or its font: with an empty option it is
        // still 16, the height of the glyph's row.
        QCOMPARE(lists.files.itemDelegate()->sizeHint(QStyleOptionViewItem(), lists.files.model()->index(1, 0)).height(), 16);
    }

    // Changes the program makes never raise Click: selecting by index, a new mask, a new
    // folder, reading again.
    void programSelectionRaisesNoClick() {
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        QSignalSpy clicks(&lists.files, &TFileListBox::Click);
        // Selects the names one by one with several selected at once, which works because
        // LinkedLists has switched multiple selection on.
        for (int i = 0; i < lists.files.Count(); ++i) lists.files.SetSelected(i, true);
        QCOMPARE(lists.files.SelCount(), lists.files.Count());
        lists.files.SetSelected(0, false);
        lists.files.SetMask("*.zip");
        QCOMPARE(lists.files.SelCount(), 0);
        lists.files.SetSelected(1, true);
        // Reading again drops the selection made just above, and so does the change of folder.
        // Both are silent, though the selection changes, and the one count at the end covers all
        // the calls.
        lists.files.ReadFileNames();
        lists.folders.SetDirectory(tree.Path("Sub1"));
        QCOMPARE(clicks.count(), 0);
    }

    void readFileNamesShowsNewFilesAndClearsSelection() {
        Tree tree;
        TFileListBox files;
        files.SetMultiSelect(true);
        files.SetDirectory(tree.Root());
        files.SetMask("*.zip");
        files.SetSelected(0, true);
        files.SetSelected(2, true);
        // Written after the names were read. The list does not watch its folder, so the count
        // stays until ReadFileNames is called.
        WriteFile(tree.Path("B2.zip"));
        QCOMPARE(files.Count(), kZipNames.size());  // not read again by itself
        files.ReadFileNames();
        // The new name goes to its sorted place rather than to the end: b.zip comes before B2.zip
        // because the dot (0x2E) is below the 2 (0x32).
        QCOMPARE(Names(files),
                 (QStringList{".hidden.zip", "A.ZIP", "b.zip", "B2.zip", "c.Zip", "link.zip"}));
        QCOMPARE(files.SelCount(), 0);
    }

    // Control characters in names show as escapes (the display-name rule); the program
    // gets the names themselves.
    void controlCharactersShownAsEscapes() {
        Tree tree;
        WriteFile(tree.Path("two\nlines.zip"));
        QDir(tree.Root()).mkpath("tab\tdir\x7f");
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        const int row = static_cast<int>(Names(lists.files).indexOf("two\nlines.zip"));
        QVERIFY(row >= 0);
        QCOMPARE(lists.files.item(row)->text(), QString("two^Jlines.zip"));
        const int folderRow = RowOf(lists.folders, "tab^Idir^?");
        QVERIFY(folderRow >= 0);
        QCOMPARE(lists.folders.EntryFolder(folderRow), tree.Path("tab\tdir\x7f"));
        // Opening works from the stored path and not from the shown text, which names no folder
        // that exists.
        ClickRow(lists.folders, folderRow);
        QCOMPARE(QDir::currentPath(), tree.Path("tab\tdir\x7f"));
    }

    // Bytes that are not UTF-8 show as escapes of the byte; the names themselves reach
    // readdir, open and chdir byte for byte.
    void bytesOutsideUtf8ShownAsEscapesAndKept() {
        Tree tree;
        const QString file = rtl::DecodeFileName(std::string_view("caf\xe9.zip"));
        const std::string root = rtl::EncodeFileName(tree.Root());
        // Made by the system call with the raw bytes, so the test does not depend on the
        // conversion of names that it checks.
        QCOMPARE(::mkdir((root + "/d\xe9p\xff").c_str(), 0755), 0);
        // Removed here: the temporary folder's own clean-up cannot reach such names.
        struct Remover {
            // A copy of its own. The object is declared after the tree and before the lists, so it
            // runs when the lists are gone and the tree still stands, also when a failed check
            // leaves the test early.
            std::string root;
            ~Remover() {
                ::unlink((root + "/d\xe9p\xff/inner.zip").c_str());
                ::rmdir((root + "/d\xe9p\xff").c_str());
                ::unlink((root + "/caf\xe9.zip").c_str());
            }
        } remover{root};
        for (const std::string& path : {root + "/caf\xe9.zip", root + "/d\xe9p\xff/inner.zip"}) {
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
            // The tests inside the folder need inner.zip, which is why the folder was made first.
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        const int row = static_cast<int>(Names(lists.files).indexOf(file));
        QVERIFY(row >= 0);
        QCOMPARE(lists.files.item(row)->text(), QString("caf\\xE9.zip"));
        // The name goes back to bytes and must give 0xE9 again, which is what opening the file
        // needs.
        QCOMPARE(rtl::EncodeFileName(lists.files.Directory() + '/' + lists.files.Name(row)),
                 root + "/caf\xe9.zip");
        const int folderRow = RowOf(lists.folders, "d\\xE9p\\xFF");
        QVERIFY(folderRow >= 0);
        ClickRow(lists.folders, folderRow);
        // Asks for the working folder by rtl::WorkingFolder and compares bytes, since this path is
        // not valid UTF-8.
        QCOMPARE(rtl::EncodeFileName(rtl::WorkingFolder()), root + "/d\xe9p\xff");
        QCOMPARE(Names(lists.files), QStringList{"inner.zip"});
    }

    void folderListShowsPathAndSubfolders() {
        Tree tree;
        TDirectoryListBox folders;
        folders.SetDirectory(tree.Root());
        // The list starts with the path, one row for each folder from "/" down to the current one,
        // and goes on with its subfolders. For /tmp/x the rows are "/", "tmp" and "x", and row 2
        // is current.
        QStringList expected{"/"};
        expected << tree.Root().split('/', Qt::SkipEmptyParts);
        const int currentRow = static_cast<int>(expected.size()) - 1;
        expected << kSubfolders;
        QCOMPARE(Entries(folders), expected);
        QCOMPARE(folders.currentRow(), currentRow);
        QCOMPARE(folders.EntryFolder(0), QString("/"));
        QCOMPARE(folders.EntryFolder(currentRow), tree.Root());
        QCOMPARE(folders.EntryFolder(currentRow + 3), tree.Path("Sub1"));
        QCOMPARE(folders.visualItemRect(folders.item(0)).height(), 16);

        // The root folder is a single path row. Its path splits into no parts, so the row must
        // come from "/" itself and not appear twice or empty.
        folders.SetDirectory("/");
        QCOMPARE(folders.Directory(), QString("/"));
        QCOMPARE(folders.item(0)->text(), QString("/"));
        QCOMPARE(folders.currentRow(), 0);
    }

    // Opening a folder: working folder, file list and then Change, in that order; the
    // shown folder again changes nothing; relative names and ".." are resolved.
    void folderListOpensAndLinks() {
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        QStringList seenAtChange;
        // Records the state as a handler of Change sees it, which shows the order: by then the
        // file list and the working folder have moved already.
        QObject::connect(&lists.folders, &TDirectoryListBox::Change, [&] {
            seenAtChange << lists.files.Directory() + " " + Names(lists.files).join(",") + " " +
                                QDir::currentPath();
        });
        QSignalSpy clicks(&lists.folders, &TDirectoryListBox::Click);

        ClickRow(lists.folders, RowOf(lists.folders, "Sub1"));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(lists.folders.Directory(), tree.Path("Sub1"));
        QCOMPARE(seenAtChange, QStringList{tree.Path("Sub1") + " inner.zip " + tree.Path("Sub1")});

        // After opening, Sub1 is still in the list, now as the last row of the path. Opening it
        // again, by click, by path or with a slash at the end, must raise no further Change.
        ClickRow(lists.folders, RowOf(lists.folders, "Sub1"));  // the folder shown
        lists.folders.SetDirectory(tree.Path("Sub1"));
        lists.files.SetDirectory(tree.Path("Sub1/"));
        QCOMPARE(seenAtChange.size(), 1);

        lists.folders.SetDirectory("..");
        QCOMPARE(lists.folders.Directory(), tree.Root());
        // A relative name counts from the working folder, which is the tree's root again after the
        // ".." above.
        lists.files.SetDirectory("sub2");  // through the file list: the folder list moves
        QCOMPARE(lists.folders.Directory(), tree.Path("sub2"));
        // Three real moves so far: into Sub1, back to the root and into sub2.
        QCOMPARE(seenAtChange.size(), 3);
        // Two blanks in a row, because sub2 has no zip files and the joined names between them are
        // empty.
        QCOMPARE(seenAtChange.last(), tree.Path("sub2") + "  " + tree.Path("sub2"));
        lists.folders.SetDirectory(tree.Path("linkdir"));
        QCOMPARE(Names(lists.files), QStringList{"inner.zip"});
    }

    // The arrow keys open each folder passed; Return opens; a double click opens one
    // folder, not the one that the first click's opening brought under the mouse.
    void folderListKeysAndDoubleClick() {
        Tree tree;
        // Enough subfolders to reach down to the row where sub2 stood before it was opened; the
        // double click below needs one to lie there.
        for (const char* name : {"s1", "s2", "s3"}) QDir(tree.Path("sub2")).mkpath(name);
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        QSignalSpy changes(&lists.folders, &TDirectoryListBox::Change);
        lists.folders.setFocus();

        // The current row is the last one of the path, so the row below it is the first subfolder.
        // Up then leads back to the row above, the parent folder.
        QTest::keyClick(&lists.folders, Qt::Key_Down);
        QCOMPARE(lists.folders.Directory(), tree.Path(".hiddendir"));
        QTest::keyClick(&lists.folders, Qt::Key_Up);
        QCOMPARE(lists.folders.Directory(), tree.Root());
        QTest::keyClick(&lists.folders, Qt::Key_Up);
        QCOMPARE(lists.folders.Directory(), QFileInfo(tree.Root()).path());
        QCOMPARE(changes.count(), 3);

        lists.folders.SetDirectory(tree.Root());
        const int sub2Row = RowOf(lists.folders, "sub2");
        // With the root folder at row r, sub2 is at r + 4. Its first click opens it: sub2 moves to
        // r + 1 and s1 to s3 take r + 2 to r + 4. The rest of the double click thus lands on s3,
        // which must stay closed.
        DoubleClickRow(lists.folders, sub2Row);
        QCOMPARE(lists.folders.Directory(), tree.Path("sub2"));
        QCOMPARE(lists.folders.item(sub2Row)->text(), QString("s3"));

        // Without a handler that opens on a click, the double click opens.
        LinkedLists plain;
        // Takes off the handler of LinkedLists, so the single clicks inside the double click open
        // nothing and the double click itself has to.
        QObject::disconnect(&plain.folders, &TDirectoryListBox::Click, nullptr, nullptr);
        plain.folders.SetDirectory(tree.Root());
        DoubleClickRow(plain.folders, RowOf(plain.folders, "Sub1"));
        QCOMPARE(plain.folders.Directory(), tree.Path("Sub1"));
        // Making a row current by program opens nothing; Return is what opens the "/" row.
        plain.folders.setCurrentRow(0);
        QTest::keyClick(&plain.folders, Qt::Key_Return);
        QCOMPARE(plain.folders.Directory(), QString("/"));
        QVERIFY(m_reports.isEmpty());
    }

    // A folder that cannot be entered or read: a failure with the system's reason, and
    // the folder list, the file list and the working folder stay as they were.
    void folderFailuresChangeNothing_data() {
        // A mode of 0 means that the test makes no folder and takes the target as the tree has it,
        // either missing or a file.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << 0 << "No such file or directory";
        // Mode 0300 allows entering the folder but not listing it, and 0600 in the next row allows
        // listing but not entering. Both must be refused before something has changed, so neither
        // check can stand for the other.
        QTest::newRow("no read permission") << "locked" << 0300 << "Permission denied";
        QTest::newRow("no search permission") << "locked" << 0600 << "Permission denied";
        QTest::newRow("a file") << "notes.txt" << 0 << "Not a directory";
    }
    void folderFailuresChangeNothing() {
        QFETCH(QString, target);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        Tree tree;
        const QString folder = tree.Path(target);
        if (mode != 0) {
            QDir().mkpath(folder);
            // Written before the mode is set, as the folder refuses new files afterwards in the
            // case of 0600.
            WriteFile(folder + "/inside.zip");
            chmod(folder.toUtf8().constData(), static_cast<mode_t>(mode));
        }
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        lists.files.SetMask("*.zip");
        // A selection made beforehand shows that the failed move did not even read the names
        // again, since reading clears it.
        lists.files.SetSelected(1, true);
        const QStringList entries = Entries(lists.folders);
        QSignalSpy changes(&lists.folders, &TDirectoryListBox::Change);

        // Tries both ways in, because a move can start at either list and the two must be rolled
        // back together.
        for (const auto& move :
             std::vector<std::function<void()>>{[&] { lists.folders.SetDirectory(folder); },
                                                [&] { lists.files.SetDirectory(folder); }}) {
            try {
                move();
                QFAIL("no failure");
            } catch (const FolderAccessError& failure) {
                QCOMPARE(QString::fromUtf8(failure.what()),
                         "Cannot open folder \"" + folder + "\": " + reason);
            }
        }
        QCOMPARE(lists.folders.Directory(), tree.Root());
        QCOMPARE(Entries(lists.folders), entries);
        QCOMPARE(lists.files.Directory(), tree.Root());
        QCOMPARE(Names(lists.files), kZipNames);
        QCOMPARE(SelectedNames(lists.files), QStringList{"A.ZIP"});
        QCOMPARE(QDir::currentPath(), tree.Root());
        QCOMPARE(changes.count(), 0);
        if (mode != 0) {
            // Clicked in the list: the error box, and the list highlights again the folder
            // whose files the file list shows.
            ClickRow(lists.folders, RowOf(lists.folders, target));
            // One report, from the click. The failures above were thrown to the caller and caught
            // there, so they added none.
            QCOMPARE(m_reports.size(), 1);
            QCOMPARE(lists.folders.Directory(), tree.Root());
            QCOMPARE(lists.folders.EntryFolder(lists.folders.currentRow()), tree.Root());
            QVERIFY(lists.folders.currentItem()->isSelected());
            // Gives the access back, so that the folder and its file can be removed with the tree.
            chmod(folder.toUtf8().constData(), 0700);
        }
    }

    // The folder shown is removed: reading it again fails and keeps what is shown; the
    // lists still move elsewhere.
    void folderRemovedWhileShown() {
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Path("Sub1"));
        QVERIFY(QDir(tree.Path("Sub1")).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(FolderAccessError, lists.files.ReadFileNames());
        // The failed reading leaves the old names in place, although the folder is gone.
        QCOMPARE(Names(lists.files), QStringList{"inner.zip"});
        // The row of the parent folder in the path, found by the last part of the tree's path. It
        // can still be opened, though the working folder no longer exists.
        ClickRow(lists.folders, RowOf(lists.folders, QFileInfo(tree.Root()).fileName()));
        QCOMPARE(lists.folders.Directory(), tree.Root());
        // No mask was set in this test, so the file list shows all files.
        QCOMPARE(Names(lists.files), kAllNames);
        QVERIFY(!Entries(lists.folders).contains("Sub1"));
    }

    void filterBoxParsesEntries_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<QStringList>("masks");
        QTest::newRow("the window's filter")
            << "Zip files (*.zip)|*.zip|All files (*.*)|*.*"
            << QStringList{"Zip files (*.zip)", "All files (*.*)"} << QStringList{"*.zip", "*.*"};
        // Parts are taken in pairs of description and mask. A last description without a partner
        // gets *.*, and an empty part after a trailing separator makes no entry.
        QTest::newRow("description without mask")
            << "Text|*.txt|Everything" << QStringList{"Text", "Everything"}
            << QStringList{"*.txt", "*.*"};
        QTest::newRow("trailing separator")
            << "Text|*.txt|" << QStringList{"Text"} << QStringList{"*.txt"};
        QTest::newRow("empty") << "" << QStringList{} << QStringList{};
    }
    void filterBoxParsesEntries() {
        QFETCH(QString, filter);
        QFETCH(QStringList, descriptions);
        QFETCH(QStringList, masks);
        TFilterComboBox box;
        box.SetFilter(filter);
        QStringList shown;
        for (int i = 0; i < box.count(); ++i) shown << box.itemText(i);
        QCOMPARE(shown, descriptions);
        QCOMPARE(box.Masks(), masks);
        QCOMPARE(box.currentIndex(), masks.isEmpty() ? -1 : 0);
        // Without entries there is still a mask to use, *.*, although no entry is current.
        QCOMPARE(box.Mask(), masks.isEmpty() ? QString("*.*") : masks.first());
    }

    // Choosing an entry: the file list has the mask and its new names when Change runs;
    // the same entry again raises Change but does not read the folder again.
    void filterBoxSetsMaskBeforeChange() {
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Root());
        TFilterComboBox filter;
        filter.SetFileList(&lists.files);
        filter.SetFilter("Zip files (*.zip)|*.zip|All files (*.*)|*.*");
        // SetFilter has made the first entry current and passed its mask on without a choice by
        // the user.
        QCOMPARE(Names(lists.files), kZipNames);
        QStringList atChange;
        QObject::connect(&filter, &TFilterComboBox::Change, [&] {
            atChange << lists.files.Mask() + " " + Names(lists.files).join(",");
        });
        filter.show();
        filter.setFocus();

        QTest::keyClick(&filter, Qt::Key_Down);
        QCOMPARE(atChange, QStringList{"*.* " + kAllNames.join(",")});
        // Serves as a marker: reading the folder clears the selection, so a count of 1 after the
        // same entry is chosen again shows that nothing was read.
        lists.files.SetSelected(0, true);
        filter.ChooseEntry(1);
        QCOMPARE(atChange.size(), 2);
        QCOMPARE(lists.files.SelCount(), 1);
        QTest::keyClick(&filter, Qt::Key_Up);
        QCOMPARE(atChange.last(), "*.zip " + kZipNames.join(","));
        QCOMPARE(filter.currentIndex(), 0);
    }

    void filterBoxFailureKeepsEntry() {
        Tree tree;
        LinkedLists lists;
        lists.folders.SetDirectory(tree.Path("Sub1"));
        TFilterComboBox filter;
        filter.SetFilter("Zip files (*.zip)|*.zip|All files (*.*)|*.*");
        // Linked after the filter is set, the other way round than in the test before. The file
        // list must take the current mask at this moment, as the check of the mask at the end
        // shows.
        filter.SetFileList(&lists.files);
        QSignalSpy changes(&filter, &TFilterComboBox::Change);
        // With the folder gone, the new mask cannot be applied, because applying it reads the
        // folder.
        QVERIFY(QDir(tree.Path("Sub1")).removeRecursively());
        filter.show();
        QTest::keyClick(&filter, Qt::Key_Down);
        // The report ends with a full stop that the text of the exception does not have, as the
        // checks in folderFailuresChangeNothing show.
        QCOMPARE(m_reports, QStringList{"Cannot open folder \"" + tree.Path("Sub1") +
                                        "\": No such file or directory."});
        // The box has gone back to the entry whose mask the file list still uses, so the two agree
        // after the failure.
        QCOMPARE(filter.currentIndex(), 0);
        QCOMPARE(lists.files.Mask(), QString("*.zip"));
        QCOMPARE(changes.count(), 0);
    }

    // The dialog opens at the working folder. A typed folder that does not exist asks:
    // No keeps the dialog open, Yes closes it and the folder is made with its parents.
    void folderDialogCreatesOnYes() {
        Tree tree;
        QDir::setCurrent(tree.Path("sub2"));
        QStringList questions;
        // Set up before SelectDirectory, which does not return until the dialog closes. The whole
        // conversation with the dialog runs inside this function.
        WhenModalShows([&](QWidget* modal) {
            auto* dialog = qobject_cast<TFolderDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->FolderName->text(), tree.Path("sub2"));
            QCOMPARE(dialog->Folders->Directory(), tree.Path("sub2"));
            dialog->FolderName->setText("new/deeper");
            auto answer = [&](QMessageBox::StandardButton button) {
                // The answer must be waiting before the question is raised: the click on OK does
                // not return until the question box is closed. The button is captured by value
                // because the call of answer has ended by then.
                WhenModalShows([&, button](QWidget* box) {
                    questions << box->objectName() + ": " + qobject_cast<QMessageBox*>(box)->text();
                    QTest::mouseClick(qobject_cast<QMessageBox*>(box)->button(button),
                                      Qt::LeftButton);
                });
            };
            answer(QMessageBox::No);
            QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
            QVERIFY(dialog->isVisible());
            answer(QMessageBox::Yes);
            // Return in the name field confirms like the OK button and raises the same question
            // again.
            QTest::keyClick(dialog->FolderName, Qt::Key_Return);
        });
        QString chosen = "before";
        QVERIFY(SelectDirectory(chosen, {true, true, true}, 0));
        // The relative text "new/deeper" is resolved against the working folder, sub2, and comes
        // back as a full path. The earlier content of chosen plays no part.
        const QString expected = tree.Path("sub2/new/deeper");
        QCOMPARE(chosen, expected);
        QVERIFY(QFileInfo(expected).isDir());
        const QString question =
            "CreateQuestion: The folder \"" + expected + "\" does not exist. Create it?";
        QCOMPARE(questions, (QStringList{question, question}));
    }

    // Navigating in the dialog changes the working folder, so the next one opens there;
    // Cancel leaves the text alone; an absolute name is returned as typed; an empty name
    // fails; a folder that cannot be made is still returned.
    void folderDialogAnswers() {
        Tree tree;
        QDir::setCurrent(tree.Root());
        QString chosen = "kept";
        WhenModalShows([&](QWidget* modal) {
            auto* dialog = qobject_cast<TFolderDialog*>(modal);
            ClickRow(*dialog->Folders, RowOf(*dialog->Folders, "Sub1"));
            QCOMPARE(dialog->FolderName->text(), tree.Path("Sub1"));
            QCOMPARE(Names(*dialog->Files), (QStringList{"inner.zip"}));
            QTest::mouseClick(dialog->CancelButton, Qt::LeftButton);
        });
        QVERIFY(!SelectDirectory(chosen, {true, true, true}, 0));
        QCOMPARE(chosen, QString("kept"));
        // Cancel does not take back the move into Sub1: it leaves the caller's text alone but not
        // the working folder.
        QCOMPARE(QDir::currentPath(), tree.Path("Sub1"));

        // Only prepares the answer; the caller starts the dialog afterwards. The text is copied
        // into the inner function, since it is used when this one has returned.
        auto typeAndConfirm = [](const QString& text) {
            WhenModalShows([text](QWidget* modal) {
                auto* dialog = qobject_cast<TFolderDialog*>(modal);
                dialog->FolderName->setText(text);
                QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
            });
        };
        // The folder with the blank at its end is made on the next line, still before the dialog
        // runs. The blank must be kept, as "sub2" without it exists too and would be the wrong
        // folder.
        typeAndConfirm(tree.Path("sub2") + " ");  // an existing name with a blank: no question
        QDir(tree.Root()).mkpath("sub2 ");
        QVERIFY(SelectDirectory(chosen, {true, true, true}, 0));
        QCOMPARE(chosen, tree.Path("sub2") + " ");

        typeAndConfirm("");
        // Set again, so that the check after the failure shows that chosen was not written.
        chosen = "kept";
        try {
            SelectDirectory(chosen, {true, true, true}, 0);
            QFAIL("no failure");
        } catch (const FolderAccessError& failure) {
            QCOMPARE(failure.what(), "The folder name is empty");
        }
        QCOMPARE(chosen, QString("kept"));

        // Mode 0500 allows reading and entering but not adding entries, so making "cannot" inside
        // it fails.
        chmod(tree.Path("sub2").toUtf8().constData(), 0500);
        typeAndConfirm(tree.Path("sub2/cannot"));
        // No answer for a question box is prepared here, so a question would leave this call
        // waiting. The path is returned although the folder could not be made, and the caller has
        // to look for itself.
        QVERIFY(SelectDirectory(chosen, {true, true, false}, 0));
        QCOMPARE(chosen, tree.Path("sub2/cannot"));
        QVERIFY(!QFileInfo::exists(chosen));
        // Makes the folder writable again, so that the tree can be cleared away.
        chmod(tree.Path("sub2").toUtf8().constData(), 0700);
    }
};

QTEST_MAIN(BrowserControlsTest)
#include "browser_controls_test.moc"
