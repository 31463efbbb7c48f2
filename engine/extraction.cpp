#include "extraction.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/archive_password.h"
#include "core/destination.h"
#include "core/failure.h"
#include "core/member_path.h"
#include "core/worker_pool.h"
#include "extract/link_placement.h"
#include "extract/member_source.h"
#include "extract/member_writer.h"
#include "extract/options.h"
#include "extract/ordered_progress.h"
#include "recover/local_scan.h"

namespace engine {
namespace {

constexpr int kWorkers = 2;
// Members go to the workers in batches of consecutive members: one hand-off (and
// one wake-up of a worker) per batch instead of per member, which for small files
// cost more than writing them. A batch ends at kBatchMembers members or once it
// holds kBatchBytes of data.
constexpr std::size_t kBatchMembers = 32;
constexpr std::uint64_t kBatchBytes = 1u << 20;
// Batches waiting for a worker. Each member waiting holds its folder's descriptor,
// so this also bounds the descriptors open beyond the folder cache: at most
// (kQueueLimit + kWorkers + 1) * kBatchMembers.
constexpr std::size_t kQueueLimit = 4;

struct Notice {
    std::uint64_t index;
    std::string member;
    Failure failure;
};

// One extraction: the members of one source, decided one after the other on the
// calling thread, in member order, and written by the one member writer, on the
// workers when the source allows it.
class Extraction {
  public:
    explicit Extraction(EngineCommandBlock* block)
        : m_block(block),
          m_options(ExtractOptions::From(*block)),
          m_passwords(*block, m_options.archivePath),
          m_pool(kWorkers, kQueueLimit) {}

    ~Extraction() {
        Flush();
        m_pool.Drain();
    }

    Failure Run() {
        if (!m_options.nameEncodingKnown) return Fail(ENGINE_ERR_ARGUMENT, "unknown name encoding");
        m_archive.SetNameEncoding(m_options.nameEncoding);
        // A recovery scan reports no progress of its own but hears a Cancel, and asks
        // for the password of an encrypted member it must decrypt to find its end.
        ScanHooks hooks;
        hooks.keepGoing = [this] { return !m_reports.Frontier(); };
        hooks.password = [this](const std::string& member,
                                const std::function<bool(const char*)>& fits) {
            return m_passwords.Find(member, fits);
        };
        Failure opened = m_archive.Open(
            m_options.archivePath,
            [this](const char* member, int error, int sysErrno, const std::string& detail) {
                if (m_block->notice)
                    m_block->notice(m_block->callbackContext, m_options.archivePath.c_str(), member,
                                    error, sysErrno, detail.c_str());
            },
            OpenedArchive::Recovery::FromLocalHeaders, &hooks);
        if (opened.error == ENGINE_ERR_CANCELLED) Stop(ENGINE_ERR_CANCELLED);
        if (opened) return opened;
        m_recovered = m_archive.Recovered();
        if (m_recovered && m_recovered->found == 0) {
            TellRecovery();
            return Fail(ENGINE_ERR_DAMAGED);
        }
        Failure failure;
        std::unique_ptr<MemberSource> source =
            m_archive.Directory()
                ? MakeDirectorySource(m_archive, m_passwords, m_options.inMemoryLimit)
                : MakeLibzipSource(m_archive, m_passwords, failure);
        if (!source) return failure;
        Failure result = Extract(*source);
        return m_recovered && !result ? Fail(ENGINE_ERR_DAMAGED) : result;
    }

  private:
    // Says what became of an archive recovered from its local headers, before the
    // members' own notices: the members found whole, less those whose data failed
    // its checks, were recovered. The extraction then fails (ENGINE_ERR_DAMAGED)
    // unless it failed otherwise first.
    void TellRecovery() {
        if (!m_recovered || m_stopError.load() == ENGINE_ERR_CANCELLED) return;
        const std::uint64_t failed =
            std::min<std::uint64_t>(m_dataFailures.load(), m_recovered->found);
        Tell(nullptr, Fail(ENGINE_ERR_DAMAGED, m_recovered->Words(m_recovered->found - failed)));
    }

    // ---- the decision loop ------------------------------------------------------

