/*
 * Offers the mounted volumes as a drop-down and keeps it in step with a linked folder list, in
 * both directions. A choice by the user goes through Chosen to SetDrive, which moves the folder
 * list; a move of the folder list arrives through its Moving signal in FolderListMoved, which
 * shows the matching volume. m_drive holds the mount point shown, and m_lastFolder the folder last
 * seen on each volume, to return to.
 */
#include "t_drive_combo_box.h"

#include <QDir>
#include <QSet>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>

#include "accessible_combo_box.h"
#include "error_report.h"
#include "file_name.h"
#include "t_directory_list_box.h"

namespace {

// File system types that hold no files of their own. Qt already leaves out what is
// mounted below /dev, /proc and /sys.
bool IsPseudoFileSystem(const QByteArray& type) {
    static const QSet<QByteArray> pseudo{
        "proc",       "sysfs",      "devtmpfs",  "devpts", "cgroup",      "cgroup2",
        "securityfs", "debugfs",    "tracefs",   "pstore", "bpf",         "configfs",
        "fusectl",    "mqueue",     "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
        "nsfs",       "rpc_pipefs", "selinuxfs", "ramfs"};
    return pseudo.contains(type);
}

bool Contains(const QString& mountPoint, const QString& path) {
    // The root is a case of its own because adding a slash to it would give "//". For the others
    // the added slash keeps "/mnt/usb" from matching "/mnt/usb2/a".
    if (mountPoint == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    toolkit::ExposeNamedComboBoxes();  // a screen reader names the box by what it is for
    // Unlike currentIndexChanged, activated is sent only for a user's choice, so setCurrentIndex
    // in this class never leads back into Chosen.
    connect(this, &QComboBox::activated, this, &TDriveComboBox::Chosen);
    // The drives must be read first, since DriveOf searches the box's entries.
    ReadDrives();
    ShowDrive(DriveOf(toolkit::NormalFolder(rtl::WorkingFolder())));
}

TDriveComboBox::~TDriveComboBox() = default;

QStringList TDriveComboBox::Drives() const {
    QStringList drives;
    for (int i = 0; i < count(); ++i) drives << itemData(i).toString();
    return drives;
}

void TDriveComboBox::ReadDrives() {
    QStringList drives{QStringLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || IsPseudoFileSystem(volume.fileSystemType())) continue;
        const QString mountPoint = QDir::cleanPath(volume.rootPath());
        if (!drives.contains(mountPoint)) drives << mountPoint;
    }
    // A volume shown that has gone away stays listed until the box moves elsewhere.
    if (!m_drive.isEmpty() && !drives.contains(m_drive)) drives << m_drive;
    std::sort(drives.begin() + 1, drives.end());

    // Emptying and refilling the box would otherwise signal index changes although the drive shown
    // stays the same.
    const QSignalBlocker blocker(this);
    clear();
    const QIcon glyph = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QString& mountPoint : drives) addItem(glyph, mountPoint, mountPoint);
    setCurrentIndex(std::max(0, findData(m_drive)));
}

QString TDriveComboBox::DriveOf(const QString& path) const {
    QString best = QStringLiteral("/");
    for (int i = 0; i < count(); ++i) {
        const QString mountPoint = itemData(i).toString();
        // The longest mount point wins: with "/", "/mnt" and "/mnt/usb" listed, "/mnt/usb/a"
        // belongs to "/mnt/usb".
        if (mountPoint.size() > best.size() && Contains(mountPoint, path)) best = mountPoint;
    }
    return best;
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) {
    if (m_dirList == dirList) return;
    disconnect(m_following);
    m_dirList = dirList;
    if (!m_dirList) return;
    m_following = connect(m_dirList, &TDirectoryListBox::Moving, this,
                          [this](const QString& folder) { FolderListMoved(folder, true); });
    // On linking, the box takes over the list's folder without raising Change.
    FolderListMoved(m_dirList->Directory(), false);
}

void TDriveComboBox::SetDrive(const QString& mountPoint) {
    const QString previous = m_drive;
    if (mountPoint == previous) return;
    // Shown before the folder list moves, so that FolderListMoved, called during that move, finds
    // a folder on this drive already matched and raises no Change; the one at the end is then the
    // only one.
    ShowDrive(mountPoint);
    if (m_dirList) {
        // After a visit to "/mnt/usb/a" and a move to "/", choosing "/mnt/usb" again goes back to
        // "/mnt/usb/a". A volume not visited yet opens at its mount point.
        const QString lastFolder = m_lastFolder.value(mountPoint, mountPoint);
        try {
            try {
                m_dirList->SetDirectory(lastFolder);
            } catch (const FolderAccessError&) {
                // The folder last visited there has gone: the volume's own top is the way in.
                if (lastFolder == mountPoint) throw;
                m_dirList->SetDirectory(mountPoint);
            }
        } catch (...) {
            ShowDrive(previous);
            throw;
        }
    }
    emit Change();
}

void TDriveComboBox::Chosen(int index) {
    try {
        SetDrive(itemData(index).toString());
    } catch (const std::exception& failure) {
        toolkit::ReportError(QString::fromUtf8(failure.what()));
    }
}

void TDriveComboBox::FolderListMoved(const QString& folder, bool raiseChange) {
    const QString drive = DriveOf(folder);
    // Recorded before the early return, so that moves within one volume are remembered too.
    m_lastFolder.insert(drive, folder);
    if (drive == m_drive) return;
    ShowDrive(drive);
    if (raiseChange) emit Change();
}

void TDriveComboBox::ShowDrive(const QString& mountPoint) {
    m_drive = mountPoint;
    int index = findData(mountPoint);
    // A mount point that is not listed is added, so the box can always show m_drive.
    if (index < 0) {
        addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), mountPoint, mountPoint);
        index = count() - 1;
    }
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}

void TDriveComboBox::showPopup() {
    // The volumes are read again each time the list drops down, so one mounted since then can be
    // chosen.
    ReadDrives();
    QComboBox::showPopup();
}
