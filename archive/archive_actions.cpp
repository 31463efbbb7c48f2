#include "archive_actions.h"

#include "folder_join.h"
#include "trim.h"

namespace archive {

namespace {

const QString kNothingToUnzip = QStringLiteral("You must select a file to unzip.");
const QString kNothingToZip = QStringLiteral("You must select a file to zip.");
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
        if (std::uncaught_exceptions() > m_exceptions) m_leave();
    }
    LeaveOnThrow(const LeaveOnThrow&) = delete;
    LeaveOnThrow& operator=(const LeaveOnThrow&) = delete;

private:
    Leave m_leave;
    int m_exceptions = std::uncaught_exceptions();
};

}  // namespace

ArchiveActions::ArchiveActions(TUnzipFile& unzipFile, TZipFile& zipFile, const FileSelection& files,
                               ActionWindow& window)
    : m_unzip(unzipFile), m_zip(zipFile), m_files(files), m_window(window) {}

template <typename Step>
void ArchiveActions::Walk(Step step) {
    const int count = m_files.ItemCount();
    for (int index = 0; index < count; ++index) {
        if (m_files.IsSelected(index)) step(index);
    }
}

void ArchiveActions::EnterBusy() {
    m_window.SetHourglass(true);
    m_window.SetWindowEnabled(false);
}

void ArchiveActions::LeaveBusy() {
    m_window.SetCaption(kWindowCaption);
    m_window.SetHourglass(false);
    m_window.SetWindowEnabled(true);
}

void ArchiveActions::Unzip() {
    const QString overwrite = m_window.ReadOverwriteValue();
    if (overwrite == QLatin1String("false")) {
        m_unzip.Options = TUnzipFile::RecurseFlag;
    } else if (overwrite == QLatin1String("true")) {
        m_unzip.Options = TUnzipFile::OverWriteFlag | TUnzipFile::RecurseFlag;
    }

    if (m_files.SelectedCount() == 0) {
        m_window.ShowError(kNothingToUnzip);
        LeaveBusy();
        return;
    }
    if (m_window.PlaySoundChecked()) m_window.PlaySoundCue();

    LeaveOnThrow guard([this] { LeaveBusy(); });
    Walk([this](int index) {
        const QString name = m_files.ItemText(index);
        if (!PassesZipNameTest(name)) return;
        EnterBusy();
        m_texts.ArchivePath.clear();
        m_texts.TargetPath.clear();
        m_texts.FileSpec.clear();
        m_texts.ArchivePath = EngineBytes(rtl::FolderJoin(m_files.FolderOf(index), name));
        m_texts.TargetPath = EngineBytes(rtl::Trim(m_window.TargetText()));
        m_texts.FileSpec = "*.*";
        m_texts.ArchivePathBuffer.Stage(m_texts.ArchivePath);
        m_texts.TargetPathBuffer.Stage(m_texts.TargetPath);
        m_texts.FileSpecBuffer.Stage(m_texts.FileSpec);
        m_window.SetCaption(kExtractingCaption + name);
        m_unzip.lpszZipFile.SetText(m_texts.ArchivePathBuffer.Data());
        m_unzip.lpszDestination.SetText(m_texts.TargetPathBuffer.Data());
        m_unzip.lpszFileSpec.SetText(m_texts.FileSpecBuffer.Data());
        if (!m_unzip.Execute(engine_action::UnzipExtract))
            m_window.EngineActionFailed(m_texts.ArchivePath, m_unzip.ErrorCode);
    });
    LeaveBusy();
}

void ArchiveActions::Zip() {
    const int selected = m_files.SelectedCount();
    if (selected == 0) {
        m_window.ShowError(kNothingToZip);
        LeaveBusy();
        return;
    }
    if (m_window.PlaySoundChecked()) m_window.PlaySoundCue();

    LeaveOnThrow guard([this] { LeaveBusy(); });
    Walk([this, selected](int index) {
        QString name, itemPath;
        m_texts.ArchivePath.clear();
        name = m_files.ItemText(index);
        EnterBusy();
        itemPath = rtl::FolderJoin(m_files.FolderOf(index), name);
        m_texts.ArchivePath = EngineBytes(ZipArchivePath(m_window.TargetText(), name));
        m_texts.ArchivePathBuffer.Stage(m_texts.ArchivePath);
        m_window.SetCaption(selected < 2 ? kZippingOneCaption : kZippingManyCaption);
        const std::string itemList = EngineBytes(QuoteItemList(itemPath));
        m_zip.lpszZipFile.SetText(m_texts.ArchivePathBuffer.Data());
        m_zip.lpszItemList.SetText(rtl::Trim(itemList).c_str());
        if (!m_zip.Execute(engine_action::ZipAdd))
            m_window.EngineActionFailed(m_texts.ArchivePath, m_zip.ErrorCode);
    });
    LeaveBusy();
}

