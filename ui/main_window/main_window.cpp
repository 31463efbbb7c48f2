#include "main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QShortcut>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QScreen>
#include <QShowEvent>
#include <QTreeView>
#include <stdexcept>

#include "about_box.h"
#include "archive_actions.h"
#include "archive_bridge.h"
#include "browser_handlers.h"
#include "click_area.h"
#include "engine_windows.h"
#include "error_report.h"
#include "focus_keeper.h"
#include "message_dialogs.h"
#include "open_paths.h"
#include "screen_place.h"
#include "settings_store.h"
#include "sound_cue.h"
#include "t_directory_list_box.h"
#include "t_drive_combo_box.h"
#include "t_file_list_box.h"
#include "t_filter_combo_box.h"
#include "file_name.h"
#include "trim.h"

namespace {

// The window's font: the plain sans-serif face, by pixel height.
QFont WindowFont(int pixelHeight, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

// The status labels' width follows their text, their left edge staying: a new text
// asks the labels' parent to lay out again, and that request resizes them.
class FollowTextWidth : public QObject {
 public:
  FollowTextWidth(QWidget* parent, std::initializer_list<QLabel*> labels) : QObject(parent), m_labels(labels) {
    parent->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) {
      for (QLabel* label : m_labels) label->adjustSize();
    }
    return false;
  }

 private:
  std::vector<QLabel*> m_labels;
};

void SetStatusStyle(QLabel* label, int pixelHeight) {
  label->setFont(WindowFont(pixelHeight, true));
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setAutoFillBackground(false);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(palette);
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption, bool checkable = false) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  if (checkable) {
    item->setCheckable(true);
    item->setChecked(true);
  }
  return item;
}

// Runs a function given to it; lets the event table bind any signal by its meta-method.
class EventRelay : public QObject {
  Q_OBJECT
 public:
  EventRelay(QObject* parent, std::function<void()> run) : QObject(parent), m_run(std::move(run)) {}
  Q_SLOT void Fire() { m_run(); }

 private:
  std::function<void()> m_run;
};

// The target box's keys: Return, Enter, Space and F4, and Alt+Down as on a drop-down
// box, click the browse area. The box is read-only, so none of them has a meaning of
// its own there.
class BrowseKeys : public QObject {
 public:
  BrowseKeys(QWidget* box, toolkit::ClickArea* browse) : QObject(box), m_browse(browse) { box->installEventFilter(this); }

  static bool IsBrowseKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
      case Qt::Key_F4:
        return modifiers == Qt::NoModifier;
      case Qt::Key_Down:
        return modifiers == Qt::AltModifier;
      default:
        return false;
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && IsBrowseKey(*static_cast<QKeyEvent*>(event))) {
      m_browse->Press();
      return true;
    }
    // Claimed before any shortcut of the window can take them.
    if (event->type() == QEvent::ShortcutOverride && IsBrowseKey(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      return true;
    }
    return false;
  }

 private:
  toolkit::ClickArea* m_browse;
};

// The local files of a drag, when it carries any (a file manager's text/uri-list).
QStringList DraggedPaths(const QMimeData* data) {
  static const QString kUriList = QStringLiteral("text/uri-list");
  if (data == nullptr || !data->hasFormat(kUriList)) return {};
  return browser::LocalPathsOfUriList(data->data(kUriList));
}

}  // namespace

