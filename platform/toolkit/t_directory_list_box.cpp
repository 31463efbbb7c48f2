#include "t_directory_list_box.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "error_report.h"
#include "file_name.h"
#include "folder_join.h"
#include "t_drive_combo_box.h"
#include "t_file_list_box.h"

namespace toolkit_detail {

namespace {

[[noreturn]] void Raise(const char* what, const QString& folder, int error) {
    const QString text =
        QStringLiteral("%1 \"%2\": %3")
            .arg(QString::fromUtf8(what), VisibleName(folder), QString::fromLocal8Bit(std::strerror(error)));
    throw FolderAccessError(text.toStdString());
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

FolderEntries ReadFolder(const QString& folder) {
    const std::string path = rtl::EncodeFileName(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) Raise("Cannot open folder", folder, errno);
    const int fd = dirfd(dir.get());
    FolderEntries entries;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) Raise("Cannot open folder", folder, errno);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat info {};
        if (fstatat(fd, name, &info, 0) != 0) {
            // The entry itself is there (it was just listed): when even its own link cannot
            // be looked at, the folder cannot be searched, and nothing in it can be used.
            struct stat link {};
            if (fstatat(fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)
                Raise("Cannot open folder", folder, EACCES);
            continue;  // a dangling link, or one removed meanwhile
        }
        if (S_ISDIR(info.st_mode))
            entries.folders << rtl::DecodeFileName(std::string_view(name));
        else if (S_ISREG(info.st_mode))
            entries.files << rtl::DecodeFileName(std::string_view(name));
    }
    SortNames(entries.folders);
    SortNames(entries.files);
    return entries;
}

QString NormalFolder(const QString& folder) {
    if (folder.startsWith(QLatin1Char('/'))) return QDir::cleanPath(folder);
    return QDir::cleanPath(rtl::WorkingFolder() + QLatin1Char('/') + folder);
}

void SortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
}

QString VisibleName(const QString& name) {
    // A control character shows as its code, a byte kept from a name that is not
    // valid UTF-8 as that byte.
    const auto escapedCode = [](QChar c) {
        if (c.unicode() < 32 || c.unicode() == 127) return static_cast<int>(c.unicode());
        return rtl::EscapedByte(c.unicode());
    };
    if (std::none_of(name.begin(), name.end(), [&](QChar c) { return escapedCode(c) >= 0; })) return name;
    QString shown;
    for (const QChar c : name) {
        const int code = escapedCode(c);
        if (code >= 0)
            shown += QStringLiteral("\\x") + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

void ReportFailure(const std::exception& failure) {
    toolkit::ReportError(QString::fromUtf8(failure.what()));
}

void ChangeWorkingFolder(const QString& folder) {
    if (::chdir(rtl::EncodeFileName(folder).c_str()) != 0)
        Raise("Cannot open folder", folder, errno);
}

}  // namespace toolkit_detail

namespace {

constexpr int kLevelRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
constexpr int kIndentPerLevel = 10;

// Draws an entry indented by its level, at the list's item height.
class EntryDelegate : public QStyledItemDelegate {
  public:
    EntryDelegate(QObject* parent, const int* itemHeight, const QIcon& glyph)
        : QStyledItemDelegate(parent), m_itemHeight(itemHeight), m_glyph(glyph) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() +
                              index.data(kLevelRole).toInt() * kIndentPerLevel);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize natural = QStyledItemDelegate::sizeHint(option, index);
        return {natural.width() + index.data(kLevelRole).toInt() * kIndentPerLevel, *m_itemHeight};
    }

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_glyph.isNull()) return;
        option->icon = m_glyph;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize =
            option->widget ? static_cast<const QAbstractItemView*>(option->widget)->iconSize()
                           : QSize(16, 16);
    }

  private:
    const int* m_itemHeight;
    QIcon m_glyph;
};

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

QAbstractItemDelegate* toolkit_detail::NewEntryDelegate(QObject* parent, const int* itemHeight,
                                                        const QIcon& glyph) {
    return new EntryDelegate(parent, itemHeight, glyph);
}

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(toolkit_detail::NewEntryDelegate(this, &m_itemHeight));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ++m_selectionSerial; });
    const QString start = toolkit_detail::NormalFolder(rtl::WorkingFolder());
    QStringList subfolders;
    try {
        subfolders = toolkit_detail::ReadFolder(start).folders;
    } catch (const FolderAccessError&) {
        // Shown with its path entries only; moving elsewhere works as usual.
    }
    Fill(start, subfolders);
}

TDirectoryListBox::~TDirectoryListBox() {
    if (m_fileList) m_fileList->m_dirList = nullptr;
    if (m_driveBox) m_driveBox->m_dirList = nullptr;
}

QString TDirectoryListBox::Directory() const { return m_directory; }