void ArchiveActions::PreviewZipFileContents() {
    if (!m_window.PreviewChecked()) return;
    MemberSink& members = m_window.Members();
    if (m_files.SelectedCount() == 0) {
        m_window.SetTotalText(QString());
        members.Clear();
        m_window.ShowInformation(kNothingToPreview);
        return;
    }
    members.Clear();
    Walk([this, &members](int index) {
        const QString name = m_files.ItemText(index);
        if (!PassesZipNameTest(name)) return;
        m_texts.ArchivePath = EngineBytes(rtl::FolderJoin(m_files.FolderOf(index), name));
        m_texts.ArchivePathBuffer.Stage(m_texts.ArchivePath);
        m_window.SetHourglass(true);
        LeaveOnThrow guard([this] { m_window.SetHourglass(false); });
        m_unzip.lpszZipFile.SetText(m_texts.ArchivePathBuffer.Data());
        m_unzip.lpszDestination.SetText("");
        m_unzip.lpszFileSpec.SetText("");
        const bool counted = m_unzip.Execute(engine_action::UnzipCountAll);
        if (!counted) m_window.EngineActionFailed(m_texts.ArchivePath, m_unzip.ErrorCode);
        const std::int32_t memberCount = m_unzip.MemberCount;
        members.Reserve(memberCount);
        bool errorSeen = false;
        for (std::int32_t i = 0; !errorSeen && i < memberCount; ++i) {
            m_unzip.Execute(engine_action::UnzipGetNext);
            if (m_unzip.ErrorCode != 0) {
                errorSeen = true;
                // After a failed count the walk ends at once; that failure was reported.
                if (counted) m_window.EngineActionFailed(m_texts.ArchivePath, m_unzip.ErrorCode);
            } else {
                members.Add(m_unzip.MemberInfo);
            }
        }
        members.Flush();
        m_window.SetHourglass(false);
    });
}

void ArchiveActions::ZipPreviewIt() {
    if (!m_window.TotalChecked()) return;
    if (m_files.SelectedCount() == 0) {
        m_window.SetTotalText(QString());
        m_window.Members().Clear();
        m_window.ShowInformation(kNothingToTotal);
        return;
    }
    SizeTotal total = 0;
    Walk([this, &total](int index) {
        const QString name = m_files.ItemText(index);
        if (!PassesZipNameTest(name)) return;
        m_texts.ArchivePath = EngineBytes(rtl::FolderJoin(m_files.FolderOf(index), name));
        m_texts.ArchivePathBuffer.Stage(m_texts.ArchivePath);
        m_unzip.lpszZipFile.SetText(m_texts.ArchivePathBuffer.Data());
        m_unzip.lpszDestination.SetText("");
        m_unzip.lpszFileSpec.SetText("");
        const bool counted = m_unzip.Execute(engine_action::UnzipCountAll);
        if (!counted) m_window.EngineActionFailed(m_texts.ArchivePath, m_unzip.ErrorCode);
        long long yielded = 0;
        while (yielded < kTotalCallBound) {
            m_unzip.Execute(engine_action::UnzipGetNext);
            if (m_unzip.ErrorCode != 0) break;
            AddToTotal(total, m_unzip.MemberInfo.OriginalSize);
            ++yielded;
        }
        // The walk's end is a non-zero error too; it is a failure only when it came
        // before the members that the count announced.
        if (counted && yielded < m_unzip.MemberCount)
            m_window.EngineActionFailed(m_texts.ArchivePath, m_unzip.ErrorCode);
    });
    m_window.SetTotalText(TotalText(total));
}

void ArchiveActions::PreviewSwitchedOff() { m_window.Members().Clear(); }

void ArchiveActions::TotalSwitchedOff() { m_window.SetTotalText(QString()); }

}  // namespace archive
