#include "t_file_list_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>

#include "file_name.h"
#include "t_directory_list_box.h"

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {
    setUniformItemSizes(true);
    setItemDelegate(toolkit_detail::NewEntryDelegate(this, &m_itemHeight,
                                                     style()->standardIcon(QStyle::SP_FileIcon)));
    ApplySelectionMode();
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ++m_selectionSerial; });
    const QString start = toolkit_detail::NormalFolder(rtl::WorkingFolder());
    QStringList names;
    try {
        names = ReadNames(start, m_mask);
    } catch (const FolderAccessError&) {
        // Shown empty; reading it again reports why.
    }
    Fill(start, names);
}

TFileListBox::~TFileListBox() {
    if (m_dirList) m_dirList->m_fileList = nullptr;
}

QString TFileListBox::Directory() const { return m_directory; }

void TFileListBox::SetDirectory(const QString& folder) {
    const QString normal = toolkit_detail::NormalFolder(folder);
    if (m_dirList) {
        // The folder list reads the folder and makes this list follow it.
        m_dirList->MoveTo(normal);
        return;
    }
    if (normal == m_directory) return;
    const QStringList names = ReadNames(normal, m_mask);
    toolkit_detail::ChangeWorkingFolder(normal);
    Fill(normal, names);
}

void TFileListBox::SetMask(const QString& mask) {
    if (mask == m_mask) return;
    const QStringList names = ReadNames(m_directory, mask);
    m_mask = mask;
    Fill(m_directory, names);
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

int TFileListBox::SelCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

void TFileListBox::SetMultiSelect(bool on) {
    m_multiSelect = on;
    ApplySelectionMode();
}

void TFileListBox::SetExtendedSelect(bool on) {
    m_extendedSelect = on;
    ApplySelectionMode();
}

void TFileListBox::SetItemHeight(int height) {
    m_itemHeight = height;
    doItemsLayout();
}

void TFileListBox::ApplySelectionMode() {
    if (!m_multiSelect)
        setSelectionMode(QAbstractItemView::SingleSelection);
    else if (m_extendedSelect)
        setSelectionMode(QAbstractItemView::ExtendedSelection);
    else
        setSelectionMode(QAbstractItemView::MultiSelection);
}

QStringList TFileListBox::MatchingNames(const QStringList& names, const QString& mask) {
    // One expression for the whole mask, made once: "*" and "?" are the only wildcards,
    // every other character stands for itself.
    QStringList alternatives;
    for (const QString& piece : mask.split(QLatin1Char(';'))) {
        const QString pattern = piece.trimmed();
        if (pattern.isEmpty()) continue;
        if (pattern == QLatin1String("*") || pattern == QLatin1String("*.*")) return names;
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
    QStringList matching;
    for (const QString& name : names)
        if (re.match(matchable(name)).hasMatch()) matching << name;
    return matching;
}

bool TFileListBox::MatchesMask(const QString& name, const QString& mask) {
    return !MatchingNames({name}, mask).isEmpty();
}

QStringList TFileListBox::ReadNames(const QString& folder, const QString& mask) {
    return MatchingNames(toolkit_detail::ReadFolder(folder).files, mask);
}

void TFileListBox::Fill(const QString& folder, const QStringList& names) {
    m_directory = folder;
    m_names = names;
    clear();
    // One insertion for all names; the glyph comes from the delegate.
    QStringList shown;
    shown.reserve(names.size());
    for (const QString& name : names) shown << toolkit_detail::VisibleName(name);
    addItems(shown);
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

void TFileListBox::ClickIfSelectionChanged(quint64 serialBefore) {
    if (m_selectionSerial != serialBefore) emit Click();
}

void TFileListBox::mousePressEvent(QMouseEvent* event) {
    const quint64 before = m_selectionSerial;
    QListWidget::mousePressEvent(event);
    ClickIfSelectionChanged(before);
}

void TFileListBox::mouseMoveEvent(QMouseEvent* event) {
    const quint64 before = m_selectionSerial;
    QListWidget::mouseMoveEvent(event);
    ClickIfSelectionChanged(before);
}

void TFileListBox::mouseReleaseEvent(QMouseEvent* event) {
    const quint64 before = m_selectionSerial;
    QListWidget::mouseReleaseEvent(event);
    ClickIfSelectionChanged(before);
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    const quint64 before = m_selectionSerial;
    QListWidget::mouseDoubleClickEvent(event);
    ClickIfSelectionChanged(before);
}

void TFileListBox::keyPressEvent(QKeyEvent* event) {
    const quint64 before = m_selectionSerial;
    QListWidget::keyPressEvent(event);
    ClickIfSelectionChanged(before);
}
