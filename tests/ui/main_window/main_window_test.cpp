// The main window through its own menus and events, with the real settings file in a
// private configuration folder and a private working folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "click_area.h"
#include "main_window.h"
#include "message_dialogs.h"
#include "settings_store.h"
#include "trim.h"
#include "unwritable_store.h"

namespace {

// Path of the configuration folder that the tests share. main sets it once before any window
// exists and exports the same path as XDG_CONFIG_HOME, so a file written here by hand is the one
// the window reads. SetUp empties it, so no stored value passes from one test to the next.
QString g_configHome;

// The base name has to match the key that Stored opens, because tests write raw text through this
// path and read it back through TRegIniFile.
QString StorePath() { return g_configHome + QStringLiteral("/Bindlestow.ini"); }

// The ASSERT macros return from the function they stand in, so this helper must be void. A failed
// one ends the helper only: the calling test is marked as failed but carries on.
void WriteRawStore(const QByteArray& text) {
  // Each write gets a modification time of its own, as writes of another running copy
  // have: the store notices a change by the file's size and time, and two writes of the
  // same size within one millisecond would otherwise look alike.
  static int writes = 0;
  QFile file(StorePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
  // The buffered text has to reach the file before the time is set; a write at closing would
  // replace the chosen time with the current one.
  file.flush();
  // The counter is static, so it keeps rising over all tests of the run. The first write is
  // stamped one second ahead of the clock and the second two seconds ahead, so two writes in the
  // same millisecond still differ by a second.
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(++writes),
                               QFileDevice::FileModificationTime));
}

// Opens the store afresh at each call, so it sees what a window has just written. The default text
// tells a value that was never written from one stored as empty.
QString Stored(const char* section, const char* name) {
  return TRegIniFile(QStringLiteral("Bindlestow")).ReadString(section, name, QStringLiteral("<absent>"));
}

// Gives each test an empty store, a working folder holding the sound file, and a record of the
// message boxes in the order they were shown. The window is made by Show and not by SetUp, so a
// test can prepare the store first.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(g_configHome).removeRecursively();
    QDir().mkpath(g_configHome);
    ASSERT_TRUE(m_work.isValid());
    // Resolves symbolic links in the temporary path, since the tests compare this text with the
    // folder names that the window and QDir::currentPath report.
    m_start = QDir(m_work.path()).canonicalPath();
    ASSERT_TRUE(QDir::setCurrent(m_start));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SOUND_FILE), m_start + QStringLiteral("/Zazeza.wav")));
    // Boxes are recorded instead of waiting for a user, so a test can trigger a failing command
    // and check its box afterwards.
    toolkit::SetMessageAnswerer([this](const toolkit::Message& m) { m_messages.push_back(m); });
  }
  void TearDown() override {
    // The order matters: the window goes while the answerer is still in place, then the answerer
    // goes because it holds a pointer to this fixture, and last the process leaves the working
    // folder, which is deleted together with m_work.
    m_form.reset();
    toolkit::SetMessageAnswerer({});
    QDir::setCurrent(QDir::tempPath());
  }

  // May be called again within a test. The new window is constructed while the previous one still
  // exists, and the assignment then destroys the old one, so a reference from an earlier call must
  // not be used any more.
  TForm1& Show() {
    m_form = std::make_unique<TForm1>();
    m_form->show();
    return *m_form;
  }

  // The texts of the error boxes shown so far; forgets them.
  std::vector<QString> ErrorBoxes() {
    // A box of another kind fails the test here, so a test that expects an information box has to
    // drop it from m_messages first. Because the record is emptied, each call covers only the
    // boxes since the last one.
    std::vector<QString> texts;
    for (const auto& m : m_messages) {
      EXPECT_EQ(m.kind, toolkit::MessageKind::ErrorReport);
      EXPECT_EQ(m.caption, "Bindlestow");
      texts.push_back(m.text);
    }
    m_messages.clear();
    return texts;
  }

  // The order is Overwrite, Preview Contents, Zip Preview, Play Sound; the expected lists in the
  // case tables depend on it.
  std::vector<bool> Marks() const {
    return {m_form->Overwrite1->isChecked(), m_form->PreviewZipFileContents1->isChecked(),
            m_form->ZipPreview->isChecked(), m_form->PlaySound1->isChecked()};
  }

  QTemporaryDir m_work;
  QString m_start;
  std::unique_ptr<TForm1> m_form;
  std::vector<toolkit::Message> m_messages;
};

