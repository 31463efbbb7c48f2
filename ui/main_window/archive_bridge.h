#pragma once
// The main window as the archive actions see it: its file list and CurrentFolder,
// the target box, caption, cursor and enabled state, the message boxes, the sound
// cue, the overwrite switch in the store, the two listing switches, the total label
// and the member list (filled in batches).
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

class ArchiveBridge : public archive::ActionWindow, public archive::FileSelection {
public:
    explicit ArchiveBridge(ArchiveWindowParts parts);

    // FileSelection
    int ItemCount() const override;
    QString ItemText(int index) const override;
    bool IsSelected(int index) const override;
    int SelectedCount() const override;
    QString FolderOf(int index) const override;

    // ActionWindow
    QString TargetText() const override;
    void SetCaption(const QString& caption) override;
    void SetHourglass(bool hourglass) override;
    void SetWindowEnabled(bool enabled) override;
    void ShowError(const QString& message) override;
    void ShowInformation(const QString& message) override;
    bool PlaySoundChecked() const override;
    void PlaySoundCue() override;
    QString ReadOverwriteValue() override;
    bool PreviewChecked() const override;
    bool TotalChecked() const override;
    void SetTotalText(const QString& text) override;
    archive::MemberSink& Members() override { return m_rows; }

private:
    ArchiveWindowParts m_parts;
    archive::BatchedRowSink m_rows;
};
