/*
 * Carries out each user command as one walk over the selected items. A command checks its
 * selection, opens an engine session on the shared components, hands it one archive path per item
 * and collects the session's report after the walk. Unzip, Zip and Test also put the window into a
 * busy state, with a scope guard to undo it on an exception. Their session ends before the window
 * is restored, and the reporter is called last, so its message never appears over a disabled
 * window. The listing and the total stay lighter: they read members one by one and feed the member
 * sink or the total label.
 */
#include "archive_actions.h"

#include "folder_join.h"
#include "trim.h"

namespace archive {

namespace {

const QString kNothingToUnzip = QStringLiteral("You must select a file to unzip.");
const QString kNothingToZip = QStringLiteral("You must select a file to zip.");
const QString kNothingToTest = QStringLiteral("You must select a file to test.");
const QString kTestingCaption = QStringLiteral("Bindlestow - Testing ");
const QString kNothingToPreview = QStringLiteral("You must select at least one file to preview.");
const QString kNothingToTotal = QStringLiteral("You must select at least one file to total.");
const QString kExtractingCaption = QStringLiteral("Bindlestow - Extracting ");
const QString kZippingOneCaption = QStringLiteral("Bindlestow - Creating Zip File..");
const QString kZippingManyCaption = QStringLiteral("Bindlestow - Creating Zip Files..");

// Runs `leave` when the scope is left by an exception, so that a failure in the
// middle of a walk never leaves the window disabled or the hourglass showing.
template <typename Leave>
class LeaveOnThrow {
public:
    explicit LeaveOnThrow(Leave leave) : m_leave(leave) {}
    ~LeaveOnThrow() {
        // The count is compared with the one taken at construction, not with zero. A guard made
        // while another exception is already unwinding (1 then, 1 now) stays quiet on a normal
        // exit; 0 then and 1 now means this scope is being left by a throw.
        if (std::uncaught_exceptions() > m_exceptions) m_leave();
    }
    // A copy would run m_leave a second time.
    LeaveOnThrow(const LeaveOnThrow&) = delete;
    LeaveOnThrow& operator=(const LeaveOnThrow&) = delete;

private:
    Leave m_leave;
    int m_exceptions = std::uncaught_exceptions();
};

}  // namespace

// `parts` is a local copy, but its `files` member is a reference, so m_files binds to the caller's
// list and stays valid after the constructor returns.
ArchiveActions::ArchiveActions(TUnzipFile& unzipFile, TZipFile& zipFile, ActionParts parts)
    : m_engine{unzipFile, zipFile, {}}, m_parts(parts), m_files(parts.files) {}

template <typename Step>
void ArchiveActions::Walk(Step step) {
    // The count is read once, while the selection is asked index by index as the walk gets there.
    // The list must therefore not lose items while a step runs.
    const int count = m_files.ItemCount();
    for (int index = 0; index < count; ++index) {
        if (m_files.IsSelected(index)) step(index);
    }
}

// Runs for each item that is about to reach the engine, not once per command, so a selection in
// which no name passes the name test never disables the window. A single LeaveBusy undoes all
// these calls: the indicator must set a state, not count calls.
void ArchiveActions::EnterBusy() {
    if (!m_parts.busy) return;
    m_parts.busy->SetHourglass(true);
    m_parts.busy->SetWindowEnabled(false);
}

// Sets fixed values instead of restoring saved ones, so it may also run when EnterBusy never did,
// as on the empty-selection paths.
void ArchiveActions::LeaveBusy() {
    if (!m_parts.busy) return;
    m_parts.busy->SetCaption(kWindowCaption);
    m_parts.busy->SetHourglass(false);
    m_parts.busy->SetWindowEnabled(true);
}

void ArchiveActions::PlayCue() {
    if (m_parts.busy && m_parts.inputs.PlaySoundChecked()) m_parts.busy->PlaySoundCue();
}

QString ArchiveActions::TargetFolder() const {
    const QString text = m_parts.inputs.TargetText();
    return m_parts.inputs.TrimTarget() ? rtl::Trim(text) : text;
}

void ArchiveActions::Unzip() {
    // Read before the selection check, so a failing settings store ends the action before any
    // message box or window change. The options are updated even when nothing is selected.
    const engine::OverwritePolicy overwrite = m_parts.inputs.Overwrite();
    m_engine.unzip.Options = engine::UnzipOptionsFor(overwrite, m_engine.unzip.Options);

    if (m_files.SelectedCount() == 0) {
        m_parts.reporter.ShowError(kNothingToUnzip);
        LeaveBusy();
        return;
    }
    // A cue that cannot be opened throws here, before the window is busy, so there is nothing to
    // undo yet.
    PlayCue();

    engine::CommandReport report;
    {
        // Declared before the session and so destroyed after it: on an exception the session ends
        // first, then the window comes back.
        LeaveOnThrow guard([this] { LeaveBusy(); });
        engine::EngineSession session(m_engine, engine::CommandKind::Unzip, m_parts.engineWindows);
        Walk([&](int index) {
            const QString name = m_files.ItemText(index);
            // Leaves only this step; the walk goes on with the next selected item.
            if (!PassesZipNameTest(name)) return;
            EnterBusy();
            const std::string archive = EngineBytes(rtl::FolderJoin(m_files.FolderOf(index), name));
            const std::string target = EngineBytes(TargetFolder());
            if (m_parts.busy) m_parts.busy->SetCaption(kExtractingCaption + name);
            session.Extract(archive, target, "*.*");
        });
        // Taken after the last item but while the session still exists; `report` is declared
        // outside the block to outlive it.
        report = session.TakeReport();
    }
    LeaveBusy();
    // A fully successful unzip ends without a word. A cancel is reported even when no archive
    // failed.
    if (!report.failures.empty() || report.cancelled) m_parts.reporter.CommandEnded(report);
}

void ArchiveActions::Zip() {
    const int selected = m_files.SelectedCount();
    if (selected == 0) {
        m_parts.reporter.ShowError(kNothingToZip);
        LeaveBusy();
        return;
    }
    PlayCue();

    engine::CommandReport report;
    {
        LeaveOnThrow guard([this] { LeaveBusy(); });
        engine::EngineSession session(m_engine, engine::CommandKind::Zip, m_parts.engineWindows);
        Walk([&](int index) {
            // No name test here: a selected .zip file is packed like any other file.
            const QString name = m_files.ItemText(index);
            EnterBusy();
            const QString itemPath = rtl::FolderJoin(m_files.FolderOf(index), name);
            // The name up to its last dot decides the archive, so a.txt and a.doc both lead to
            // a.zip in the target folder.
            const std::string archive = EngineBytes(ZipArchivePath(TargetFolder(), name));
            // The caption depends on the size of the whole selection, not on the item's position:
            // with three files, all three steps show the plural text.
            if (m_parts.busy) m_parts.busy->SetCaption(selected < 2 ? kZippingOneCaption : kZippingManyCaption);
            session.Add(archive, EngineBytes(itemPath));
        });
        report = session.TakeReport();
    }
    LeaveBusy();
    if (!report.failures.empty() || report.cancelled) m_parts.reporter.CommandEnded(report);
}

void ArchiveActions::Test() {
    if (m_files.SelectedCount() == 0) {
        m_parts.reporter.ShowError(kNothingToTest);
        LeaveBusy();
        return;
    }
    PlayCue();

    engine::CommandReport report;
    {
        LeaveOnThrow guard([this] { LeaveBusy(); });
        engine::EngineSession session(m_engine, engine::CommandKind::Test, m_parts.engineWindows);
        Walk([&](int index) {
            const QString name = m_files.ItemText(index);
            if (!PassesZipNameTest(name)) return;
            EnterBusy();
            const std::string archive = EngineBytes(rtl::FolderJoin(m_files.FolderOf(index), name));
            if (m_parts.busy) m_parts.busy->SetCaption(kTestingCaption + name);
            session.Test(archive);
        });
        report = session.Report();
    }
    LeaveBusy();
    m_parts.reporter.CommandEnded(report);
}

void ArchiveActions::PreviewZipFileContents(Listing listing) {
    if (!m_parts.inputs.PreviewChecked()) return;
    MemberSink& members = m_parts.outputs.Members();
    if (m_files.SelectedCount() == 0) {
        // The total label is emptied along with the list, so neither keeps showing figures of an
        // earlier selection.
        m_parts.outputs.SetTotalText(QString());
        members.Clear();
        m_parts.reporter.ShowInformation(kNothingToPreview);
        return;
    }
    // Cleared once before the walk, so the members of several archives collect in one list.
    members.Clear();
    engine::CommandReport report;
    {
        engine::EngineSession session(m_engine, engine::CommandKind::Listing, nullptr);
        Walk([&](int index) {
            const QString name = m_files.ItemText(index);
            if (!PassesZipNameTest(name)) return;
            const std::string archive = EngineBytes(rtl::FolderJoin(m_files.FolderOf(index), name));
            if (m_parts.busy) m_parts.busy->SetHourglass(true);
            // Lives inside the step and resets only the cursor, because the listing neither
            // disables the window nor changes its caption.
            LeaveOnThrow guard([this] {
                if (m_parts.busy) m_parts.busy->SetHourglass(false);
            });
            // Count comes first: MemberCount and Next below refer to the archive it was given.
            session.Count(archive, listing == Listing::Recovered);
            const std::int32_t memberCount = session.MemberCount();
            members.Reserve(memberCount);
            for (std::int32_t i = 0; i < memberCount; ++i) {
                const TMemberInfo* member = session.Next();
                // Null ends this archive early, before the announced count is reached; the rows
                // already added stay and are still flushed.
                if (!member) break;
                members.Add(*member);
            }
            members.Flush();
            if (m_parts.busy) m_parts.busy->SetHourglass(false);
        });
        report = session.TakeReport();
    }
    if (!report.failures.empty()) m_parts.reporter.CommandEnded(report);
}

void ArchiveActions::ZipPreviewIt() {
    if (!m_parts.inputs.TotalChecked()) return;
    if (m_files.SelectedCount() == 0) {
        m_parts.outputs.SetTotalText(QString());
        m_parts.outputs.Members().Clear();
        m_parts.reporter.ShowInformation(kNothingToTotal);
        return;
    }
    SizeTotal total = 0;
    engine::CommandReport report;
    {
        engine::EngineSession session(m_engine, engine::CommandKind::Total, nullptr);
        Walk([&](int index) {
            const QString name = m_files.ItemText(index);
            if (!PassesZipNameTest(name)) return;
            session.Count(EngineBytes(rtl::FolderJoin(m_files.FolderOf(index), name)));
            // Driven by Next returning null, not by MemberCount; the bound is only a backstop.
            for (long long yielded = 0; yielded < kTotalCallBound; ++yielded) {
                const TMemberInfo* member = session.Next();
                if (!member) break;
                // The result needs no check: fewer than 2^31 members of less than 2^64 bytes give
                // under 2^95 per archive, and even 2^31 archives stay under 2^126.
                AddToTotal(total, member->OriginalSize);
            }
        });
        report = session.TakeReport();
    }
    // Shown even when some archives failed, so the label then holds the sum of what could be read.
    // If no selected name passes the test, it shows a total of 0.
    m_parts.outputs.SetTotalText(TotalText(total));
    if (!report.failures.empty()) m_parts.reporter.CommandEnded(report);
}

void ArchiveActions::PreviewSwitchedOff() { m_parts.outputs.Members().Clear(); }

void ArchiveActions::TotalSwitchedOff() { m_parts.outputs.SetTotalText(QString()); }

}  // namespace archive
