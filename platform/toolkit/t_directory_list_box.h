// The folder list: the path from the root folder down to the current folder, one entry
// per level, followed by the current folder's subfolders, each with a folder glyph and
// indented by its level.
//
// Opening an entry (OpenCurrent, a double click, Return) makes its folder the list's
// folder: the folder becomes the process's working folder, a linked drive box moves to
// the folder's volume first (its change event runs then), the linked file list reads the
// new folder, and only then Change is raised. Opening the folder already shown does
// nothing. A single click or an arrow key only selects an entry and raises Click; the
// window's handler opens it from there.
//
// Failures (a folder that vanished, one that cannot be entered or read) are raised as
// FolderAccessError before anything changes: the folder, the working folder, the
// entries and the linked controls stay as they were. Where the failure starts from the
// list's own input (a double click, Return) it goes to the error report instead.
#pragma once

#include <QAbstractItemDelegate>
#include <QIcon>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

class TDriveComboBox;
class TFileListBox;

// A folder that cannot be entered or read. what() is the text for the error box, UTF-8.
class FolderAccessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace toolkit_detail {

// The entries of one folder, as the browser lists show them: names without a path,
// "." and ".." left out, hidden names kept. A symbolic link counts as what it points
// to; dangling links and special files (pipes, sockets, devices) are neither.
struct FolderEntries {
    QStringList folders;
    QStringList files;
};

// Reads the folder; throws FolderAccessError with the system's reason when it cannot.
FolderEntries ReadFolder(const QString& folder);

// Absolute and cleaned ("." and ".." resolved, no trailing "/" except for the root "/").
// A relative folder is taken from the process's working folder.
QString NormalFolder(const QString& folder);

// Sorts names as the lists show them: without regard to case, ties in byte order.
void SortNames(QStringList& names);

// A name as the lists show it: control characters (codes below 32 and 127) as visible
// escapes "\xNN", never as line breaks. The lists keep the name itself for the program.
QString VisibleName(const QString& name);

// Reports a failure that started from a control's own input (not from a handler of the
// window) in the error box, as a failure in a handler would be.
void ReportFailure(const std::exception& failure);

// Draws a list's entries at its item height (`*itemHeight`, read at every layout),
// indented by the level kept in Qt::UserRole, each with `glyph` when one is given.
QAbstractItemDelegate* NewEntryDelegate(QObject* parent, const int* itemHeight,
                                        const QIcon& glyph = QIcon());

// Makes `folder` the process's working folder; throws FolderAccessError on failure.
void ChangeWorkingFolder(const QString& folder);

}  // namespace toolkit_detail

class TDirectoryListBox : public QListWidget {
    Q_OBJECT

  public:
    // Starts on the process's working folder. A working folder that cannot be read shows
    // its path entries only.
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    ~TDirectoryListBox() override;

    // The current folder: a full path, "/" for the root, otherwise without a trailing "/".
    QString Directory() const;

    // Moves the list to `folder` (relative names from the working folder). Does nothing
    // when it is the folder shown. Throws FolderAccessError, changing nothing.
    void SetDirectory(const QString& folder);

    // Opens the selected entry, as a double click on it does.
    void OpenCurrent();

    // The file list that follows this list's folder (nullptr: none). Linking makes the
    // file list read this list's folder at once.
    void SetFileList(TFileListBox* fileList);
    TFileListBox* FileList() const { return m_fileList; }

    // Row heights of the entries, in pixels (16 unless set).
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);

    // The full folder of the entry at `row`.
    QString EntryFolder(int row) const;

  signals:
    // The user changed the selected entry with the mouse or the keyboard.
    void Click();
    // The list has moved to another folder; the linked file list already shows it.
    void Change();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class TDriveComboBox;
    friend class TFileListBox;

    // Moves to an already normalised folder. Returns false when it is the folder shown.
    bool MoveTo(const QString& folder);
    void Fill(const QString& folder, const QStringList& subfolders);
    // Raises Click when the user's input just changed the selection.
    void ClickIfSelectionChanged(quint64 serialBefore);

    QString m_directory;
    TFileListBox* m_fileList = nullptr;
    TDriveComboBox* m_driveBox = nullptr;
    int m_itemHeight = 16;
    quint64 m_selectionSerial = 0;
    quint64 m_fillSerial = 0;
    quint64 m_fillSerialAtPress = 0;
};
