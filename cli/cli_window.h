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
};

// What the cli hands to the actions besides the files: the inputs (the target
// folder, the overwrite policy of its command line; every listing switch on, no
// sound), the reporter (messages and failures on standard error) and the outputs
// (member lines on standard output, the total's text kept for printing).
class CliWindow : public archive::ActionInputs, public archive::Reporter, public archive::ActionOutputs {
public:
    // `members` receives the listing (lines or JSON); not owned.
    CliWindow(QString target, engine::OverwritePolicy overwrite, archive::MemberSink& members, std::FILE* err)
        : m_target(std::move(target)), m_overwrite(overwrite), m_err(err), m_members(members) {}

    // ActionInputs
    QString TargetText() const override { return m_target; }
    bool TrimTarget() const override { return false; }
    engine::OverwritePolicy Overwrite() override { return m_overwrite; }
    bool PlaySoundChecked() const override { return false; }
    bool PreviewChecked() const override { return true; }
    bool TotalChecked() const override { return true; }

    // Reporter
    void ShowError(const QString& message) override;
    void ShowInformation(const QString& message) override;
    // Each line of the report: "bindlestow-cli: PATH: engine error N: TEXT" (a
    // warning: "bindlestow-cli: PATH: TEXT"), TEXT in the report window's words.
    // An integrity test's report is kept for the caller to print (TestReport()).
    void CommandEnded(const engine::CommandReport& report) override;

    // ActionOutputs
    archive::MemberSink& Members() override { return m_members; }
    void SetTotalText(const QString& text) override { m_totalText = text; }

    // The parts for the actions; `progress` (may be null) shows a long job's progress.
    archive::ActionParts Parts(const archive::FileSelection& files, engine::CommandWindows* progress) {
        return {files, *this, nullptr, *this, *this, progress};
    }

    bool AnyFailed() const { return m_failed; }
    // Whether every failure was an encrypted member skipped for its password.
    bool OnlyPasswordsFailed() const { return m_failed && !m_otherFailed; }
    const QString& TotalText() const { return m_totalText; }
    const engine::CommandReport& TestReport() const { return m_testReport; }
    void FlushMembers() { m_members.Flush(); }

private:
    QString m_target;
    engine::OverwritePolicy m_overwrite;
    std::FILE* m_err;
    archive::MemberSink& m_members;
    QString m_totalText;
    engine::CommandReport m_testReport;
    bool m_failed = false, m_otherFailed = false;
};

}  // namespace cli
