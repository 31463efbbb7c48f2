// The drive box: the mounted volumes that hold real file systems, by their mount point,
// with a drive glyph. Pseudo file systems (/proc, /sys, /dev and the like) are left out;
// the root volume "/" is always listed. The list is read when the box is made and again
// each time it drops down, so volumes mounted meanwhile appear.
//
// A path belongs to the listed volume with the longest mount point that contains it.
//
// Choosing a volume moves the linked folder list to the folder last visited on that
// volume during this run, or else to its mount point; the folder list has moved (and its
// own change event has run) before Change is raised. A volume that cannot be read goes
// to the error report, and the box shows the folder list's volume again.
//
// When the folder list moves to a folder on another volume, it sets this box first, and
// this box raises Change before the folder list raises its own.
#pragma once

#include <QComboBox>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT

  public:
    // Starts on the volume of the process's working folder.
    explicit TDriveComboBox(QWidget* parent = nullptr);
    ~TDriveComboBox() override;

    // The mount point of the volume shown.
    QString Drive() const { return m_drive; }

    // Moves to the volume `mountPoint` (one of Drives()), taking the linked folder list
    // along as a choice by the user does, and raises Change when the volume changed.
    // Throws FolderAccessError when the folder list cannot go there; the box then shows
    // the volume it had.
    void SetDrive(const QString& mountPoint);

    // The mount points listed, in the order shown (the root first, then by path).
    QStringList Drives() const;
    // Reads the mounted volumes again, keeping the volume shown.
    void ReadDrives();

    // The volume (one of Drives()) that holds `path`, a full path.
    QString DriveOf(const QString& path) const;

    // The folder list this box drives (nullptr: none). Linking shows its volume, and from
    // then on the box follows the folder list's moves.
    void SetDirList(TDirectoryListBox* dirList);
    TDirectoryListBox* DirList() const { return m_dirList; }

    void showPopup() override;

  signals:
    // The volume shown has changed.
    void Change();

  private:
    // The user picked the entry at `index`.
    void Chosen(int index);
    // The folder list has moved to `folder`: remember it for its volume and show that
    // volume, raising Change when it differs from the one shown.
    void FolderListMoved(const QString& folder, bool raiseChange);
    void ShowDrive(const QString& mountPoint);

    QString m_drive;
    QPointer<TDirectoryListBox> m_dirList;
    QMetaObject::Connection m_following;
    // The folder last visited on each volume during this run.
    QHash<QString, QString> m_lastFolder;
};