// The event table: every event of the window and its controls that runs a handler.
// Nothing else of the window is handled. Rows are bound by BindEvents below.
namespace {
struct EventBinding {
  const char* control;
  TForm1::Event event;
  void (TForm1::*handler)();
};

const EventBinding kEventTable[] = {
    {"Form1", TForm1::Event::Show, &TForm1::FormShow},
    {"Form1", TForm1::Event::Close, &TForm1::FormClose},
    {"myMenuExit", TForm1::Event::Click, &TForm1::myMenuExitClick},
    {"Actions1", TForm1::Event::Click, &TForm1::Actions1Click},
    {"Options1", TForm1::Event::Click, &TForm1::Options1Click},
    {"PreviewZipFileContents1", TForm1::Event::Click, &TForm1::PreviewZipFileContents1Click},
    {"ZipPreview", TForm1::Event::Click, &TForm1::ZipPreviewClick},
    {"Overwrite1", TForm1::Event::Click, &TForm1::Overwrite1Click},
    {"PlaySound1", TForm1::Event::Click, &TForm1::PlaySound1Click},
    {"myMenuAbout", TForm1::Event::Click, &TForm1::myMenuAboutClick},
    {"Unzip1", TForm1::Event::Click, &TForm1::Unzip1Click},
    {"Zip1", TForm1::Event::Click, &TForm1::Zip1Click},
    {"Test1", TForm1::Event::Click, &TForm1::Test1Click},
    {"Unzip2", TForm1::Event::Click, &TForm1::Unzip2Click},
    {"Zip2", TForm1::Event::Click, &TForm1::Zip2Click},
    {"Clear1", TForm1::Event::Click, &TForm1::Clear1Click},
    {"Refresh1", TForm1::Event::Click, &TForm1::Refresh1Click},
    {"SelectAll1", TForm1::Event::Click, &TForm1::SelectAll1Click},
    {"FileListBox1", TForm1::Event::Click, &TForm1::FileListBox1Click},
    {"DirectoryListBox1", TForm1::Event::Click, &TForm1::DirectoryListBox1Click},
    {"DirectoryListBox1", TForm1::Event::Change, &TForm1::DirectoryListBox1Change},
    {"DriveComboBox1", TForm1::Event::Change, &TForm1::DriveComboBox1Change},
    {"FilterComboBox1", TForm1::Event::Change, &TForm1::FilterComboBox1Change},
    {"Image4", TForm1::Event::Click, &TForm1::Image4Click},
    {"Image1", TForm1::Event::Click, &TForm1::Image1Click},
    {"Image1", TForm1::Event::DblClick, &TForm1::Image1DblClick},
    {"Image3", TForm1::Event::Click, &TForm1::Image3Click},
    {"Image3", TForm1::Event::DblClick, &TForm1::Image3DblClick},
};

// The window as the browser's handlers see it.
class BrowserView final : public browser::BrowserWindow {
 public:
  explicit BrowserView(TForm1& form) : m_form(form) {}
  TFileListBox& FileList() override { return *m_form.FileListBox1; }
  TDirectoryListBox& DirectoryList() override { return *m_form.DirectoryListBox1; }
  TFilterComboBox& FilterBox() override { return *m_form.FilterComboBox1; }
  void SetCurrentFolder(const QString& folder) override { m_form.CurrentFolder = folder; }
  void SetSelectionText(const QString& text) override { m_form.Label2->setText(text); }
  void SetTotalText(const QString& text) override { m_form.Label3->setText(text); }
  void ClearMemberRows() override { m_form.ZipListModel->Clear(); }
  int MemberListHeight() const override { return m_form.ZipList->height(); }
  void SetMemberListHeight(int height) override {
    m_form.ZipList->resize(m_form.ZipList->width(), height);
  }
  void SetTargetText(const QString& text) override { m_form.Edit1->setText(text); }
  QWidget* DialogParent() override { return &m_form; }
  void RunFileListClick() override { m_form.FileListBox1Click(); }