    Failure Extract(MemberSource& source) {
        SourceMember member;
        Failure failure;
        bool any = false, none = true;
        while (source.Next(member, failure)) {
            none = false;
            if (failure || !m_options.Matches(member.facts.name)) continue;
            any = true;
            m_reports.AddToTotal(member.facts.size);
        }
        if (!any && !none && !m_options.MatchesAll()) return Fail(ENGINE_ERR_NO_MATCH);
        if (Failure refused = source.BeforeWriting()) return refused;
        if (Failure opened = m_destination.Open(m_options.destination)) {
            Tell(nullptr, opened);
            return opened;
        }

        source.Rewind();
        while (!Stopped() && source.Next(member, failure)) {
            if (failure) {
                Note(member.index, member.facts.name, std::move(failure));
                continue;
            }
            if (!m_options.Matches(member.facts.name)) continue;
            // Named before anything of it is written: a cancel there leaves this
            // member and every one after it unwritten.
            const OrderedProgress::Ticket ticket =
                m_reports.Members().TakeUp(member.facts.name, member.facts.size);
            if (m_reports.TakenUp(member.facts.name)) {
                Stop(ENGINE_ERR_CANCELLED);
                break;
            }
            bool queued = false;
            if (Failure refused = Decide(source, member, ticket, queued))
                Note(member.index, member.facts.name, std::move(refused));
            if (!queued) OrderedProgress::Finish(ticket);
        }
        Flush();
        m_pool.Drain([this] { Waiting(); });
        m_destination.FinishFolders();
        if (!Stopped()) m_reports.Report(std::string(), m_reports.Total());
        TellRecovery();
        TellNotices();
        return Fail(Result());
    }

    // Decides where member goes and hands it to the writer. A failure means the
    // member was refused (or could not be read) and nothing of it was written.
    // `queued` is set when the member went to the workers, which finish its ticket.
    Failure Decide(MemberSource& source, SourceMember& member, OrderedProgress::Ticket ticket,
                   bool& queued) {
        const MemberFacts& facts = member.facts;
        const MemberPath path = DecideMemberPath(facts.name, m_options.recurse);
        // A name read from other bytes (a code page, a Unicode Path field) must be
        // safe as stored too: no code page makes a safe name of ".." or of a path.
        if (path.verdict == MemberPath::Verdict::Unsafe ||
            (!member.rawName.empty() &&
             DecideMemberPath(member.rawName, m_options.recurse).verdict ==
                 MemberPath::Verdict::Unsafe))
            return Fail(ENGINE_ERR_UNSAFE_NAME, "unsafe name: leaves the destination");
        if (path.verdict == MemberPath::Verdict::Skip) return Failure{};
        Failure failure;
        if (path.isFolder || facts.isFolder) {
            std::vector<std::string> folders = path.folders;
            if (!path.isFolder) folders.push_back(path.leaf);
            Destination::Folder* folder = m_destination.Find(folders, failure);
            if (!folder) return failure;
            m_destination.NoteFolder(folder, facts.hasUnixMode, facts.unixMode, facts.mtime);
            return Failure{};
        }

        Destination::Folder* folder = m_destination.Find(path.folders, failure);
        if (!folder) return failure;
        const std::string display = m_destination.DisplayPath(folder, path.leaf);
        const Destination::Claim claim =
            m_destination.ClaimFile(folder, path.leaf, facts.isSymlink);
        if (claim == Destination::Claim::Conflict)
            return Fail(ENGINE_ERR_NAME_CONFLICT,
                        display + " is a folder of this archive; the file cannot be placed");
        // Refused here, on this thread, the member gives its name back; once handed
        // to the writer it keeps it, whatever becomes of it.
        bool handedOver = false;
        Failure refused = Place(source, member, ticket, path, folder, display,
                                claim == Destination::Claim::Again, handedOver, queued);
        if (refused && claim == Destination::Claim::First && !handedOver)
            m_destination.Unclaim(folder, path.leaf);
        return refused;
    }

