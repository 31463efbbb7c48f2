#include "t_file_list_box.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>

#include "display_name.h"
#include "file_name.h"
#include "t_directory_list_box.h"

TFileListBox::TFileListBox(QWidget* parent)
    : BrowserList(parent, QApplication::style()->standardIcon(QStyle::SP_FileIcon)) {
    ApplySelectionMode();
    const QString start = toolkit::NormalFolder(rtl::WorkingFolder());
    QStringList names;
    try {
        names = ReadNames(start, m_mask);
    } catch (const FolderAccessError&) {
        // Shown empty; reading it again reports why.
    }
    Fill(start, names);
}

TFileListBox::~TFileListBox() = default;

QString TFileListBox::Directory() const { return m_directory; }

void TFileListBox::SetDirectory(const QString& folder) {
    const QString normal = toolkit::NormalFolder(folder);
    if (m_dirList) {
        // The folder list reads the folder and makes this list follow it.
        m_dirList->SetDirectory(normal);
        return;
    }
    if (normal == m_directory) return;
    const QStringList names = ReadNames(normal, m_mask);
    toolkit::ChangeWorkingFolder(normal);
    Fill(normal, names);
}

void TFileListBox::SetDirList(TDirectoryListBox* dirList) {
    if (m_dirList == dirList) return;
    TDirectoryListBox* previous = m_dirList;
    m_dirList = dirList;
    if (previous && previous->FileList() == this) previous->SetFileList(nullptr);
    if (dirList) dirList->SetFileList(this);
}

void TFileListBox::FollowFolder(const QString& folder, const QStringList& files) {
    Fill(folder, MatchingNames(files, m_mask));
}

void TFileListBox::SetMask(const QString& mask) {
    if (mask == m_mask) return;
    const QStringList names = ReadNames(m_directory, mask);
    m_mask = mask;
    Fill(m_directory, names);
}

void TFileListBox::FollowMask(const QString& mask) {
    try {
        SetMask(mask);
    } catch (const FolderAccessError&) {
        m_mask = mask;
        Fill(m_directory, {});
    }
}

void TFileListBox::ReadFileNames() { Fill(m_directory, ReadNames(m_directory, m_mask)); }

QString TFileListBox::Name(int index) const {
    return index >= 0 && index < m_names.size() ? m_names[index] : QString();
}

bool TFileListBox::Selected(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry && entry->isSelected();
}

void TFileListBox::SetSelected(int index, bool selected) {
    QListWidgetItem* entry = item(index);
    if (!entry) return;
    if (selected && !m_multiSelect) {
        setCurrentItem(entry);  // one name at a time
        return;
    }
    entry->setSelected(selected);
}

int TFileListBox::SelCount() const { return static_cast<int>(selectionModel()->selectedRows().size()); }

void TFileListBox::SetMultiSelect(bool on) {
    m_multiSelect = on;
    ApplySelectionMode();
}

void TFileListBox::SetExtendedSelect(bool on) {
    m_extendedSelect = on;
    ApplySelectionMode();
}

void TFileListBox::SetPopupMenu(QMenu* menu) { m_popupMenu = menu; }

void TFileListBox::ApplySelectionMode() {
    if (!m_multiSelect)
        setSelectionMode(QAbstractItemView::SingleSelection);
    else if (m_extendedSelect)
        setSelectionMode(QAbstractItemView::ExtendedSelection);
    else
        setSelectionMode(QAbstractItemView::MultiSelection);
}

namespace {

// The literal ending of a pattern "*LITERAL" whose literal is plain ASCII without
// wildcards ("*.zip"), which is what masks almost always are; empty when the pattern
// is of another form.
QString AsciiEnding(const QString& pattern) {
    if (pattern.size() < 2 || pattern[0] != QLatin1Char('*')) return {};
    for (qsizetype i = 1; i < pattern.size(); ++i) {
        const char16_t c = pattern[i].unicode();
        if (c >= 0x80 || c == u'*' || c == u'?') return {};
    }
    return pattern.mid(1);
}

// Whether `name` ends in `ending` without regard to case, when that can be told from
// ASCII alone: 1 yes, 0 no, -1 the name's last characters are not all ASCII (the full
// expression decides).
int EndsInAscii(const QString& name, const QString& ending) {
    if (name.size() < ending.size()) return 0;
    const qsizetype from = name.size() - ending.size();
    for (qsizetype i = 0; i < ending.size(); ++i) {
        const char16_t c = name[from + i].unicode();
        if (c >= 0x80) return -1;
        const auto lower = [](char16_t u) { return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u; };
        if (lower(c) != lower(ending[i].unicode())) return 0;
    }
    return 1;
}

}  // namespace