 private:
  TForm1& m_form;
};

// The program's icon at each size it comes in: the 32-pixel window icon and the other
// sizes of the icon theme, so that the window system shows the best one in each place
// (title bar, task bar, window switcher).
QIcon ProgramIcon() {
  QIcon icon(QStringLiteral(":/main_window/icon.png"));
  for (const int size : {16, 24, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/main_window/icons/%1.png").arg(size), QSize(size, size));
  return icon;
}
}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Bindlestow"));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(WindowFont(11));
  m_browser = std::make_unique<BrowserView>(*this);
  CreateControls();
  CreateMenus();
  CreateArchiveActions();
  BindEvents();
  CreateKeys();
  NameForAssistiveTechnologies();
  setAcceptDrops(true);
  // Fixed size: the central widget's plus the menu bar, settled now, so that the window
  // has it even when the start-up step shows a box before the window first appears.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  layout()->activate();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  client->setFixedSize(kClientWidth, kClientHeight);
  QPalette palette = client->palette();
  palette.setColor(QPalette::Window, QColor(192, 192, 192));  // silver, hidden under the picture
  client->setPalette(palette);
  client->setAutoFillBackground(true);
  setCentralWidget(client);

  Image2 = new QLabel(client);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(0, 0, 610, 550);
  Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image2->setPixmap(QPixmap(QStringLiteral(":/main_window/background.png")));

  Label1 = new QLabel(QStringLiteral("Label1"), client);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(149, 98, 32, 13);
  Label1->hide();

  Label3 = new QLabel(client);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setGeometry(30, 324, 5, 13);
  SetStatusStyle(Label3, 8);

  Label2 = new QLabel(client);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(316, 324, 5, 13);
  SetStatusStyle(Label2, 11);
  new FollowTextWidth(client, {Label3, Label2});

  const auto clickArea = [client](const char* name, int x, int y, int w, int h) {
    auto* area = new toolkit::ClickArea(client);
    area->setObjectName(QString::fromLatin1(name));
    area->setGeometry(x, y, w, h);
    return area;
  };
  Image4 = clickArea("Image4", 456, 136, 105, 25);
  Image1 = clickArea("Image1", 30, 352, 75, 17);
  Image3 = clickArea("Image3", 472, 352, 105, 17);

  // The browser: the lists start on the working folder; the drive box drives the folder
  // list, the folder list the file list, the filter box the file list's mask.
  DirectoryListBox1 = new TDirectoryListBox(client);
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setGeometry(31, 185, 262, 136);
  DirectoryListBox1->SetItemHeight(16);
  FileListBox1 = new TFileListBox(client);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setGeometry(317, 183, 260, 97);
  FileListBox1->SetMask(QStringLiteral("*.zip"));
  FileListBox1->SetMultiSelect(true);
  FileListBox1->SetExtendedSelect(true);
  FileListBox1->SetItemHeight(16);
  FileListBox1->setToolTip(QStringLiteral("Right-click for action commands"));
  DriveComboBox1 = new TDriveComboBox(client);
  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  DriveComboBox1->setGeometry(316, 281, 261, 19);
  FilterComboBox1 = new TFilterComboBox(client);
  FilterComboBox1->setObjectName(QStringLiteral("FilterComboBox1"));
  FilterComboBox1->setGeometry(316, 300, 261, 21);
  FilterComboBox1->SetFilter(QStringLiteral("Zip files (*.zip)|*.zip|All files (*.*)|*.*"));
  DirectoryListBox1->SetFileList(FileListBox1);
  DriveComboBox1->SetDirList(DirectoryListBox1);
  FilterComboBox1->SetFileList(FileListBox1);

  ZipList = new QTreeView(client);
  ZipList->setObjectName(QStringLiteral("ZipList"));
  ZipList->setGeometry(23, 374, 561, kListHeight);
  ZipListModel = new MemberListModel(ZipList);
  ZipListModel->setObjectName(QStringLiteral("ZipListModel"));
  ZipList->setModel(ZipListModel);
  ZipList->setRootIsDecorated(false);
  ZipList->setItemsExpandable(false);
  ZipList->setUniformRowHeights(true);
  ZipList->setSelectionMode(QAbstractItemView::SingleSelection);
  ZipList->setSelectionBehavior(QAbstractItemView::SelectRows);
  ZipList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ZipList->setSortingEnabled(false);
  ZipList->setAllColumnsShowFocus(true);
  ZipList->setToolTip(QStringLiteral("Right-click to clear the panel's contents"));
  ZipList->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = ZipList->header();
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setSortIndicatorShown(false);
  header->setMinimumSectionSize(1);
  for (int column = 0; column < MemberListModel::kColumns; ++column) {
    header->resizeSection(column, MemberListModel::Width(column));
  }

  Edit1 = new QLineEdit(QStringLiteral("Edit1"), client);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(252, 137, 199, 21);
  Edit1->setReadOnly(true);
  // Files dropped on the box go to the window, as anywhere else (it takes no text).
  Edit1->setAcceptDrops(false);

  setTabOrder(FileListBox1, DriveComboBox1);
  setTabOrder(DriveComboBox1, FilterComboBox1);
  setTabOrder(FilterComboBox1, DirectoryListBox1);
  setTabOrder(DirectoryListBox1, ZipList);
  setTabOrder(ZipList, Edit1);
}

void TForm1::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  bar->setNativeMenuBar(false);

