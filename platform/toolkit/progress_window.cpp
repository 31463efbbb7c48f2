#include "progress_window.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "owned_window.h"

namespace toolkit {

namespace {
constexpr int kBarSteps = 1000;
constexpr int kTextWidth = 380;

// Shows `text` in `label`, elided in the middle to the label's width. Eliding lays
// the text out, so it is done only when the text differs from the one shown.
void SetElided(QLabel* label, QString& shown, const QString& text) {
    if (text == shown) return;
    shown = text;
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, kTextWidth));
}
}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_archive(new QLabel(this)),
      m_member(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(tr("Cancel"), this)) {
    setObjectName("EngineProgress");
    setWindowTitle(QCoreApplication::applicationName());
    setAccessibleDescription(tr("Progress of the running unzip or zip"));
    m_archive->setObjectName("ProgressArchive");
    m_member->setObjectName("ProgressMember");
    m_bar->setObjectName("ProgressBar");
    m_cancel->setObjectName("ProgressCancel");
    m_archive->setAccessibleDescription(tr("Archive"));
    m_member->setAccessibleDescription(tr("Member or file being worked on"));
    m_bar->setAccessibleName(tr("Progress"));
    m_cancel->setAccessibleDescription(tr("Stops the unzip or zip"));
    // Both texts have a fixed box, one line high: a new text then repaints its label
    // and lays nothing else out again.
    for (QLabel* label : {m_archive, m_member}) label->setFixedSize(kTextWidth, label->sizeHint().height());
    m_bar->setRange(0, kBarSteps);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_archive);
    layout->addWidget(m_member);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::reject);
    KeepAbove(this, owner);
}

void ProgressWindow::Show(const QString& archive, const QString& member, std::uint64_t done,
                          std::uint64_t total) {
    SetElided(m_archive, m_shownArchive, archive);
    SetElided(m_member, m_shownMember, member);
    const std::uint64_t shownDone = done > total ? total : done;
    // In floating point: sizes may come near 2^64, where done * steps would wrap.
    m_bar->setValue(total == 0 ? 0 : static_cast<int>(static_cast<long double>(shownDone) * kBarSteps / total));
    if (!isVisible()) {
        adjustSize();
        show();
        raise();
        activateWindow();
    }
}

void ProgressWindow::reject() {
    m_cancelRequested = true;
    m_cancel->setEnabled(false);
}

}  // namespace toolkit