using Strings = std::vector<QString>;

TEST_F(MainWindowTest, LayoutOfTheControls) {
  TForm1& form = Show();
  EXPECT_EQ(form.windowTitle(), "Bindlestow");
  EXPECT_EQ(form.centralWidget()->size(), QSize(609, 549));
  // The 549 pixels are the central widget's alone. The menu bar adds its own height on top, which
  // varies with the font, so the total is worked out rather than written as a number.
  EXPECT_EQ(form.size(), QSize(609, 549 + form.menuBar()->height()));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  // The icon at every size of the icon theme; the 32-pixel one is the window's own.
  const QList<QSize> iconSizes = form.windowIcon().availableSizes();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(iconSizes.contains(QSize(size, size))) << size;

  struct Place {
    const char* name;
    QRect rect;
  };
  const Place places[] = {
      {"Image2", {0, 0, 610, 550}},    {"Label1", {149, 98, 32, 13}},    {"Image4", {456, 136, 105, 25}},
      {"Image1", {30, 352, 75, 17}},   {"Image3", {472, 352, 105, 17}},  {"ZipList", {23, 374, 561, 150}},
      {"Edit1", {252, 137, 199, 21}},
  };
  for (const Place& p : places) {
    auto* w = form.findChild<QWidget*>(QString::fromLatin1(p.name));
    ASSERT_NE(w, nullptr) << p.name;
    EXPECT_EQ(w->geometry(), p.rect) << p.name;
    // A geometry is relative to the parent, so the rectangles mean the same place only while each
    // control sits directly on the central widget.
    EXPECT_EQ(w->parentWidget(), form.centralWidget()) << p.name;
  }
  EXPECT_EQ(form.Image2->pixmap().size(), QSize(609, 550));
  EXPECT_FALSE(form.Label1->isVisible());
  for (auto* area : {form.Image1, form.Image3, form.Image4}) {
    EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
  }

  // Labels: left edges, fonts, white bold; empty at start.
  struct LabelLook {
    QLabel* label;
    QPoint at;
    int pixels;
  };
  for (const LabelLook& l : {LabelLook{form.Label3, {30, 324}, 8}, LabelLook{form.Label2, {316, 324}, 11}}) {
    EXPECT_EQ(l.label->pos(), l.at);
    EXPECT_EQ(l.label->font().pixelSize(), l.pixels);
    EXPECT_TRUE(l.label->font().bold());
    EXPECT_EQ(l.label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_FALSE(l.label->autoFillBackground());
    EXPECT_TRUE(l.label->text().isEmpty());
    l.label->setText(QStringLiteral("12 Items Selected"));
    // Delivers any events the new text has posted, so that position and width are read after the
    // label has adjusted. The left edge must stay and the width must hold the whole text.
    QApplication::sendPostedEvents();
    EXPECT_EQ(l.label->pos(), l.at);
    EXPECT_GE(l.label->width(), l.label->fontMetrics().horizontalAdvance(l.label->text()));
  }
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_TRUE(QStringList({"Liberation Sans", "DejaVu Sans"}).contains(QFontInfo(form.font()).family()));
  EXPECT_TRUE(form.Edit1->isReadOnly());
  EXPECT_EQ(form.Edit1->font().pixelSize(), 11);

  // Hints over the member list (and the file list, which brings its own), and over the
  // controls that have keys of their own, naming the keys; nowhere else.
  QMap<QString, QString> hinted;
  // Goes through every widget instead of the expected ones, so a hint that turns up on some other
  // control makes the maps differ.
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (!w->toolTip().isEmpty()) hinted[w->objectName()] = w->toolTip();
  }
  hinted.remove(QStringLiteral("FileListBox1"));
  const QMap<QString, QString> expected{
      {"ZipList", "Right-click to clear the panel's contents"},
      {"Edit1", "Return, Space or F4: choose the target folder"},
      {"Image4", "Choose the target folder (Return, Space or F4 on the target box)"},
      {"Image1", "Make the member list shorter (Ctrl+Minus)"},
      {"Image3", "Make the member list longer (Ctrl+Plus)"},
  };
  EXPECT_EQ(hinted, expected);
}