QStringList TFileListBox::MatchingNames(const QStringList& names, const QString& mask) {
    // One expression for the whole mask, made once: "*" and "?" are the only wildcards,
    // every other character stands for itself.
    QStringList alternatives;
    QStringList endings;  // every pattern's ASCII ending, while all have one
    bool allEndings = true;
    for (const QString& piece : mask.split(QLatin1Char(';'))) {
        const QString pattern = piece.trimmed();
        if (pattern.isEmpty()) continue;
        if (pattern == QLatin1String("*") || pattern == QLatin1String("*.*")) return names;
        const QString ending = AsciiEnding(pattern);
        if (ending.isEmpty())
            allEndings = false;
        else
            endings << ending;
        QString expression;
        for (const QChar c : pattern) {
            if (c == QLatin1Char('*'))
                expression += QLatin1String(".*");
            else if (c == QLatin1Char('?'))
                expression += QLatin1Char('.');
            else
                expression += QRegularExpression::escape(QString(c));
        }
        alternatives << expression;
    }
    if (alternatives.isEmpty()) return {};
    const QRegularExpression re(
        QRegularExpression::anchoredPattern(alternatives.join(QLatin1Char('|'))),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // A byte kept from a name that is not UTF-8 is a lone surrogate, which the
    // expression cannot take: it is matched as one replacement character.
    const auto matchable = [](const QString& name) {
        const auto escaped = [](QChar c) { return rtl::EscapedByte(c.unicode()) >= 0; };
        if (std::none_of(name.begin(), name.end(), escaped)) return name;
        QString text = name;
        std::replace_if(text.begin(), text.end(), escaped, QChar(QChar::ReplacementCharacter));
        return text;
    };
    const auto matches = [&](const QString& name) {
        // Masks of plain endings are told from the names' last characters where those
        // are ASCII (a large folder opens many times faster); the expression decides
        // the rest.
        if (allEndings) {
            bool undecided = false;
            for (const QString& ending : endings) {
                const int found = EndsInAscii(name, ending);
                if (found == 1) return true;
                undecided |= found < 0;
            }
            if (!undecided) return false;
        }
        return re.match(matchable(name)).hasMatch();
    };
    QStringList matching;
    for (const QString& name : names)
        if (matches(name)) matching << name;
    return matching;
}

bool TFileListBox::MatchesMask(const QString& name, const QString& mask) {
    return !MatchingNames({name}, mask).isEmpty();
}

QStringList TFileListBox::ReadNames(const QString& folder, const QString& mask) {
    return MatchingNames(toolkit::ReadFolder(folder).files, mask);
}

void TFileListBox::Fill(const QString& folder, const QStringList& names) {
    m_directory = folder;
    m_names = names;
    clear();
    // One insertion for all names; the glyph comes from the delegate.
    QStringList shown;
    shown.reserve(names.size());
    for (const QString& name : names) shown << rtl::DisplayName(name);
    addItems(shown);
    // The first name is the current one, not selected: the keys start from there.
    if (count() > 0) selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
}

void TFileListBox::SelectAllNames() {
    if (count() == 0) return;
    if (!m_multiSelect) {
        setCurrentRow(count() - 1);  // one name at a time: the last one stays selected
        return;
    }
    selectionModel()->select(QItemSelection(model()->index(0, 0), model()->index(count() - 1, 0)),
                             QItemSelectionModel::Select);
}

void TFileListBox::RightPress(int row) {
    if (row < 0) return;
    ClickingInput([&] {
        const QModelIndex index = model()->index(row, 0);
        // A selected name keeps the selection, so the popup's commands act on all of it.
        selectionModel()->setCurrentIndex(index, selectionModel()->isSelected(index)
                                                     ? QItemSelectionModel::NoUpdate
                                                     : QItemSelectionModel::ClearAndSelect);
    });
}

void TFileListBox::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        event->accept();
        PopupOverCurrent();
        return;
    }
    const bool toggling = m_multiSelect && !m_extendedSelect;  // every name toggles alone
    const bool control = modifiers & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (toggling || control) break;
            // A move selects the name it lands on, alone (with Shift: the range from
            // the anchor), also when that is the current name already (Home on the first
            // name, an arrow at either end), where the view itself changes nothing.
            ClickingInput([&] {
                QListWidget::keyPressEvent(event);
                const QModelIndex current = currentIndex();
                if (!current.isValid()) return;
                if (modifiers & Qt::ShiftModifier) {
                    if (!selectionModel()->isSelected(current))
                        selectionModel()->select(current, QItemSelectionModel::Select);
                    return;
                }
                const QModelIndexList selected = selectionModel()->selectedIndexes();
                if (selected.size() != 1 || selected.front() != current)
                    selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
            });
            return;
        case Qt::Key_Space:
        case Qt::Key_Select:
            if (toggling || control) break;
            event->accept();
            ClickingInput([&] {
                if (currentIndex().isValid())
                    selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
            });
            return;
        default:
            break;
    }
    BrowserList::keyPressEvent(event);
}

// The Menu key comes as a context menu event of the keyboard; a right click as one of
// the mouse, after its press has settled the selection.
void TFileListBox::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        PopupOverCurrent();
    } else if (m_popupMenu) {
        m_popupMenu->popup(event->globalPos());
    }
}

void TFileListBox::PopupOverCurrent() {
    if (!m_popupMenu) return;
    QPoint at = viewport()->rect().topLeft();
    if (QListWidgetItem* current = currentItem()) {
        scrollToItem(current);
        const QRect place = visualItemRect(current);
        at = QPoint(place.left() + place.height(), place.center().y());
    }
    m_popupMenu->popup(viewport()->mapToGlobal(at));
}

TDirectoryListBox* TFileListBox::DirList() const { return m_dirList; }