  myMenu = bar->addMenu(QStringLiteral("&File"));
  myMenu->setObjectName(QStringLiteral("myMenu"));
  myMenuExit = AddItem(myMenu, "myMenuExit", QStringLiteral("&Exit"));

  Actions1 = bar->addMenu(QStringLiteral("&Actions"));
  Actions1->setObjectName(QStringLiteral("Actions1"));
  Unzip1 = AddItem(Actions1, "Unzip1", QStringLiteral("&Unzip"));
  Zip1 = AddItem(Actions1, "Zip1", QStringLiteral("&Zip"));
  // The integrity test, after the items above and apart from them.
  Actions1->addSeparator();
  Test1 = AddItem(Actions1, "Test1", QStringLiteral("&Test"));

  Options1 = bar->addMenu(QStringLiteral("&Options"));
  Options1->setObjectName(QStringLiteral("Options1"));
  PreviewZipFileContents1 = AddItem(Options1, "PreviewZipFileContents1", QStringLiteral("&View Zip File Contents"), true);
  ZipPreview = AddItem(Options1, "ZipPreview", QStringLiteral("View &Total Unzipped Size Amount"), true);
  Overwrite1 = AddItem(Options1, "Overwrite1", QStringLiteral("Overwrite &Files w/o Warning"), true);
  PlaySound1 = AddItem(Options1, "PlaySound1", QStringLiteral("Play Sound"), true);

  Help1 = bar->addMenu(QStringLiteral("&Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  myMenuAbout = AddItem(Help1, "myMenuAbout", QStringLiteral("&About"));

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Clear1 = AddItem(PopupMenu1, "Clear1", QStringLiteral("Clear All Contents"));
  connect(ZipList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ZipList->viewport()->mapToGlobal(at)); });

  // Opened over the file list, which binds it.
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  Unzip2 = AddItem(PopupMenu2, "Unzip2", QStringLiteral("Unzip"));
  Zip2 = AddItem(PopupMenu2, "Zip2", QStringLiteral("Zip"));
  Refresh1 = AddItem(PopupMenu2, "Refresh1", QStringLiteral("Refresh"));
  SelectAll1 = AddItem(PopupMenu2, "SelectAll1", QStringLiteral("Select All"));
  FileListBox1->SetPopupMenu(PopupMenu2);
}