void TDirectoryListBox::SetDirectory(const QString& folder) {
    MoveTo(toolkit_detail::NormalFolder(folder));
}

bool TDirectoryListBox::MoveTo(const QString& folder) {
    if (folder == m_directory) return false;
    const toolkit_detail::FolderEntries entries = toolkit_detail::ReadFolder(folder);
    const QStringList fileNames =
        m_fileList ? TFileListBox::MatchingNames(entries.files, m_fileList->Mask()) : QStringList();
    toolkit_detail::ChangeWorkingFolder(folder);
    // From here on nothing fails: the drive box, this list and the file list follow.
    if (m_driveBox) m_driveBox->FolderListMoved(folder, true);
    Fill(folder, entries.folders);
    if (m_fileList) m_fileList->Fill(folder, fileNames);
    emit Change();
    return true;
}

void TDirectoryListBox::Fill(const QString& folder, const QStringList& subfolders) {
    m_directory = folder;
    ++m_fillSerial;
    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QStringList path = PathFolders(folder);
    for (int level = 0; level < path.size(); ++level) {
        const QString& entryFolder = path[level];
        const QString text = level == 0 ? entryFolder : entryFolder.section(QLatin1Char('/'), -1);
        auto* item = new QListWidgetItem(openIcon, toolkit_detail::VisibleName(text), this);
        item->setData(kLevelRole, level);
        item->setData(kFolderRole, entryFolder);
    }
    const int currentRow = static_cast<int>(path.size()) - 1;
    for (const QString& name : subfolders) {
        auto* item = new QListWidgetItem(closedIcon, toolkit_detail::VisibleName(name), this);
        item->setData(kLevelRole, static_cast<int>(path.size()));
        item->setData(kFolderRole, rtl::FolderJoin(folder, name));
    }
    setCurrentRow(currentRow);
    scrollToItem(item(currentRow));
}

void TDirectoryListBox::OpenCurrent() {
    const int row = currentRow();
    if (row < 0) return;
    MoveTo(EntryFolder(row));
}

QString TDirectoryListBox::EntryFolder(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(kFolderRole).toString() : QString();
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    if (m_fileList == fileList) return;
    if (m_fileList) m_fileList->m_dirList = nullptr;
    m_fileList = fileList;
    if (!m_fileList) return;
    if (m_fileList->m_dirList && m_fileList->m_dirList != this)
        m_fileList->m_dirList->m_fileList = nullptr;
    m_fileList->m_dirList = this;
    if (m_fileList->Directory() == m_directory) return;  // it shows this folder already
    QStringList names;
    try {
        names = TFileListBox::ReadNames(m_directory, m_fileList->Mask());
    } catch (const FolderAccessError&) {
        // An unreadable folder shows no names; reading it again reports why.
    }
    m_fileList->Fill(m_directory, names);
}

void TDirectoryListBox::SetItemHeight(int height) {
    m_itemHeight = height;
    doItemsLayout();
}

// The user's input goes through Qt's own handling first; a change of the selection that
// it made is then raised as Click, after the view has finished with the event, so the
// handler may rebuild the entries.
void TDirectoryListBox::ClickIfSelectionChanged(quint64 serialBefore) {
    if (m_selectionSerial != serialBefore) emit Click();
}

void TDirectoryListBox::mousePressEvent(QMouseEvent* event) {
    const quint64 before = m_selectionSerial;
    m_fillSerialAtPress = m_fillSerial;
    QListWidget::mousePressEvent(event);
    ClickIfSelectionChanged(before);
}

void TDirectoryListBox::mouseMoveEvent(QMouseEvent* event) {
    const quint64 before = m_selectionSerial;
    QListWidget::mouseMoveEvent(event);
    ClickIfSelectionChanged(before);
}

void TDirectoryListBox::mouseReleaseEvent(QMouseEvent* event) {
    const quint64 before = m_selectionSerial;
    QListWidget::mouseReleaseEvent(event);
    ClickIfSelectionChanged(before);
}

// A double click opens the entry under the mouse. When its first click has already
// opened a folder (the window opens on a single click), the entries under the mouse are
// new ones and the double click is spent.
void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || m_fillSerial != m_fillSerialAtPress) return;
    const int row = indexAt(event->position().toPoint()).row();
    if (row < 0) return;
    try {
        MoveTo(EntryFolder(row));
    } catch (const std::exception& failure) {
        toolkit_detail::ReportFailure(failure);
    }
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        try {
            OpenCurrent();
        } catch (const std::exception& failure) {
            toolkit_detail::ReportFailure(failure);
        }
        return;
    }
    const quint64 before = m_selectionSerial;
    QListWidget::keyPressEvent(event);
    ClickIfSelectionChanged(before);
}
