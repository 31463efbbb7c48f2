/*
 * Lists the path to the current folder and its subfolders, and moves from folder to folder.
 * SetDirectory, OpenCurrent and the list's own mouse and key input all end in MoveTo, which reads
 * the new folder and enters it before it touches the list or tells the linked controls. Fill
 * rebuilds the rows, and each row carries its full folder as data. Programmatic calls pass
 * failures on as exceptions, while input handlers report them.
 */
#include "t_directory_list_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

#include "display_name.h"
#include "error_report.h"
#include "file_name.h"
#include "folder_join.h"
#include "t_file_list_box.h"

namespace {

// A row shows only the last part of its path, so the full path is kept under this role for
// EntryFolder.
constexpr int kFolderRole = toolkit::kLevelRole + 1;

// The path entries of `folder` from the root down: ("/", "/a", "/a/b").
QStringList PathFolders(const QString& folder) {
    QStringList path{QStringLiteral("/")};
    QString built;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        path << built;
    }
    return path;
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : BrowserList(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Filled directly and not through MoveTo: the process is already in this folder, and no signal
    // is raised during construction.
    const QString start = toolkit::NormalFolder(rtl::WorkingFolder());
    QStringList subfolders;
    try {
        subfolders = toolkit::ReadFolder(start).folders;
    } catch (const FolderAccessError&) {
        // Shown with its path entries only; moving elsewhere works as usual.
    }
    Fill(start, subfolders);
}

TDirectoryListBox::~TDirectoryListBox() = default;

QString TDirectoryListBox::Directory() const { return m_directory; }

void TDirectoryListBox::SetDirectory(const QString& folder) { MoveTo(toolkit::NormalFolder(folder)); }

bool TDirectoryListBox::MoveTo(const QString& folder) {
    if (folder == m_directory) return false;
    // Reading comes before entering, so a folder that can be entered but not read fails while the
    // working folder is still the old one. The entries read here serve both this list and the file
    // list.
    const toolkit::FolderEntries entries = toolkit::ReadFolder(folder);
    toolkit::ChangeWorkingFolder(folder);
    // From here on nothing fails: the linked drive box, this list and the file list follow.
    emit Moving(folder);
    // Directory() changes only here, so a handler of Moving still gets the old folder from it,
    // although the working folder is already the new one.
    Fill(folder, entries.folders);
    emit FolderEntered(folder, entries);
    emit Change();
    return true;
}

void TDirectoryListBox::Fill(const QString& folder, const QStringList& subfolders) {
    m_directory = folder;
    // Marks the rows as new ones; mouseDoubleClickEvent compares this number with the one stored
    // at the press.
    ++m_fillSerial;
    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QStringList path = PathFolders(folder);
    // For "/a/b" the rows are "/", "a" and "b" at levels 0, 1 and 2, and the subfolders follow at
    // level 3. The root is shown whole, since nothing follows its slash.
    for (int level = 0; level < path.size(); ++level) {
        const QString& entryFolder = path[level];
        const QString text = level == 0 ? entryFolder : entryFolder.section(QLatin1Char('/'), -1);
        auto* item = new QListWidgetItem(openIcon, rtl::DisplayName(text), this);
        item->setData(toolkit::kLevelRole, level);
        item->setData(kFolderRole, entryFolder);
    }
    for (const QString& name : subfolders) {
        auto* item = new QListWidgetItem(closedIcon, rtl::DisplayName(name), this);
        item->setData(toolkit::kLevelRole, static_cast<int>(path.size()));
        item->setData(kFolderRole, rtl::FolderJoin(folder, name));
    }
    HighlightOwnFolder();
}

void TDirectoryListBox::HighlightOwnFolder() {
    // The path entries come first, so the list's own folder is the last of them: "/a/b" has three,
    // which makes it row 2.
    const int row = static_cast<int>(PathFolders(m_directory).size()) - 1;
    setCurrentRow(row);
    scrollToItem(item(row));
}

void TDirectoryListBox::OpenCurrent() {
    const int row = currentRow();
    if (row < 0) return;
    try {
        MoveTo(EntryFolder(row));
    } catch (...) {
        HighlightOwnFolder();
        throw;
    }
}

QString TDirectoryListBox::EntryFolder(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(kFolderRole).toString() : QString();
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    if (m_fileList == fileList) return;
    TFileListBox* previous = m_fileList;
    if (previous) disconnect(this, &TDirectoryListBox::FolderEntered, previous, nullptr);
    // Set before SetDirList is called on either list, so that a call back into this method with
    // the same list returns at the first check.
    m_fileList = fileList;
    // The old file list is released only if it still points here; it may have been linked to
    // another folder list since.
    if (previous && previous->DirList() == this) previous->SetDirList(nullptr);
    if (!fileList) return;
    fileList->SetDirList(this);
    connect(this, &TDirectoryListBox::FolderEntered, fileList,
            [fileList](const QString& folder, const toolkit::FolderEntries& entries) {
                fileList->FollowFolder(folder, entries.files);
            });
    if (fileList->Directory() == m_directory) return;  // it shows this folder already
    QStringList files;
    try {
        files = toolkit::ReadFolder(m_directory).files;
    } catch (const FolderAccessError&) {
        // An unreadable folder shows no names; reading it again reports why.
    }
    fileList->FollowFolder(m_directory, files);
}

void TDirectoryListBox::OpenFromInput(int row) {
    try {
        MoveTo(EntryFolder(row));
    } catch (const std::exception& failure) {
        // The failure stops here because this runs inside Qt event handlers, and exceptions must
        // not pass through Qt's event loop.
        HighlightOwnFolder();
        toolkit::ReportError(QString::fromUtf8(failure.what()));
    }
}

void TDirectoryListBox::mousePressEvent(QMouseEvent* event) {
    // Stored before the base class sees the press, so that a refill caused by this click makes the
    // two numbers differ.
    m_fillSerialAtPress = m_fillSerial;
    BrowserList::mousePressEvent(event);
}

// A double click opens the entry under the mouse. When its first click has already
// opened a folder (the window opens on a single click), the entries under the mouse are
// new ones and the double click is spent.
void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    // If the press stored 4 and the click's handler opened a folder, Fill has made it 5 and the
    // double click is ignored.
    if (event->button() != Qt::LeftButton || m_fillSerial != m_fillSerialAtPress) return;
    const int row = indexAt(event->position().toPoint()).row();
    if (row >= 0) OpenFromInput(row);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (currentRow() >= 0) OpenFromInput(currentRow());
        return;
    }
    BrowserList::keyPressEvent(event);
}

TFileListBox* TDirectoryListBox::FileList() const { return m_fileList; }
