#pragma once
// What bindlestow-cli hands to the archive actions in place of the window: the
// command line's files as the selection (all selected), the target folder, and
// the texts of the listing and the total written to standard output.
#include <QStringList>

#include <cstdio>
#include <string>

#include "action_window.h"
#include "member_format.h"

namespace cli {

// The files named on the command line, every one selected, each joined to its own
// folder (made absolute from the working folder, so the folder join rule applies).
class ArgumentFiles : public archive::FileSelection {
public:
    explicit ArgumentFiles(const QStringList& paths);
    int ItemCount() const override { return static_cast<int>(m_names.size()); }
    QString ItemText(int index) const override { return m_names.at(index); }
    // Every file is selected; after an interrupt none is, so that no further action starts.
    bool IsSelected(int) const override;
    int SelectedCount() const override { return ItemCount(); }
    QString FolderOf(int index) const override { return m_folders.at(index); }

private:
    QStringList m_folders, m_names;
};

// Writes each member as one tab-separated line, through a large buffer.
class PrintedMembers : public archive::MemberSink {
public:
    explicit PrintedMembers(std::FILE* out) : m_out(out) {}
    ~PrintedMembers() override { Flush(); }
    void Clear() override {}
    void Add(const TMemberInfo& member) override;
    void Flush() override;

private:
    std::FILE* m_out;
    std::string m_buffer;
    archive::MemberColumns m_scratch;
};

class CliWindow : public archive::ActionWindow {
public:
    // `members` receives the listing (lines or JSON); not owned.
    CliWindow(QString target, bool overwrite, archive::MemberSink& members, std::FILE* err)
        : m_target(std::move(target)), m_overwrite(overwrite), m_err(err), m_members(members) {}

    QString TargetText() const override { return m_target; }
    void SetCaption(const QString&) override {}
    void SetHourglass(bool) override {}
    void SetWindowEnabled(bool) override {}
    void ShowError(const QString& message) override;
    void ShowInformation(const QString& message) override;
    bool PlaySoundChecked() const override { return false; }
    void PlaySoundCue() override {}
    QString ReadOverwriteValue() override { return m_overwrite ? QStringLiteral("true") : QStringLiteral("false"); }
    bool PreviewChecked() const override { return true; }
    bool TotalChecked() const override { return true; }
    void SetTotalText(const QString& text) override { m_totalText = text; }
    archive::MemberSink& Members() override { return m_members; }
    void EngineActionFailed(const std::string& archivePath, int errorCode) override;

    bool AnyFailed() const { return m_failed; }
    const QString& TotalText() const { return m_totalText; }
    void FlushMembers() { m_members.Flush(); }

private:
    QString m_target;
    bool m_overwrite;
    std::FILE* m_err;
    archive::MemberSink& m_members;
    QString m_totalText;
    bool m_failed = false;
};

}  // namespace cli