// The fixed size is settled when the window is made: a box shown by the start-up step,
// before the window first appears, once left it at a default size.
TEST_F(MainWindowTest, SizeIsFixedBeforeTheFirstShowing) {
  TForm1 form;
  EXPECT_EQ(form.centralWidget()->size(), QSize(609, 549));
  // The window has not been shown, so the menu bar may not have its final height yet; the size
  // hint gives the height it will ask for.
  EXPECT_EQ(form.size(), QSize(609, 549 + form.menuBar()->sizeHint().height()));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

TEST_F(MainWindowTest, MemberListColumns) {
  TForm1& form = Show();
  const struct {
    const char* caption;
    Qt::Alignment alignment;
    int width;
  } columns[] = {
      {"Index", Qt::AlignLeft, 38},         {"Date", Qt::AlignHCenter, 60},         {"Time", Qt::AlignHCenter, 50},
      {"Cmprsd Size", Qt::AlignHCenter, 75}, {"Original Size", Qt::AlignHCenter, 75}, {"%", Qt::AlignHCenter, 30},
      {"Method", Qt::AlignHCenter, 55},      {"Attributes", Qt::AlignHCenter, 57},    {"         Item Name", Qt::AlignLeft, 115},
  };
  QHeaderView* header = form.ZipList->header();
  ASSERT_EQ(header->count(), 9);
  int total = 0;
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(form.ZipListModel->headerData(c, Qt::Horizontal).toString(), columns[c].caption);
    EXPECT_EQ(header->sectionSize(c), columns[c].width) << c;
    // The model may add a vertical flag to the alignment; the mask leaves just the horizontal part
    // for the comparison.
    const auto align = form.ZipListModel->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
    EXPECT_EQ(align & Qt::AlignHorizontal_Mask, columns[c].alignment) << c;
    total += header->sectionSize(c);
  }
  // The widths add up as 38 + 60 + 50 + 75 + 75 + 30 + 55 + 57 + 115 = 555, which fits within the
  // list's width of 561.
  EXPECT_EQ(total, 555);
  EXPECT_FALSE(form.ZipList->rootIsDecorated());
  EXPECT_EQ(form.ZipList->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(form.ZipList->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(form.ZipList->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(form.ZipList->isSortingEnabled());
  EXPECT_TRUE(header->sectionsClickable());
}

// Rows come back exactly as appended, over several batches, with empty texts and
// texts of two UTF-16 units a character; clearing starts again from row 0.
TEST(MemberListModel, RowsKeepTheirTextsAcrossBatches) {
  MemberListModel model;
  const QString wide = QString::fromUtf8("\xf0\x9f\x98\x80 \xc3\xa9t\xc3\xa9/") + QString(300, QLatin1Char('n'));
  std::vector<MemberListModel::Row> appended;
  for (int i = 0; i < 5; ++i) {
    MemberListModel::Row row;
    // Texts are made of row and column, so a misplaced one shows: row 2, column 1 holds "21".
    // Every third cell is empty: row 0 at columns 0, 3 and 6, row 1 at 2, 5 and 8. The long text
    // is added in column 8 of the rows where that cell is not empty.
    for (int c = 0; c < MemberListModel::kColumns; ++c)
      row[static_cast<size_t>(c)] = (i + c) % 3 == 0 ? QString() : QString::number(i * 10 + c) + (c == 8 ? wide : QString());
    appended.push_back(row);
  }
  // The second round fills the model again after Clear, so a position or text kept from the first
  // round would show up as a wrong row.
  for (int round = 0; round < 2; ++round) {
    // The batches hold two, zero, one and two rows. The empty one in the middle must add no row
    // and must not shift those that follow.
    model.AppendRows({appended[0], appended[1]});
    model.AppendRows({});
    model.AppendRows({appended[2]});
    model.AppendRows({appended[3], appended[4]});
    ASSERT_EQ(model.rowCount(), 5);
    for (int r = 0; r < 5; ++r) {
      EXPECT_EQ(model.RowAt(r), appended[static_cast<size_t>(r)]) << r;
      for (int c = 0; c < MemberListModel::kColumns; ++c)
        EXPECT_EQ(model.data(model.index(r, c)).toString(), appended[static_cast<size_t>(r)][static_cast<size_t>(c)]);
    }
    // With five rows the last valid index is 4, so 5 is the nearest index that must be refused.
    EXPECT_THROW(model.RowAt(5), std::out_of_range);
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
  }
}

TEST_F(MainWindowTest, MenusAndContextMenus) {
  TForm1& form = Show();
  using Item = std::pair<QString, QString>;  // object name, caption
  // The first four entries stand in menu bar order, because their index is also used to look up
  // the bar's actions. The two context menus have to stay last, as they are not on the bar.
  const std::vector<std::pair<Item, std::vector<Item>>> menus = {
      {{"myMenu", "&File"}, {{"myMenuExit", "&Exit"}}},
      // The integrity test comes after the two actions, behind a separator ({"", ""}).
      {{"Actions1", "&Actions"}, {{"Unzip1", "&Unzip"}, {"Zip1", "&Zip"}, {"", ""}, {"Test1", "&Test"}}},
      {{"Options1", "&Options"},
       {{"PreviewZipFileContents1", "&View Zip File Contents"},
        {"ZipPreview", "View &Total Unzipped Size Amount"},
        {"Overwrite1", "Overwrite &Files w/o Warning"},
        {"PlaySound1", "Play Sound"}}},
      {{"Help1", "&Help"}, {{"myMenuAbout", "&About"}}},
      {{"PopupMenu1", ""}, {{"Clear1", "Clear All Contents"}}},
      {{"PopupMenu2", ""}, {{"Unzip2", "Unzip"}, {"Zip2", "Zip"}, {"Refresh1", "Refresh"}, {"SelectAll1", "Select All"}}},
  };
  const QList<QAction*> bar = form.menuBar()->actions();
  ASSERT_EQ(bar.size(), 4);
  for (size_t m = 0; m < menus.size(); ++m) {
    const auto& [menuItem, items] = menus[m];
    auto* menu = form.findChild<QMenu*>(menuItem.first);
    ASSERT_NE(menu, nullptr) << menuItem.first.toStdString();
    if (m < 4) {
      EXPECT_EQ(bar[static_cast<int>(m)]->menu(), menu);
      EXPECT_EQ(menu->title(), menuItem.second);
    }
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), static_cast<int>(items.size()));
    QSet<QChar> accessKeys;  // no two items of one menu share an access key
    for (size_t i = 0; i < items.size(); ++i) {
      // An empty object name marks a separator in the table. Its name and text are still compared
      // below, so both must be empty on the real separator too.
      EXPECT_EQ(actions[static_cast<int>(i)]->isSeparator(), items[i].first.isEmpty());
      if (const qsizetype amp = items[i].second.indexOf('&'); amp >= 0) {
        // The access key is the letter after the ampersand, lowered because case makes no
        // difference: "View &Total Unzipped Size Amount" gives t. Items without an ampersand, such
        // as "Play Sound", are passed over.
        const QChar key = items[i].second.at(amp + 1).toLower();
        EXPECT_FALSE(accessKeys.contains(key)) << items[i].second.toStdString();
        accessKeys.insert(key);
      }
      EXPECT_EQ(actions[static_cast<int>(i)]->objectName(), items[i].first);
      EXPECT_EQ(actions[static_cast<int>(i)]->text(), items[i].second);
      EXPECT_TRUE(actions[static_cast<int>(i)]->shortcut().isEmpty());
      EXPECT_EQ(actions[static_cast<int>(i)]->isCheckable(), menuItem.first == "Options1");
    }
  }
  EXPECT_EQ(form.ZipList->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(MainWindowTest, FirstRunWithAnEmptyStore) {
  TForm1& form = Show();
  EXPECT_TRUE(ErrorBoxes().empty());
  EXPECT_EQ(Marks(), std::vector<bool>(4, true));
  EXPECT_EQ(form.ZipList->height(), 150);
  EXPECT_EQ(form.Edit1->text(), m_start);
  EXPECT_EQ(form.Directory(), m_start);
  EXPECT_EQ(form.SoundFilePath, m_start + "/Zazeza.wav");
  EXPECT_EQ(form.Label1->text(), form.SoundFilePath);
  EXPECT_TRUE(form.MediaPlayer1.IsOpen());  // the cue played
  EXPECT_TRUE(QFile::exists(StorePath()));
  EXPECT_EQ(QFile(StorePath()).size(), 0);  // opened, nothing written

  form.myMenuExit->trigger();
  EXPECT_FALSE(form.isVisible());
  const std::pair<const char*, QString> written[] = {
      {"Last Directory", m_start}, {"Last Target", m_start}, {"Preview Contents", "true"}, {"Zip Preview", "true"},
      {"Overwrite OK", "true"},    {"Play Sound", "true"},   {"List Height", "150"},
  };
  for (const auto& [name, value] : written) {
    // The section follows from the start of the name: "Last Target" belongs to Directory, while
    // "List Height" does not start with "Last" and so belongs to Options.
    const char* section = QByteArray(name).startsWith("Last") ? "Directory" : "Options";
    EXPECT_EQ(Stored(section, name), value) << name;
  }
}

// After trimming, exactly "false" clears a mark and exactly "true" sets it; any other text leaves
// the mark as it was, which is set in a new window. The cue is stricter: "TRUE" or "1" leaves Play
// Sound marked but plays nothing, while " true " plays. An absent value plays as well, as the
// first-run test shows.
TEST_F(MainWindowTest, StoredSwitchesByTheSwitchRule) {
  struct Case {
    std::array<const char*, 4> stored;  // Overwrite OK, Preview Contents, Zip Preview, Play Sound
    std::vector<bool> marks;
    bool played;
  };
  const Case cases[] = {
      {{"false", "false", "false", "false"}, {false, false, false, false}, false},
      {{"true", "false", "true", "false"}, {true, false, true, false}, false},
      {{"False", "FALSE", "True", "TRUE"}, {true, true, true, true}, false},
      {{"no", "yes", "0", "1"}, {true, true, true, true}, false},
      {{"  false  ", "\tfalse", "false ", " true "}, {false, false, false, true}, true},
      {{"", "", "   ", ""}, {true, true, true, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored[0]);
    QByteArray ini = "[Options]\n";
    const char* names[] = {"Overwrite%20OK", "Preview%20Contents", "Zip%20Preview", "Play%20Sound"};
    // The names must stand in the order of Case::stored. The quotes keep the blanks around a
    // value, which reading an ini file would otherwise strip, leaving the trimming untested.
    for (int i = 0; i < 4; ++i) ini += QByteArray(names[i]) + "=\"" + c.stored[static_cast<size_t>(i)] + "\"\n";
    WriteRawStore(ini);
    Show();
    EXPECT_TRUE(ErrorBoxes().empty());
    EXPECT_EQ(Marks(), c.marks);
    EXPECT_EQ(m_form->MediaPlayer1.IsOpen(), c.played);
    // The remembered value is the trimmed text and not a yes or no, so "TRUE" is kept as "TRUE".
    EXPECT_EQ(settings::LastRead().PlaySoundValue, rtl::Trim(QString::fromLatin1(c.stored[3])));
  }
}

TEST_F(MainWindowTest, FoldersAndListHeightRestored) {
  QDir(m_start).mkpath("stored/last");
  const QString last = m_start + "/stored/last";
  struct Case {
    QByteArray directory;
    QByteArray target;
    QByteArray height;
    QString folder;
    QString edit;
    int listHeight;
  };
  const Case cases[] = {
      {"\"  " + last.toUtf8() + " \"", "/somewhere else", "\" 75 \"", last, "/somewhere else", 75},
      {"", "\"   \"", "50", m_start, m_start, 50},
      {last.toUtf8(), "", "-20", last, last, -20},  // no bounds
      {"", "\"  /t \"", "400", m_start, "/t", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory.toStdString() + " | " + c.target.toStdString() + " | " + c.height.toStdString());
    // The window makes a restored folder the current one, so the case before may have left the
    // process in stored/last. Without this step the next case would start there and look for the
    // sound file there.
    ASSERT_TRUE(QDir::setCurrent(m_start));
    QByteArray ini = "[Directory]\n";
    // An empty entry in the table leaves the key out of the file altogether; it does not store an
    // empty value.
    if (!c.directory.isEmpty()) ini += "Last%20Directory=" + c.directory + "\n";
    if (!c.target.isEmpty()) ini += "Last%20Target=" + c.target + "\n";
    ini += "[Options]\nList%20Height=" + c.height + "\n";
    WriteRawStore(ini);
    Show();
    EXPECT_TRUE(ErrorBoxes().empty());
    EXPECT_EQ(m_form->Directory(), c.folder);
    EXPECT_EQ(QDir::currentPath(), c.folder);
    // A missing or blank target falls back to the folder just restored: the third case has no
    // target and shows stored/last. A given target is trimmed, "  /t " becoming "/t", and need not
    // exist.
    EXPECT_EQ(m_form->Edit1->text(), c.edit);
    EXPECT_EQ(m_form->ZipList->height(), c.listHeight);
    EXPECT_EQ(m_form->ZipList->pos(), QPoint(23, 374));
    EXPECT_EQ(m_form->SoundFilePath, m_start + "/Zazeza.wav");  // the folder at the showing
  }
}

// A failing step is reported and the later steps still run.
TEST_F(MainWindowTest, FailuresAtStartUpAreReportedAndTheRestRuns) {
  struct Case {
    QByteArray ini;
    bool soundFile;
    Strings boxes;
    std::vector<bool> marks;
    int listHeight;
  };
  const QString wav = m_start + "/Zazeza.wav";
  const Case cases[] = {
      {"[Options]\nList%20Height=abc\n", true, {"'abc' is not a valid integer value."}, {true, true, true, true}, 150},
      {"[Options]\nList%20Height=\" 7 5 \"\n", true, {"'7 5' is not a valid integer value."}, {true, true, true, true}, 150},
      {"[Options]\nList%20Height=@Variant(\\0\\0\\0\\x2\\0\\0\\0K)\n", true, {"Invalid data type for 'List Height'"},
       {true, true, true, true}, 150},
      {"[Options]\nOverwrite%20OK=@ByteArray(false)\nZip%20Preview=false\n", true,
       {"Invalid data type for 'Overwrite OK'"}, {true, true, false, true}, 150},
      {"[Options]\nPlay%20Sound=a, b\nPreview%20Contents=false\nList%20Height=100\n", true,
       {"Invalid data type for 'Play Sound'"}, {true, false, true, true}, 100},
      {"[Directory]\nLast%20Target=@Point(1 2)\n[Options]\nList%20Height=75\n", true,
       {"Invalid data type for 'Last Target'"}, {true, true, true, true}, 75},
      {"[Options]\nList%20Height=125\n", false, {"Couldn't open " + wav + "."}, {true, true, true, true}, 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini.toStdString());
    ASSERT_TRUE(QDir::setCurrent(m_start));
    // The removal lasts for the rest of the loop, so the case without a sound file has to be the
    // last one in the table.
    if (!c.soundFile) QFile::remove(wav);
    WriteRawStore(c.ini);
    Show();
    // The whole list is compared, so a case also fails when its one bad value causes a second box.
    EXPECT_EQ(ErrorBoxes(), c.boxes);
    EXPECT_EQ(Marks(), c.marks);
    EXPECT_EQ(m_form->ZipList->height(), c.listHeight);
    EXPECT_EQ(m_form->Edit1->text(), m_start);  // never the placeholder
    EXPECT_FALSE(m_form->MediaPlayer1.IsOpen() && !c.soundFile);
  }
}

TEST_F(MainWindowTest, ALastDirectoryThatCannotBeEnteredIsReported) {
  WriteRawStore("[Directory]\nLast%20Directory=/no/such/folder\n[Options]\nList%20Height=100\n");
  TForm1& form = Show();
  EXPECT_EQ(ErrorBoxes(), Strings{"Cannot open folder \"/no/such/folder\": No such file or directory."});
  // The window stays in the folder it started in, and the target box follows that folder, not the
  // stored one. The list height, read from the same store, is still applied.
  EXPECT_EQ(form.Directory(), m_start);
  EXPECT_EQ(form.Edit1->text(), m_start);
  EXPECT_EQ(form.ZipList->height(), 100);
}

TEST_F(MainWindowTest, ExitAndCloseBoxWriteTheSameValues) {
  QByteArray files[2];
  for (int way = 0; way < 2; ++way) {
    QDir(g_configHome).removeRecursively();
    QDir().mkpath(g_configHome);
    WriteRawStore("[Options]\nZip%20Preview=false\nList%20Height=100\n");
    TForm1& form = Show();
    form.Edit1->setText("  /target with blanks  ");
    form.Overwrite1->trigger();
    if (way == 0) {
      form.myMenuExit->trigger();
    } else {
      EXPECT_TRUE(form.close());
    }
    EXPECT_FALSE(form.isVisible());
    QFile file(StorePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    files[way] = file.readAll().replace(m_start.toUtf8(), "<start>");
    // The target is stored with its blanks; they are trimmed when it is read at the next start,
    // not when it is written.
    EXPECT_EQ(Stored("Directory", "Last Target"), "  /target with blanks  ");
    EXPECT_EQ(Stored("Options", "Zip Preview"), "false");
    EXPECT_EQ(Stored("Options", "Overwrite OK"), "false");
    EXPECT_EQ(Stored("Options", "List Height"), "100");
    m_form.reset();
  }
  // Comparing the whole files also catches a value that just one of the two ways writes.
  EXPECT_EQ(files[0], files[1]);
}

TEST_F(MainWindowTest, AFailedWriteAtCloseKeepsTheWindowOpen) {
  struct Case {
    QByteArray before;
    QString box;
  };
  // The two cases fail at different steps: in an empty store the section itself cannot be created,
  // while with the section present the first value written to it fails.
  const Case cases[] = {
      {"", "Failed to create key Directory."},
      {"[Directory]\nLast%20Target=/old\n", "Failed to set data for 'Last Directory'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.toStdString());
    WriteRawStore(c.before);
    TForm1& form = Show();
    {
      // Its lifetime sets how long writing fails: both attempts to close must lie inside this
      // block, and the successful one after it.
      const UnwritableStore unwritable(g_configHome);
      form.myMenuExit->trigger();
      EXPECT_TRUE(form.isVisible());
      EXPECT_FALSE(form.close());
      EXPECT_TRUE(form.isVisible());
      // Two attempts give two boxes, so each attempt stops at its first failed write and does not
      // go on to report the remaining values.
      EXPECT_EQ(ErrorBoxes(), (Strings{c.box, c.box}));
    }
    QFile file(StorePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), c.before);
    // Writable again: the next close goes through.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(Stored("Options", "List Height"), "150");
  }
}

TEST_F(MainWindowTest, SwitchCommandsWriteFirstThenChangeTheirMark) {
  TForm1& form = Show();
  const std::pair<QAction*, const char*> switches[] = {
      {form.Overwrite1, "Overwrite OK"},
      {form.PreviewZipFileContents1, "Preview Contents"},
      {form.ZipPreview, "Zip Preview"},
      {form.PlaySound1, "Play Sound"},
  };
  for (const auto& [item, name] : switches) {
    SCOPED_TRACE(name);
    // Each switch starts with no store at all. That makes the failure one of creating the section,
    // and it lets the check for absent values below prove that the other switches were not
    // written.
    QDir(g_configHome).removeRecursively();
    QDir().mkpath(g_configHome);
    {
      const UnwritableStore unwritable(g_configHome);
      item->trigger();
    }
    EXPECT_EQ(ErrorBoxes(), Strings{"Failed to create key Options."});
    // A checkable QAction flips its own mark when triggered, so the mark is still set here only if
    // the failed write leads to its being put back.
    EXPECT_TRUE(item->isChecked());

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(Stored("Options", name), "false");
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(Stored("Options", name), "true");
    // Switched on, the listing and the total run at once and, with nothing selected, say so.
    std::erase_if(m_messages, [](const toolkit::Message& m) { return m.kind == toolkit::MessageKind::Information; });
    // Only its own value is written.
    for (const auto& [other, otherName] : switches) {
      if (other != item) {
        EXPECT_EQ(Stored("Options", otherName), "<absent>");
      }
    }
    EXPECT_EQ(Stored("Directory", "Last Directory"), "<absent>");
  }
  EXPECT_TRUE(ErrorBoxes().empty());
  // Play Sound's command opens and plays nothing.
  EXPECT_TRUE(form.MediaPlayer1.IsOpen());
  // The player is still open from the start-up cue. It is closed first so that switching the sound
  // off and on again would reveal any opening by the command.
  form.MediaPlayer1.Close();
  form.PlaySound1->trigger();
  form.PlaySound1->trigger();
  EXPECT_FALSE(form.MediaPlayer1.IsOpen());
}

TEST_F(MainWindowTest, TwoCopiesShareTheOverwriteSwitch) {
  WriteRawStore("[Options]\nPlay%20Sound=false\n");  // one sound device for both copies here
  TForm1& first = Show();
  // Made directly and not through Show, which would destroy the first window; this test needs both
  // alive at once.
  TForm1 second;
  second.show();
  first.Overwrite1->trigger();
  EXPECT_FALSE(first.Overwrite1->isChecked());
  EXPECT_TRUE(second.Overwrite1->isChecked());
  // Emitting the signal stands for opening the menu without showing it. This is the moment when
  // the second window reads the shared switch again; until then it keeps its old mark.
  emit second.Options1->aboutToShow();
  EXPECT_FALSE(second.Overwrite1->isChecked());
  EXPECT_EQ(settings::LastRead().OverwriteValue, "false");
  // The other switches are the window's own.
  first.PlaySound1->trigger();
  EXPECT_TRUE(first.PlaySound1->isChecked());
  emit second.Options1->aboutToShow();
  EXPECT_FALSE(second.PlaySound1->isChecked());
  // A text that is neither word leaves the mark.
  WriteRawStore("[Options]\nOverwrite%20OK=\" TRUE \"\n");
  emit second.Options1->aboutToShow();
  EXPECT_FALSE(second.Overwrite1->isChecked());
  EXPECT_EQ(settings::LastRead().OverwriteValue, "TRUE");
  WriteRawStore("[Options]\nOverwrite%20OK=\" true \"\n");
  emit second.Options1->aboutToShow();
  EXPECT_TRUE(second.Overwrite1->isChecked());
  WriteRawStore("[Options]\nOverwrite%20OK=@ByteArray(true)\n");
  emit second.Options1->aboutToShow();
  // A value of the wrong type is reported, and the mark keeps the state set by the last readable
  // value.
  EXPECT_EQ(ErrorBoxes(), Strings{"Invalid data type for 'Overwrite OK'"});
  EXPECT_TRUE(second.Overwrite1->isChecked());
  // Opening the Actions menu changes nothing.
  emit second.Actions1->aboutToShow();
  EXPECT_TRUE(ErrorBoxes().empty());
  EXPECT_TRUE(second.Overwrite1->isChecked());
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  // The store gets a folder below the temporary one, so SetUp can delete and recreate it while the
  // temporary folder itself stays.
  g_configHome = home.path() + QStringLiteral("/config");
  // Has to be set before the first window opens its settings, or the tests would read and
  // overwrite the real configuration of the user running them.
  qputenv("XDG_CONFIG_HOME", g_configHome.toLocal8Bit());
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Bindlestow"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