// Binds each row of the event table to its control's signal:
//   a menu item's Click       -> QAction::triggered (a checkable item's own flip of its
//                                mark is taken back first: only the handler sets it)
//   a menu's Click            -> QMenu::aboutToShow (the menu is about to open)
//   any other control's Click, DblClick, Change -> its signal clicked(), doubleClicked(),
//                                changed() (the browser controls' Click(), Change())
// The window's own Show and Close come from showEvent and closeEvent.
void TForm1::BindEvents() {
  for (const EventBinding& row : kEventTable) {
    const QString name = QString::fromLatin1(row.control);
    if (name == objectName()) continue;
    QObject* control = findChild<QObject*>(name);
    if (control == nullptr) qFatal("event table: no control %s", row.control);
    const auto handler = row.handler;
    // Whatever a handler shows or disables, the focus comes back to where it was.
    const auto run = [this, handler] {
      const toolkit::FocusKeeper keeper(this);
      toolkit::RunHandler([this, handler] { (this->*handler)(); });
    };

    if (auto* item = qobject_cast<QAction*>(control); item && row.event == Event::Click) {
      connect(item, &QAction::triggered, this, [item, run](bool checked) {
        if (item->isCheckable()) {
          const QSignalBlocker quiet(item);
          item->setChecked(!checked);
        }
        run();
      });
      continue;
    }
    if (auto* menu = qobject_cast<QMenu*>(control); menu && row.event == Event::Click) {
      connect(menu, &QMenu::aboutToShow, this, run);
      continue;
    }
    const char* signal = row.event == Event::Click      ? "clicked()"
                         : row.event == Event::DblClick ? "doubleClicked()"
                         : row.event == Event::Change   ? "changed()"
                                                        : nullptr;
    int index = signal ? control->metaObject()->indexOfSignal(signal) : -1;
    // The browser controls name their events as the toolkit does: Click(), Change().
    if (index < 0 && row.event != Event::DblClick) {
      index = control->metaObject()->indexOfSignal(row.event == Event::Click ? "Click()" : "Change()");
    }
    if (index < 0) qFatal("event table: %s has no signal for its event", row.control);
    auto* relay = new EventRelay(this, run);
    connect(control, control->metaObject()->method(index), relay,
            relay->metaObject()->method(relay->metaObject()->indexOfSlot("Fire()")));
  }
}

bool TForm1::Dispatch(const QString& control, Event event) {
  for (const EventBinding& row : kEventTable) {
    if (control == QLatin1String(row.control) && row.event == event) {
      const auto handler = row.handler;
      return toolkit::RunHandler([this, handler] { (this->*handler)(); });
    }
  }
  return true;
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous() || m_shown) return;
  m_shown = true;
  // Centred; on a screen too small for it, with its title bar and menu on the screen.
  toolkit::CentreInReach(this);
  Dispatch(objectName(), Event::Show);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // While an unzip or zip runs, a close cancels it as the progress window's Cancel
  // does; the window closes once the action has stopped (RunAction).
  if (m_actionRunning) {
    m_closeAfterAction = true;
    m_engineWindows->CancelCommand();
    event->ignore();
    return;
  }
  // A failed write keeps the window open: the user sees the error and can try again.
  if (Dispatch(objectName(), Event::Close)) {
    event->accept();
  } else {
    event->ignore();
  }
}

// Keys for the click areas, which take no focus: each click as the mouse gives it. The
// lists, the boxes and the target box give Ctrl+Minus, Ctrl+Plus and Ctrl+= no meaning,
// so they stay free everywhere in the window (Ctrl+Up and Ctrl+Down move the lists'
// current entry).
void TForm1::CreateKeys() {
  new BrowseKeys(Edit1, Image4);
  const auto bind = [this](std::initializer_list<QKeySequence> keys, toolkit::ClickArea* area) {
    for (const QKeySequence& key : keys) {
      auto* shortcut = new QShortcut(key, this);
      shortcut->setContext(Qt::WindowShortcut);
      connect(shortcut, &QShortcut::activated, area, &toolkit::ClickArea::Press);
    }
  };
  const Qt::KeyboardModifiers keypad = Qt::ControlModifier | Qt::KeypadModifier;
  bind({QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(QKeyCombination(keypad, Qt::Key_Minus))}, Image1);
  bind({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
        QKeySequence(QKeyCombination(keypad, Qt::Key_Plus))},
       Image3);
  Edit1->setToolTip(QStringLiteral("Return, Space or F4: choose the target folder"));
  Image4->setToolTip(QStringLiteral("Choose the target folder (Return, Space or F4 on the target box)"));
  Image1->setToolTip(QStringLiteral("Make the member list shorter (Ctrl+Minus)"));
  Image3->setToolTip(QStringLiteral("Make the member list longer (Ctrl+Plus)"));
}

