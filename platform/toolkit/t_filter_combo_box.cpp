/*
 * Keeps the combo box rows and a parallel list of masks in step, with one index, m_shown, marking
 * the entry in force in both. A pick by the user arrives through activated and goes to
 * ChooseEntry, which hands the mask to the linked file list first and moves the index only if that
 * did not throw.
 */
#include "t_filter_combo_box.h"

#include "accessible_combo_box.h"
#include "error_report.h"
#include "t_file_list_box.h"

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {
    toolkit::ExposeNamedComboBoxes();  // a screen reader names the box by what it is for
    // Qt raises activated also when the same row is picked again, unlike currentIndexChanged. The
    // exception is caught here so that it does not travel through Qt's event dispatch.
    connect(this, &QComboBox::activated, this, [this](int index) {
        try {
            ChooseEntry(index);
        } catch (const std::exception& failure) {
            toolkit::ReportError(QString::fromUtf8(failure.what()));
        }
    });
    SetFilter(QStringLiteral("All files (*.*)|*.*"));
}

TFilterComboBox::~TFilterComboBox() = default;

void TFilterComboBox::SetFilter(const QString& filter) {
    m_filter = filter;
    m_masks.clear();
    const QSignalBlocker blocker(this);
    clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    // For "A|*.a|B" the round with i = 2 finds no parts[3], so B gets "*.*".
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString description = parts[i];
        const QString mask = i + 1 < parts.size() ? parts[i + 1] : QString();
        if (description.isEmpty() && mask.isEmpty()) continue;
        addItem(description);
        m_masks << (mask.isEmpty() ? QStringLiteral("*.*") : mask);
    }
    m_shown = m_masks.isEmpty() ? -1 : 0;
    setCurrentIndex(m_shown);
    if (m_fileList) m_fileList->SetMask(Mask());
}

QString TFilterComboBox::Mask() const {
    return m_shown >= 0 ? m_masks[m_shown] : QStringLiteral("*.*");
}

void TFilterComboBox::ChooseEntry(int index) {
    if (index < 0 || index >= m_masks.size()) return;
    try {
        if (m_fileList) m_fileList->SetMask(m_masks[index]);
    } catch (...) {
        // The box already displays the picked row here, while m_shown still holds the entry before
        // it.
        const QSignalBlocker blocker(this);
        setCurrentIndex(m_shown);
        throw;
    }
    m_shown = index;
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
    }
    emit Change();
}

void TFilterComboBox::SetFileList(TFileListBox* fileList) {
    m_fileList = fileList;
    if (m_fileList) m_fileList->FollowMask(Mask());
}
