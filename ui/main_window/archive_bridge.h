#pragma once
// The main window as the archive actions see it: its file list and CurrentFolder;
// the inputs (the target box, the overwrite switch in the store, the three other
// switches); the busy indicator (caption, cursor, enabled state, sound cue); the
// reporter (the message boxes and the engine's report window); the outputs (the
// total label and the member list, filled in batches).
#include <QString>

#include <functional>

#include "action_window.h"
#include "member_rows.h"

class QAction;
class QLabel;
class QLineEdit;
class QWidget;
class MemberListModel;
class TFileListBox;
class TMediaPlayer;
class TRegIniFile;

struct ArchiveWindowParts {
    QWidget* form = nullptr;                 // Form1: caption and enabled state
    TFileListBox* fileList = nullptr;        // FileListBox1
    const QString* currentFolder = nullptr;  // CurrentFolder
    QLineEdit* target = nullptr;             // Edit1
    QLabel* totalLabel = nullptr;            // Label3
    MemberListModel* members = nullptr;      // ZipList's rows
    QAction* playSound = nullptr;            // PlaySound1
    QAction* preview = nullptr;              // PreviewZipFileContents1
    QAction* total = nullptr;                // ZipPreview
    TMediaPlayer* player = nullptr;          // MediaPlayer1
    std::function<TRegIniFile&()> store;     // SettingsFile (throws when not open)
};

class ArchiveBridge : public archive::FileSelection,
                      public archive::ActionInputs,
                      public archive::BusyIndicator,
                      public archive::Reporter,
                      public archive::ActionOutputs {
public:
    explicit ArchiveBridge(ArchiveWindowParts parts);

    // FileSelection
    int ItemCount() const override;
    QString ItemText(int index) const override;
    bool IsSelected(int index) const override;
    int SelectedCount() const override;
    QString FolderOf(int index) const override;

    // ActionInputs
    QString TargetText() const override;
    engine::OverwritePolicy Overwrite() override;
    bool PlaySoundChecked() const override;
    bool PreviewChecked() const override;
    bool TotalChecked() const override;

    // BusyIndicator
    void SetCaption(const QString& caption) override;
    void SetHourglass(bool hourglass) override;
    void SetWindowEnabled(bool enabled) override;
    void PlaySoundCue() override;

    // Reporter
    void ShowError(const QString& message) override;
    void ShowInformation(const QString& message) override;
    void CommandEnded(const engine::CommandReport& report) override;

    // ActionOutputs
    archive::MemberSink& Members() override { return m_rows; }
    void SetTotalText(const QString& text) override;

    // The parts above, for the archive actions, with the engine's own windows.
    archive::ActionParts Parts(engine::CommandWindows* engineWindows) {
        return {*this, *this, this, *this, *this, engineWindows};
    }

private:
    void ShowTestReport(const engine::CommandReport& report);

    ArchiveWindowParts m_parts;
    archive::BatchedRowSink m_rows;
};
