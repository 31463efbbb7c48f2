#pragma once
// TForm1: the main window. It owns the controls, the menus and the one event table, and
// hands each handler's work to the code of its folder.
//
// The central widget is exactly 609 x 549; every control's place is measured from its
// top-left corner. The window is that plus the menu bar, of fixed size, without a
// maximise button, centred on the screen when first shown.
//
// Each control, menu and menu item has the object name by which it is known (Edit1,
// ZipList, Overwrite1, PopupMenu2, ...), so tests and other parts find them with
// findChild. Every handler runs through toolkit::RunHandler (error_report.h): a failure
// stops it and shows the error box.
//
// Events: the window's OnShow (first showing) runs FormShow; OnClose (File > Exit, the
// close box, the system close) runs FormClose, and the window closes only when FormClose
// ran to its end. A close while an unzip or zip runs cancels it as the progress
// window's Cancel does, and the window closes (running FormClose) once it has stopped. Menu items, context menu items and click areas run their handlers as
// the event table in main_window.cpp binds them. The four Options switches are checkable
// items whose marks only their handlers change.
//
// Keys beyond the menus' and the controls' own: Return, Enter, Space, F4 or Alt+Down on
// the target box click the browse area; Ctrl+Minus clicks panel up and Ctrl+Plus (or
// Ctrl+=) panel down, anywhere in the window. Every control carries an accessible name
// (and a description where the name alone says too little).
//
// Paths given from outside (the command line, files dropped from a file manager) are
// opened by OpenPaths (ui/browser/open_paths.h). Drops are refused while an action runs.
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>

#include "media_player.h"
#include "member_list_model.h"
#include "reg_ini_file.h"
#include "unzip_file.h"
#include "zip_file.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TFilterComboBox;
class TForm2;
class ArchiveBridge;
namespace archive {
class ArchiveActions;
}
namespace browser {
class BrowserWindow;
}
namespace toolkit {
class ClickArea;
class EngineWindows;
}

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 609;
  static constexpr int kClientHeight = 549;
  static constexpr int kListHeight = 150;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The About box that Help > About shows; owned by the caller (the program entry).
  void SetAboutBox(TForm2* form2) { Form2 = form2; }

  // The folder that the folder list shows, and moving it there (which makes it the
  // process's working folder). Throws FolderAccessError (a std::runtime_error) when the
  // folder cannot be entered or read.
  QString Directory() const;
  void SetDirectory(const QString& folder);

  // Handlers, named after the control and the event that run them.
  void FormShow();
  void FormClose();
  void myMenuExitClick();
  void myMenuAboutClick();
  void Actions1Click();
  void Options1Click();
  void PreviewZipFileContents1Click();
  void ZipPreviewClick();
  void Overwrite1Click();
  void PlaySound1Click();
  // The archive actions (archive/): unzip, zip, the test, the total and the member listing.
  void Unzip1Click();
  void Unzip2Click();
  void Zip1Click();
  void Zip2Click();
  void Test1Click();
  void ZipPreviewIt();
  void PreviewZipFileContents();
  // The browser (ui/browser).
  void FileListBox1Click();
  void DirectoryListBox1Click();
  void DirectoryListBox1Change();
  void FilterComboBox1Change();
  void DriveComboBox1Change();
  void Refresh1Click();
  void SelectAll1Click();
  void Clear1Click();
  void Image1Click();
  void Image1DblClick();
  void Image3Click();
  void Image3DblClick();
  void Image4Click();

  // Opens `paths` (a relative one taken from `base`) as ui/browser/open_paths.h says:
  // browses to their folder and selects them as the user would, then names in one
  // warning what was left out. A failure goes to the error report.
  void OpenPaths(const QStringList& paths, const QString& base);

  // Runs the handler bound to `control`'s `event` in the event table, through the error
  // report; returns false when it failed. Unbound pairs do nothing and return true.
  enum class Event { Show, Close, Click, DblClick, Change };
  bool Dispatch(const QString& control, Event event);

  // The controls, in the order the window creates them.
  QLabel* Image2 = nullptr;   // the background picture
  QLabel* Label1 = nullptr;   // hidden: the sound file's path
  QLabel* Label3 = nullptr;   // total label
  QLabel* Label2 = nullptr;   // selection label
  toolkit::ClickArea* Image4 = nullptr;  // browse
  toolkit::ClickArea* Image1 = nullptr;  // panel up
  toolkit::ClickArea* Image3 = nullptr;  // panel down
  TDirectoryListBox* DirectoryListBox1 = nullptr;  // folder list
  TFileListBox* FileListBox1 = nullptr;            // file list
  TDriveComboBox* DriveComboBox1 = nullptr;        // drive box
  TFilterComboBox* FilterComboBox1 = nullptr;      // filter box
  QTreeView* ZipList = nullptr;          // member list
  MemberListModel* ZipListModel = nullptr;
  QLineEdit* Edit1 = nullptr;            // target folder
  TMediaPlayer MediaPlayer1;
  // The engine components, created after the player, unzip first; each loads its
  // engine library and throws EngineLoadError when it cannot.
  TUnzipFile UnzipFile1;
  TZipFile ZipFile1;

  // Main menu.
  QMenu* myMenu = nullptr;
  QAction* myMenuExit = nullptr;
  QMenu* Actions1 = nullptr;
  QAction* Unzip1 = nullptr;
  QAction* Zip1 = nullptr;
  QAction* Test1 = nullptr;
  QMenu* Options1 = nullptr;
  QAction* PreviewZipFileContents1 = nullptr;
  QAction* ZipPreview = nullptr;
  QAction* Overwrite1 = nullptr;
  QAction* PlaySound1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* myMenuAbout = nullptr;
  // Context menus: PopupMenu1 over ZipList, PopupMenu2 over the file list.
  QMenu* PopupMenu1 = nullptr;
  QAction* Clear1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* Unzip2 = nullptr;
  QAction* Zip2 = nullptr;
  QAction* Refresh1 = nullptr;
  QAction* SelectAll1 = nullptr;

  // Opened by the first showing, kept until the end.
  std::unique_ptr<TRegIniFile> SettingsFile;
  // The sound file's path, built by the first showing from the working folder then.
  QString SoundFilePath;
  // The file list's folder at the user's last click on it, exactly (empty until then).
  QString CurrentFolder;

  TForm2* Form2 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  void CreateKeys();
  void NameForAssistiveTechnologies();
  // Runs an unzip or zip; a close asked for meanwhile happens once it has stopped.
  template <typename Action>
  void RunAction(Action action);
  void BindEvents();
  void CreateArchiveActions();
  TRegIniFile& Store();
  // A switch command: writes the item's new value, then changes its mark; returns
  // whether the switch is now on.
  bool SwitchCommand(QAction* item, const QString& name);

  // What the browser's handlers see of this window.
  std::unique_ptr<browser::BrowserWindow> m_browser;
  // What the archive actions see of this window, the actions themselves (with their
  // texts and path buffers), and the engine's own windows handed to the components.
  std::unique_ptr<ArchiveBridge> m_archiveWindow;
  std::unique_ptr<archive::ArchiveActions> m_archiveActions;
  std::unique_ptr<toolkit::EngineWindows> m_engineWindows;
  bool m_shown = false;
  bool m_actionRunning = false;
  bool m_closeAfterAction = false;
};