// What a screen reader says of each control: the lists and boxes by what they hold,
// the click areas as buttons, the status labels by their text with what it counts.
void TForm1::NameForAssistiveTechnologies() {
  const auto name = [](QWidget* widget, const QString& accessibleName, const QString& description = QString()) {
    widget->setAccessibleName(accessibleName);
    if (!description.isEmpty()) widget->setAccessibleDescription(description);
  };
  name(Image2, QStringLiteral("Bindlestow"));
  name(Label2, QString(), QStringLiteral("How many files are selected"));
  name(Label3, QString(), QStringLiteral("Total unpacked size of the selected archives"));
  name(Image4, QStringLiteral("Browse for the target folder"),
       QStringLiteral("Chooses the folder that Unzip and Zip write into"));
  name(Image1, QStringLiteral("Panel up"), QStringLiteral("Makes the member list 25 pixels shorter; Ctrl+Minus"));
  name(Image3, QStringLiteral("Panel down"), QStringLiteral("Makes the member list 25 pixels longer; Ctrl+Plus"));
  name(DirectoryListBox1, QStringLiteral("Folders"), QStringLiteral("Opens the folder chosen"));
  name(FileListBox1, QStringLiteral("Files"),
       QStringLiteral("Selected files are unzipped or zipped; right-click, Shift+F10 or the Menu key for the "
                      "action commands"));
  name(DriveComboBox1, QStringLiteral("Drive"), QStringLiteral("The volume whose folders are shown"));
  name(FilterComboBox1, QStringLiteral("File type"), QStringLiteral("Which files the file list shows"));
  name(ZipList, QStringLiteral("Archive members"), QStringLiteral("The members of the selected archives"));
  name(Edit1, QStringLiteral("Target folder"),
       QStringLiteral("Where Unzip and Zip write; Return, Space or F4 choose another folder"));
}

void TForm1::OpenPaths(const QStringList& paths, const QString& base) {
  if (paths.isEmpty()) return;
  const toolkit::FocusKeeper keeper(this);
  browser::OpenPlan plan = browser::PlanOpening(paths, base);
  toolkit::RunHandler([&] { browser::OpenPlanned(*m_browser, plan); });
  if (!plan.leftOut.empty()) toolkit::ShowWarning(browser::LeftOutText(plan.leftOut));
}

// Files dragged from a file manager: taken while the window takes input (not while an
// action runs or a box is open over it), opened on the drop.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (isEnabled() && !m_actionRunning && !DraggedPaths(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (isEnabled() && !m_actionRunning && !DraggedPaths(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TForm1::dropEvent(QDropEvent* event) {
  const QStringList paths = DraggedPaths(event->mimeData());
  if (!isEnabled() || m_actionRunning || paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Opened once the drag is over: the source waits for the drop's answer meanwhile.
  QMetaObject::invokeMethod(this, [this, paths] { OpenPaths(paths, QString()); }, Qt::QueuedConnection);
}

QString TForm1::Directory() const { return DirectoryListBox1->Directory(); }

void TForm1::SetDirectory(const QString& folder) { DirectoryListBox1->SetDirectory(folder); }

TRegIniFile& TForm1::Store() {
  if (!SettingsFile) throw std::logic_error("The settings store is not open");
  return *SettingsFile;
}

