// The file list: the files of its folder whose names match its mask, without regard to
// case, hidden ones included, never folders; names without a path, sorted, each with a
// small file glyph.
//
// The mask is one or more patterns separated by ";" with "*" (any run of characters) and
// "?" (one character); "*.*" and "*" match every name, also names without a dot. With
// MultiSelect and ExtendedSelect, Shift selects ranges and Ctrl toggles single names, by
// mouse and keyboard alike.
//
// The keyboard, as a desktop list box: the arrow keys, Home, End, Page Up and Page Down
// move the current name and select it alone (also when it already was the current name,
// as the first name is at start or after Select All); Space selects the current name; with Ctrl they move or
// toggle without selecting. Shift+F10 and the Menu key open the popup menu over the
// current name. A right click on a selected name keeps the selection (the popup menu's
// commands act on all of it); on a name that is not selected it selects that name alone.
//
// Click is raised for every change of the selection that the user makes with the mouse
// or the keyboard, and never for a change the program makes (SetSelected, a new folder,
// a new mask, ReadFileNames).
//
// Reading a folder that vanished or cannot be read throws FolderAccessError before
// anything changes: the names, the selection, the folder and the mask stay as they were.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>

#include "browser_list.h"
#include "folder_reading.h"

class TDirectoryListBox;

class TFileListBox : public BrowserList {
    Q_OBJECT

  public:
    // Starts on the process's working folder with the mask "*.*", single selection.
    explicit TFileListBox(QWidget* parent = nullptr);
    ~TFileListBox() override;

    // The folder whose files are shown: a full path, "/" for the root, otherwise without a
    // trailing "/".
    QString Directory() const;

    // Sets the folder (relative names from the working folder). A linked folder list is
    // moved there, and this list follows it; without one the list reads the folder itself
    // and makes it the working folder. Nothing happens when it is the folder shown.
    // Throws FolderAccessError.
    void SetDirectory(const QString& folder);

    QString Mask() const { return m_mask; }
    // Sets the mask and reads the folder again when it differs from the mask it had.
    // Throws FolderAccessError, keeping the old mask.
    void SetMask(const QString& mask);
    // Takes `mask` from a linked filter box: as SetMask, except that when the folder
    // cannot be read the list keeps the mask and shows no names (reading it again
    // reports why).
    void FollowMask(const QString& mask);

    // Reads the names from the disk again, in every case; no name stays selected.
    // Throws FolderAccessError.
    void ReadFileNames();

    // The folder list this list follows (set by TDirectoryListBox::SetFileList, which
    // links both ways; nullptr: none).
    TDirectoryListBox* DirList() const;
    void SetDirList(TDirectoryListBox* dirList);
    // Shows the files of `folder`, whose entries a linked folder list has just read:
    // the names of `files` matching the mask, nothing selected.
    void FollowFolder(const QString& folder, const QStringList& files);

    // The names shown, by index (the names themselves; what the list shows of them
    // follows the display-name rule).
    int Count() const { return count(); }
    QString Name(int index) const;

    bool Selected(int index) const;
    // Selects or deselects the name at `index` (out of range: nothing). Raises no Click.
    void SetSelected(int index, bool selected);
    // Selects every name, as SetSelected on each index in turn does, in one step.
    // Raises no Click.
    void SelectAllNames();
    // The number of selected names.
    int SelCount() const;

    // MultiSelect off: one name at a time. On, with ExtendedSelect: Shift and Ctrl ranges
    // and toggles; on, without ExtendedSelect: every click toggles a name.
    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool on);
    bool ExtendedSelect() const { return m_extendedSelect; }
    void SetExtendedSelect(bool on);

    // The menu that a right click, Shift+F10 and the Menu key open (nullptr: none). Not
    // owned.
    QMenu* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu* menu);

    // True when `name` matches `mask` as this list matches names.
    static bool MatchesMask(const QString& name, const QString& mask);
    // The names of `names` that match `mask`, in their order.
    static QStringList MatchingNames(const QStringList& names, const QString& mask);

  protected:
    void RightPress(int row) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // The names of `folder` matching `mask`, sorted. Throws FolderAccessError.
    static QStringList ReadNames(const QString& folder, const QString& mask);
    // Shows `names` as the content of `folder`, nothing selected.
    void Fill(const QString& folder, const QStringList& names);
    void ApplySelectionMode();
    // Opens the popup menu over the current name (over the list's top when it has none).
    void PopupOverCurrent();

    QString m_directory;
    QStringList m_names;  // the names shown, by row
    QString m_mask = QStringLiteral("*.*");
    QPointer<TDirectoryListBox> m_dirList;
    QPointer<QMenu> m_popupMenu;
    bool m_multiSelect = false;
    bool m_extendedSelect = true;
};
