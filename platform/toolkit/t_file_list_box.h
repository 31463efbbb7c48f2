// The file list: the files of its folder whose names match its mask, without regard to
// case, hidden ones included, never folders; names without a path, sorted, each with a
// small glyph.
//
// The mask is one or more patterns separated by ";" with "*" (any run of characters) and
// "?" (one character); "*.*" and "*" match every name, also names without a dot. With
// MultiSelect and ExtendedSelect, Shift selects ranges and Ctrl toggles single names, by
// mouse and keyboard alike.
//
// Click is raised for every change of the selection that the user makes with the mouse
// or the keyboard, and never for a change the program makes (SetSelected, a new folder,
// a new mask, ReadFileNames).
//
// Reading a folder that vanished or cannot be read throws FolderAccessError before
// anything changes: the names, the selection, the folder and the mask stay as they were.
#pragma once

#include <QListWidget>
#include <QString>

class TDirectoryListBox;

class TFileListBox : public QListWidget {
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

    // Reads the names from the disk again, in every case; no name stays selected.
    // Throws FolderAccessError.
    void ReadFileNames();

    // The names shown, by index (the names themselves; control characters in them are
    // shown as escapes).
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

    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int height);

    // True when `name` matches `mask` as this list matches names.
    static bool MatchesMask(const QString& name, const QString& mask);
    // The names of `names` that match `mask`, in their order.
    static QStringList MatchingNames(const QStringList& names, const QString& mask);

  signals:
    // The user changed the selection with the mouse or the keyboard.
    void Click();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class TDirectoryListBox;
    friend class TFilterComboBox;

    // The names of `folder` matching `mask`, sorted. Throws FolderAccessError.
    static QStringList ReadNames(const QString& folder, const QString& mask);
    // Shows `names` as the content of `folder`, nothing selected.
    void Fill(const QString& folder, const QStringList& names);
    void ApplySelectionMode();
    void ClickIfSelectionChanged(quint64 serialBefore);

    QString m_directory;
    QStringList m_names;  // the names shown, by row
    QString m_mask = QStringLiteral("*.*");
    TDirectoryListBox* m_dirList = nullptr;
    bool m_multiSelect = false;
    bool m_extendedSelect = true;
    int m_itemHeight = 16;
    quint64 m_selectionSerial = 0;
};