// The start-up step. Each of its steps runs on its own: a step that fails is reported in
// the error box and the steps after it still run, so that one bad value (or a missing
// sound file) does not keep the folders and the list height from being restored, and
// the target box never keeps its placeholder text. A switch whose read failed keeps the
// layout's check mark; a failed Last Directory leaves the folder list where it started;
// a failed Last Target counts as empty; a failed List Height leaves the height at 150.
void TForm1::FormShow() {
  // 1. The sound path, from the working folder now.
  SoundFilePath = sound::SoundFilePathFor(rtl::WorkingFolder());
  MediaPlayer1.SetFileName(SoundFilePath);
  Label1->setText(SoundFilePath);

  // 2. The settings store.
  SettingsFile = std::make_unique<TRegIniFile>(settings::kKey);

  // 3. The four switches, read in this order.
  struct Switch {
    const QString& name;
    QString& lastRead;
    QAction* item;
    bool read = false;
  };
  settings::SwitchTexts& last = settings::LastRead();
  Switch switches[] = {
      {settings::kOverwriteOk, last.OverwriteValue, Overwrite1},
      {settings::kPreviewContents, last.PreviewValue, PreviewZipFileContents1},
      {settings::kZipPreview, last.ZipPreviewValue, ZipPreview},
      {settings::kPlaySound, last.PlaySoundValue, PlaySound1},
  };
  for (Switch& s : switches) {
    s.read = toolkit::RunHandler([&] { s.lastRead = settings::ReadSwitch(Store(), s.name); });
  }
  // 4. Applied in the same order; "true" for Play Sound also plays the cue.
  for (Switch& s : switches) {
    if (!s.read) continue;
    s.item->setChecked(settings::ApplySwitchRule(s.lastRead, s.item->isChecked()));
    if (s.item == PlaySound1 && s.lastRead == settings::kTrue) {
      toolkit::RunHandler([this] { sound::PlaySoundCue(MediaPlayer1); });
    }
  }

  // 5. The two folders.
  QString lastDirectory;
  QString lastTarget;
  toolkit::RunHandler([&] { lastDirectory = settings::ReadTrimmed(Store(), settings::kDirectory, settings::kLastDirectory, {}); });
  toolkit::RunHandler([&] { lastTarget = settings::ReadTrimmed(Store(), settings::kDirectory, settings::kLastTarget, {}); });
  // 6. The folder list.
  if (!lastDirectory.isEmpty()) toolkit::RunHandler([&] { SetDirectory(lastDirectory); });
  // 7. The target box.
  Edit1->setText(lastTarget.isEmpty() ? Directory() : lastTarget);

  // 8. The member list's height, with no bounds.
  toolkit::RunHandler([this] {
    const int height = settings::StrToInt(
        settings::ReadTrimmed(Store(), settings::kOptions, settings::kListHeight, settings::kListHeightDefault));
    ZipList->resize(ZipList->width(), height);
  });
}

// The shut-down step: seven writes in this order; the first that fails stops it.
void TForm1::FormClose() {
  TRegIniFile& store = Store();
  store.WriteString(settings::kDirectory, settings::kLastDirectory, Directory());
  store.WriteString(settings::kDirectory, settings::kLastTarget, Edit1->text());
  settings::WriteSwitch(store, settings::kPreviewContents, PreviewZipFileContents1->isChecked());
  settings::WriteSwitch(store, settings::kZipPreview, ZipPreview->isChecked());
  settings::WriteSwitch(store, settings::kOverwriteOk, Overwrite1->isChecked());
  settings::WriteSwitch(store, settings::kPlaySound, PlaySound1->isChecked());
  store.WriteString(settings::kOptions, settings::kListHeight, QString::number(ZipList->height()));
}

void TForm1::myMenuExitClick() { close(); }

void TForm1::myMenuAboutClick() {
  if (Form2 != nullptr) Form2->exec();
}

void TForm1::Actions1Click() {}

void TForm1::Options1Click() {
  Overwrite1->setChecked(settings::ApplySwitchRule(settings::ReadOverwriteSwitch(Store()), Overwrite1->isChecked()));
}

bool TForm1::SwitchCommand(QAction* item, const QString& name) {
  const bool on = !item->isChecked();
  settings::WriteSwitch(Store(), name, on);
  item->setChecked(on);
  return on;
}

void TForm1::PreviewZipFileContents1Click() {
  if (SwitchCommand(PreviewZipFileContents1, settings::kPreviewContents)) {
    PreviewZipFileContents();
  } else {
    m_archiveActions->PreviewSwitchedOff();
  }
}