    // The rest of Decide for a file or link member in `folder`; `handedOver` is set
    // once a file member went to the writer, `queued` once it went to the workers.
    Failure Place(MemberSource& source, SourceMember& member, OrderedProgress::Ticket ticket,
                  const MemberPath& path, Destination::Folder* folder, const std::string& display,
                  bool again, bool& handedOver, bool& queued) {
        const MemberFacts& facts = member.facts;
        Failure failure;
        // The same name twice in one archive: the earlier one must be in place
        // before the later one is judged against it.
        if (again) {
            Flush();
            m_pool.Drain([this] { Waiting(); });
        }
        FolderRef handle = m_destination.Open(folder, failure);
        if (!handle) return failure;

        bool replace = false;
        // A folder this extraction made holds only what it put there.
        if (!(Destination::Fresh(folder) && !again)) {
            switch (Probe(handle->fd, path.leaf)) {
                case Existing::None:
                    break;
                case Existing::File:
                    if (!MayReplace(display, handle->fd, path.leaf, facts))
                        return Failure{};  // kept, as asked (or the command cancelled)
                    replace = true;
                    break;
                case Existing::Folder:
                    return Fail(ENGINE_ERR_NAME_CONFLICT,
                                display + " is a folder; it is left as it is");
                case Existing::Other:
                    return Fail(ENGINE_ERR_WRITE,
                                display + " exists and is not a regular file; it is left as it is");
            }
        }

        std::unique_ptr<MemberData> data;
        if ((failure = source.Open(member, data))) {
            if (failure.error == ENGINE_ERR_CANCELLED) Stop(ENGINE_ERR_CANCELLED);
            return failure;
        }
        if (facts.isSymlink) {
            ScratchPtr scratch = m_scratch.Take();
            if (!scratch) return Fail(ENGINE_ERR_MEMORY);
            failure = PlaceLinkMember(*data, *scratch, facts.size, path.folders, handle->fd,
                                      path.leaf, facts.mtime, display);
            m_scratch.Give(std::move(scratch));
            return failure;
        }

        // Room for the whole member, claimed before it is handed over; given back
        // when it is written (or failed). A member that does not fit is refused
        // alone: the members after it may well fit. Only a write that finds the
        // disk really full stops the extraction.
        if ((failure = m_space.Claim(handle->fd, facts.size, display))) return failure;
        WriteTarget target{std::move(handle), path.leaf,   display,   replace,
                           FileMode(facts),   facts.mtime, facts.size};
        handedOver = true;
        if (member.parallel) {
            m_batchBytes += std::max(facts.size, facts.compressedSize);
            m_batch.push_back(
                Job{member.index, ticket, facts.name, std::move(data), std::move(target)});
            queued = true;
            if (m_batch.size() >= kBatchMembers || m_batchBytes >= kBatchBytes) Flush();
            return Failure{};
        }
        // libzip's members are read on this thread, which reports between pieces.
        ScratchPtr scratch = m_scratch.Take();
        if (!scratch) return Fail(ENGINE_ERR_MEMORY);
        failure = WriteMember(
            *data, *scratch, target,
            [this] {
                if (!Stopped() && m_reports.Frontier()) Stop(ENGINE_ERR_CANCELLED);
                return m_abortError.load();
            },
            ticket);
        m_space.Release(facts.size);
        m_scratch.Give(std::move(scratch));
        if (failure) StopFor(failure.error);
        return failure;
    }

    // ---- the workers ------------------------------------------------------------

    struct Job {
        std::uint64_t index;
        OrderedProgress::Ticket ticket;
        std::string name;
        std::unique_ptr<MemberData> data;
        WriteTarget target;
    };

    // Hands the members gathered so far to the workers as one task.
    void Flush() {
        if (m_batch.empty()) return;
        auto batch = std::make_shared<std::vector<Job>>(std::move(m_batch));
        m_batch.clear();
        m_batchBytes = 0;
        m_pool.Submit([this, batch] { WriteOnWorker(*batch); }, [this] { Waiting(); });
    }

    // A batch, written with one scratch: the members' stored bytes are read ahead
    // together, then each member is written.
    void WriteOnWorker(std::vector<Job>& batch) {
        ScratchPtr scratch;
        if (m_abortError.load() == ENGINE_OK && (scratch = m_scratch.Take())) {
            MemberData* members[kBatchMembers];
            const std::size_t count = std::min(batch.size(), kBatchMembers);
            for (std::size_t i = 0; i < count; ++i) members[i] = batch[i].data.get();
            ReadAhead(m_archive.File(), *scratch, members, count);
        }
        for (Job& job : batch) WriteOnWorker(job, scratch.get());
        m_scratch.Give(std::move(scratch));
    }

    void WriteOnWorker(Job& job, Scratch* scratch) {
        // Whatever becomes of it, the member is finished with its room given back.
        struct Finish {
            SpaceClaims& space;
            std::uint64_t size;
            OrderedProgress::Ticket ticket;
            ~Finish() {
                space.Release(size);
                OrderedProgress::Finish(ticket);  // last: the ticket is not touched after it
            }
        } finish{m_space, job.target.size, job.ticket};
        if (m_abortError.load() != ENGINE_OK) return;
        Failure failure = Fail(ENGINE_ERR_MEMORY);
        if (scratch) {
            try {
                failure = WriteMember(
                    *job.data, *scratch, job.target, [this] { return m_abortError.load(); },
                    job.ticket);
            } catch (...) {
                failure = Fail(ENGINE_ERR_MEMORY);
            }
        }
        Note(job.index, job.name, failure);
        StopFor(failure.error);
        job.data.reset();
        job.target.folder.reset();  // lets go of the folder's descriptor at once
    }

    // What the calling thread does while it waits for the workers.
    void Waiting() {
        if (!Stopped() && m_reports.Frontier()) Stop(ENGINE_ERR_CANCELLED);
    }

    // ---- results, notices, progress ---------------------------------------------

    // Disk full and out of memory stop the extraction; other failures stop only
    // their member.
    void StopFor(int error) {
        if (error == ENGINE_ERR_DISK_FULL || error == ENGINE_ERR_MEMORY ||
            error == ENGINE_ERR_CANCELLED)
            Stop(error);
    }

