// The folder list: the path from the root folder down to the current folder, one entry
// per level, followed by the current folder's subfolders, each with a folder glyph and
// indented by its level.
//
// Opening an entry (OpenCurrent, a double click, Return) makes its folder the list's
// folder: the folder becomes the process's working folder, a linked drive box moves to
// the folder's volume first (Moving; the box's change event runs then), the list shows
// the folder, the linked file list reads it (FolderEntered), and only then Change is
// raised.
// Opening the folder already shown does nothing. A single left click or an arrow key
// only selects an entry and raises Click; the window's handler opens it from there. The
// right and middle buttons select nothing.
//
// Failures (a folder that vanished, one that cannot be entered or read) are raised as
// FolderAccessError before anything changes: the folder, the working folder, the
// entries and the linked controls stay as they were, and the list highlights its own
// folder again (the one whose files the file list shows). Where the failure starts from
// the list's own input (a double click, Return) it goes to the error report instead.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "browser_list.h"
#include "folder_reading.h"

class TFileListBox;

class TDirectoryListBox : public BrowserList {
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

    // Opens the selected entry, as a double click on it does. Throws FolderAccessError,
    // changing nothing but the highlight, which goes back to the list's own folder.
    void OpenCurrent();

    // The file list that follows this list's folder (nullptr: none). Linking (both ways)
    // makes the file list show this list's folder at once.
    void SetFileList(TFileListBox* fileList);
    TFileListBox* FileList() const;

    // The full folder of the entry at `row`.
    QString EntryFolder(int row) const;

  signals:
    // The list is moving to `folder` (already the working folder), before it shows it: a
    // linked drive box shows the folder's volume first, and raises its own Change.
    void Moving(const QString& folder);
    // The list has moved to `folder`, whose entries it read: raised after the list shows
    // it and before Change, for a linked file list to follow.
    void FolderEntered(const QString& folder, const toolkit::FolderEntries& entries);
    // The list has moved to another folder; the linked controls already show it.
    void Change();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Moves to an already normalised folder. Returns false when it is the folder shown.
    bool MoveTo(const QString& folder);
    void Fill(const QString& folder, const QStringList& subfolders);
    // Highlights the entry of the list's own folder (no Click).
    void HighlightOwnFolder();
    // Opens the folder of `row` from the list's own input; a failure goes to the report.
    void OpenFromInput(int row);

    QString m_directory;
    QPointer<TFileListBox> m_fileList;
    quint64 m_fillSerial = 0;
    quint64 m_fillSerialAtPress = 0;
};
