#include "archive_bridge.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "file_name.h"
#include "member_list_model.h"
#include "message_dialogs.h"
#include "report_window.h"
#include "screen_cursor.h"
#include "settings_store.h"
#include "sound_cue.h"
#include "display_name.h"
#include "t_file_list_box.h"
#include "test_report.h"

namespace {

constexpr std::size_t kRowBatch = 1 << 14;

}  // namespace

ArchiveBridge::ArchiveBridge(ArchiveWindowParts parts)
    : m_parts(std::move(parts)),
      m_rows([members = m_parts.members](std::vector<archive::MemberRow>&& rows) { members->AppendRows(std::move(rows)); },
             [members = m_parts.members] { members->Clear(); },
             // Batches of a few MiB of strings: the list packs each as it comes, so a
             // large listing never holds many rows in both forms.
             kRowBatch) {}

int ArchiveBridge::ItemCount() const { return m_parts.fileList->Count(); }

QString ArchiveBridge::ItemText(int index) const { return m_parts.fileList->Name(index); }

bool ArchiveBridge::IsSelected(int index) const { return m_parts.fileList->Selected(index); }

int ArchiveBridge::SelectedCount() const { return m_parts.fileList->SelCount(); }

QString ArchiveBridge::FolderOf(int) const { return *m_parts.currentFolder; }

QString ArchiveBridge::TargetText() const { return m_parts.target->text(); }

// A caption may hold an archive's name: its control characters and stray bytes show escaped.
void ArchiveBridge::SetCaption(const QString& caption) {
    m_parts.form->setWindowTitle(rtl::DisplayName(caption));
}

void ArchiveBridge::SetHourglass(bool hourglass) {
    toolkit::SetScreenCursor(hourglass ? toolkit::ScreenCursor::Hourglass : toolkit::ScreenCursor::Default);
}

void ArchiveBridge::SetWindowEnabled(bool enabled) { m_parts.form->setEnabled(enabled); }

void ArchiveBridge::ShowError(const QString& message) { toolkit::ShowError(message); }

void ArchiveBridge::ShowInformation(const QString& message) { toolkit::ShowInformation(message); }

// The engine's report window, after an unzip or zip in which something failed, also
// when the user cancelled it afterwards: what failed or was skipped before the Cancel is
// still told. A command that only ran into the Cancel shows none. The listing and the
// total act on failures silently.
void ArchiveBridge::CommandEnded(const engine::CommandReport& report) {
    if (report.kind == engine::CommandKind::Test) {
        ShowTestReport(report);
        return;
    }
    const bool command = report.kind == engine::CommandKind::Unzip || report.kind == engine::CommandKind::Zip;
    if (!command || !report.Failed()) return;
    QStringList lines;
    for (const engine::ReportLine& line : report.Lines())
        lines << rtl::DisplayName(rtl::DecodeFileName(line.name + ": " + line.text));
    toolkit::ShowReport(m_parts.form, lines, rtl::DisplayName(rtl::DecodeFileName(report.Heading())));
}

// The integrity test always ends with the report window, since its result is the
// point: each bad member and each archive's verdict ("docs.zip: all 1,204 members
// are intact"). Nothing shows when the user cancelled before any archive was tested.
void ArchiveBridge::ShowTestReport(const engine::CommandReport& report) {
    if (report.tested.empty() && report.cancelled) return;
    QStringList lines;
    for (const archive::TestLine& line : archive::TestReportLines(report, archive::TestWording::Window))
        lines << (line.kind == archive::TestLine::Kind::Cancelled ? QStringLiteral("Cancelled.")
                                    : rtl::DisplayName(rtl::DecodeFileName(line.name + ": " + line.text)));
    toolkit::ShowReport(m_parts.form, lines, QStringLiteral("Test results:"));
}

bool ArchiveBridge::PlaySoundChecked() const { return m_parts.playSound->isChecked(); }

void ArchiveBridge::PlaySoundCue() { sound::PlaySoundCue(*m_parts.player); }

engine::OverwritePolicy ArchiveBridge::Overwrite() {
    switch (settings::ReadOverwriteSwitch(m_parts.store())) {
        case settings::Switch::On:
            return engine::OverwritePolicy::Replace;
        case settings::Switch::Off:
            return engine::OverwritePolicy::Ask;
        case settings::Switch::Other:
            break;
    }
    return engine::OverwritePolicy::AsBefore;
}

bool ArchiveBridge::PreviewChecked() const { return m_parts.preview->isChecked(); }

bool ArchiveBridge::TotalChecked() const { return m_parts.total->isChecked(); }

void ArchiveBridge::SetTotalText(const QString& text) { m_parts.totalLabel->setText(text); }
