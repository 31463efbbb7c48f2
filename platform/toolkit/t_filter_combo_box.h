// The filter box: entries made from a Filter text of the form
// "description|mask|description|mask...", shown by their descriptions; the first entry is
// selected when the filter is set.
//
// Choosing an entry gives its mask to the linked file list, which reads its folder again
// when the mask differs from the one it had, and then raises Change (also when the same
// entry is chosen again). When the file list cannot read its folder, the failure goes to
// the error report, the box shows the entry it had and Change is not raised.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QStringList>

class TFileListBox;

class TFilterComboBox : public QComboBox {
    Q_OBJECT

  public:
    // Starts with the filter "All files (*.*)|*.*".
    explicit TFilterComboBox(QWidget* parent = nullptr);
    ~TFilterComboBox() override;

    QString Filter() const { return m_filter; }
    // Parses `filter` into entries and selects the first. A trailing description without a
    // mask gets the mask "*.*"; empty pairs are left out. Linked: the file list takes the
    // first entry's mask (throws FolderAccessError when it cannot read its folder).
    void SetFilter(const QString& filter);

    // The mask of the selected entry ("*.*" when there is none).
    QString Mask() const;
    QStringList Masks() const { return m_masks; }

    // Selects entry `index` as a choice by the user does: the file list takes its mask and
    // Change is raised. Throws FolderAccessError, keeping the entry shown.
    void ChooseEntry(int index);

    // The file list whose mask this box sets (nullptr: none). Linking gives it the mask of
    // the selected entry.
    void SetFileList(TFileListBox* fileList);
    TFileListBox* FileList() const { return m_fileList; }

  signals:
    // The user has chosen an entry; the file list already has its mask.
    void Change();

  private:
    QString m_filter;
    QStringList m_masks;
    int m_shown = -1;
    QPointer<TFileListBox> m_fileList;
};