void TForm1::ZipPreviewClick() {
  if (SwitchCommand(ZipPreview, settings::kZipPreview)) {
    ZipPreviewIt();
  } else {
    m_archiveActions->TotalSwitchedOff();
  }
}

void TForm1::Overwrite1Click() { SwitchCommand(Overwrite1, settings::kOverwriteOk); }

void TForm1::PlaySound1Click() { SwitchCommand(PlaySound1, settings::kPlaySound); }

// The browser's handlers (ui/browser/browser_handlers.h).
void TForm1::FileListBox1Click() {
  browser::FileListBox1Click(*m_browser);
  ZipPreviewIt();
  PreviewZipFileContents();
}

void TForm1::DirectoryListBox1Click() { browser::DirectoryListBox1Click(*m_browser); }

void TForm1::DirectoryListBox1Change() { browser::DirectoryListBox1Change(*m_browser); }

void TForm1::FilterComboBox1Change() { browser::FilterComboBox1Change(*m_browser); }

void TForm1::DriveComboBox1Change() { browser::DriveComboBox1Change(*m_browser); }

void TForm1::Refresh1Click() { browser::Refresh1Click(*m_browser); }

void TForm1::SelectAll1Click() { browser::SelectAll1Click(*m_browser); }

void TForm1::Clear1Click() { browser::Clear1Click(*m_browser); }

void TForm1::Image1Click() { browser::PanelUp(*m_browser); }

void TForm1::Image1DblClick() { browser::PanelUp(*m_browser); }

void TForm1::Image3Click() { browser::PanelDown(*m_browser); }

void TForm1::Image3DblClick() { browser::PanelDown(*m_browser); }

void TForm1::Image4Click() { browser::Image4Click(*m_browser); }

// The archive actions (archive/), on this window through ArchiveBridge.
void TForm1::CreateArchiveActions() {
  ArchiveWindowParts parts;
  parts.form = this;
  parts.fileList = FileListBox1;
  parts.currentFolder = &CurrentFolder;
  parts.target = Edit1;
  parts.totalLabel = Label3;
  parts.members = ZipListModel;
  parts.playSound = PlaySound1;
  parts.preview = PreviewZipFileContents1;
  parts.total = ZipPreview;
  parts.player = &MediaPlayer1;
  parts.store = [this]() -> TRegIniFile& { return Store(); };
  m_archiveWindow = std::make_unique<ArchiveBridge>(std::move(parts));
  m_engineWindows = std::make_unique<toolkit::EngineWindows>(this);
  m_archiveActions =
      std::make_unique<archive::ArchiveActions>(UnzipFile1, ZipFile1, m_archiveWindow->Parts(m_engineWindows.get()));
}

template <typename Action>
void TForm1::RunAction(Action action) {
  struct Running {
    explicit Running(TForm1& form) : m_form(form) { m_form.m_actionRunning = true; }
    ~Running() {
      m_form.m_actionRunning = false;
      // Closed from the event loop, once this handler and its callers have returned.
      if (m_form.m_closeAfterAction) QMetaObject::invokeMethod(&m_form, &QWidget::close, Qt::QueuedConnection);
      m_form.m_closeAfterAction = false;
    }
    TForm1& m_form;
  } running(*this);
  action();
}

void TForm1::Unzip1Click() {
  RunAction([this] { m_archiveActions->Unzip(); });
}

void TForm1::Unzip2Click() { Unzip1Click(); }

void TForm1::Zip1Click() {
  RunAction([this] { m_archiveActions->Zip(); });
}

void TForm1::Zip2Click() { Zip1Click(); }

void TForm1::Test1Click() { m_archiveActions->Test(); }

void TForm1::ZipPreviewIt() { m_archiveActions->ZipPreviewIt(); }

void TForm1::PreviewZipFileContents() { m_archiveActions->PreviewZipFileContents(); }

#include "main_window.moc"
