#include "archive_bridge.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "member_list_model.h"
#include "message_dialogs.h"
#include "screen_cursor.h"
#include "settings_store.h"
#include "sound_cue.h"
#include "display_name.h"
#include "t_file_list_box.h"

ArchiveBridge::ArchiveBridge(ArchiveWindowParts parts)
    : m_parts(std::move(parts)),
      m_rows([members = m_parts.members](std::vector<archive::MemberRow>&& rows) { members->AppendRows(std::move(rows)); },
             [members = m_parts.members] { members->Clear(); }) {}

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

bool ArchiveBridge::PlaySoundChecked() const { return m_parts.playSound->isChecked(); }

void ArchiveBridge::PlaySoundCue() { sound::PlaySoundCue(*m_parts.player); }

QString ArchiveBridge::ReadOverwriteValue() {
    QString& value = settings::LastRead().OverwriteValue;
    value = settings::ReadSwitch(m_parts.store(), settings::kOverwriteOk);
    return value;
}

bool ArchiveBridge::PreviewChecked() const { return m_parts.preview->isChecked(); }

bool ArchiveBridge::TotalChecked() const { return m_parts.total->isChecked(); }

void ArchiveBridge::SetTotalText(const QString& text) { m_parts.totalLabel->setText(text); }