    // No further member is decided. A cancel also abandons the members being
    // written; after another stop they are finished (their room was claimed).
    void Stop(int error) {
        int none = ENGINE_OK;
        m_stopError.compare_exchange_strong(none, error);
        none = ENGINE_OK;
        if (error == ENGINE_ERR_CANCELLED) m_abortError.compare_exchange_strong(none, error);
    }

    bool Stopped() const { return m_stopError.load() != ENGINE_OK; }

    int Result() const {
        const int stop = m_stopError.load();
        return stop != ENGINE_OK ? stop : m_firstError;
    }

    // Records a member's failure: the first one in member order becomes the result,
    // and every one is told through `notice` on the calling thread.
    void Note(std::uint64_t index, const std::string& member, Failure failure) {
        if (failure.error == ENGINE_OK) return;
        if (failure.error == ENGINE_ERR_DATA) ++m_dataFailures;
        std::lock_guard<std::mutex> guard(m_errorLock);
        if (index < m_firstErrorIndex) {
            m_firstErrorIndex = index;
            m_firstError = failure.error;
        }
        if (failure.error != ENGINE_ERR_CANCELLED)
            m_notices.push_back(Notice{index, member, std::move(failure)});
    }

    void Tell(const char* member, const Failure& failure) {
        if (!m_block->notice) return;
        m_block->notice(m_block->callbackContext, m_options.archivePath.c_str(), member,
                        failure.error, failure.sysErrno, failure.Words());
    }

    // Tells the failures noted so far, once every member has been written, in member
    // order: the workers finish members in any order, and what the user reads must be
    // the same on every run.
    void TellNotices() {
        std::vector<Notice> notices;
        {
            std::lock_guard<std::mutex> guard(m_errorLock);
            notices.swap(m_notices);
        }
        std::stable_sort(notices.begin(), notices.end(),
                         [](const Notice& a, const Notice& b) { return a.index < b.index; });
        for (const Notice& notice : notices) Tell(notice.member.c_str(), notice.failure);
    }

    // May the existing file `leaf` of the folder `dirfd` (shown as `path`) be replaced
    // by `member`? Asked on the calling thread, with the sizes and times of both. A
    // Cancel stops the extraction as the progress window's Cancel does.
    bool MayReplace(const std::string& path, int dirfd, const std::string& leaf,
                    const MemberFacts& member) {
        using Overwrite = ExtractOptions::Overwrite;
        if (m_options.overwrite == Overwrite::All) return true;
        if (m_options.overwrite == Overwrite::None) return false;
        EngineOverwriteFacts facts{};
        struct stat existing {};
        if (fstatat(dirfd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            facts.existingSize = static_cast<std::uint64_t>(existing.st_size);
            facts.existingTime = static_cast<std::int64_t>(existing.st_mtime);
        }
        facts.newSize = member.size;
        facts.newTime = static_cast<std::int64_t>(member.mtime);
        switch (m_block->askOverwrite(m_block->callbackContext, path.c_str(), &facts)) {
            case ENGINE_ANSWER_YES:
                return true;
            case ENGINE_ANSWER_YES_TO_ALL:
                m_options.overwrite = Overwrite::All;
                return true;
            case ENGINE_ANSWER_NO_TO_ALL:
                m_options.overwrite = Overwrite::None;
                return false;
            case ENGINE_ANSWER_CANCEL:
                Stop(ENGINE_ERR_CANCELLED);
                return false;
            default:
                return false;
        }
    }

    EngineCommandBlock* m_block;
    ExtractOptions m_options;
    ArchivePassword m_passwords;  // the archive's passwords, asked for when needed
    OpenedArchive m_archive;
    Destination m_destination;
    SpaceClaims m_space;
    ScratchPool m_scratch;

    ProgressReports m_reports{m_block, m_options};  // progress, each report true on a Cancel

    std::mutex m_errorLock;
    std::uint64_t m_firstErrorIndex = UINT64_MAX;
    int m_firstError = ENGINE_OK;
    std::vector<Notice> m_notices;
    std::atomic<std::uint64_t> m_dataFailures{0};  // members whose data failed a check
    const RecoveryOutcome* m_recovered = nullptr;  // set when the members come from local headers
    std::atomic<int> m_stopError{ENGINE_OK};       // no further member is decided
    std::atomic<int> m_abortError{ENGINE_OK};      // the members being written are abandoned

    std::vector<Job> m_batch;  // handed over, not yet given to the workers
    std::uint64_t m_batchBytes = 0;

    WorkerPool m_pool;  // last: its workers end before anything they use
};

}  // namespace

Failure ExtractArchive(EngineCommandBlock* block) { return Extraction(block).Run(); }

}  // namespace engine
