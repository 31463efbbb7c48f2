/*
 * Reads an archive's members through to their end and writes no data out, so that damage, wrong
 * sizes and password failures show up as notices and one result. Run opens the archive, picks a
 * member source and collects layout problems; Test then walks the members in order on the calling
 * thread. Members marked parallel are gathered into batches for the worker pool, the others are
 * read on the spot, and both go through ReadThrough. Failures from all threads meet in one locked
 * list, which is sorted and told only after the pool has drained.
 */
#include "integrity.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive.h"
#include "core/archive_password.h"
#include "core/central_directory.h"
#include "core/failure.h"
#include "core/worker_pool.h"
#include "extract/member_source.h"
#include "extract/options.h"
#include "extract/ordered_progress.h"
#include "recover/local_scan.h"

namespace engine {
namespace {

constexpr int kWorkers = 2;
// Members go to the workers in batches, as in an extraction: one hand-off per batch.
// A batch ends at kBatchMembers members or once it holds kBatchBytes of data.
constexpr std::size_t kBatchMembers = 64;
// Counts recorded plus compressed size, and is checked after a member is added, so one member of
// 4,194,304 bytes or more closes its batch at once.
constexpr std::uint64_t kBatchBytes = 4u << 20;
constexpr std::size_t kQueueLimit = 4;

// The extraction's words end with what it left on disk; the test writes nothing.
constexpr std::string_view kLeftBehindSuffixes[] = {"; nothing of the member was left behind",
                                                    ", nothing of it was left behind",
                                                    "; nothing of it was left behind"};

// compare clamps the count to the text's length, so a text shorter than the start is simply
// unequal and nothing throws.
bool StartsWith(const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
}

// A member's failure in the test's plain words.
std::string TestReason(const Failure& failure, bool encrypted, std::int32_t method) {
    switch (failure.error) {
        case ENGINE_ERR_WRONG_PASSWORD:
            return "wrong password";
        case ENGINE_ERR_ENCRYPTED:
            return "encrypted: no password given";
        case ENGINE_ERR_MEMORY:
            return "out of memory";
        case ENGINE_ERR_UNSUPPORTED:
            // A detail from the reader is more exact than the general words; the method number is
            // told only when there is none.
            if (!failure.detail.empty()) return failure.detail;
            return std::string(encrypted ? "unsupported method or encryption"
                                         : "unsupported method") +
                   " (method " + std::to_string(method) + ")";
        default:
            break;
    }
    std::string text =
        failure.detail.empty() ? std::string(ErrorWords(failure.error)) : failure.detail;
    // Cuts an ending that speaks of files on disk: "CRC mismatch; nothing of it was left behind"
    // becomes "CRC mismatch".
    for (std::string_view suffix : kLeftBehindSuffixes) {
        if (text.size() >= suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
            text.erase(text.size() - suffix.size());
    }
    // Runs after the endings are cut. A text that already names its kind of damage stays as it is;
    // "bad block" would become "data error: bad block".
    if (failure.error == ENGINE_ERR_DATA && !StartsWith(text, "CRC") &&
        !StartsWith(text, "authentication") && !StartsWith(text, "cut short") &&
        !StartsWith(text, "data error"))
        text = "data error: " + text;
    return text;
}

// For the calling thread, which still has the member's facts; a worker has only the two values
// kept in its Job.
std::string TestReason(const Failure& failure, const MemberFacts& facts) {
    return TestReason(failure, facts.encrypted, facts.method);
}

// Holds its own copy of the name, because the batch a worker read it from is gone by the time the
// notices are told.
struct Notice {
    std::uint64_t index;
    std::string member;
    int error;
    std::string reason;
};

class Integrity {
  public:
    // m_passwords reads m_options.archivePath, so m_options must stay declared before it.
    explicit Integrity(EngineCommandBlock* block)
        : m_block(block),
          m_options(ExtractOptions::From(*block)),
          m_passwords(*block, m_options.archivePath),
          m_pool(kWorkers, kQueueLimit) {}

    // Matters when Test is left early, as by an exception: the abort makes waiting batches return
    // at once, and Drain then waits for the workers, whose tasks hold this object's address.
    ~Integrity() {
        m_abortError.store(ENGINE_ERR_CANCELLED);
        m_batch.jobs.clear();
        m_pool.Drain();
    }

    Failure Run() {
        // An archive whose directory is lost is tested as far as it is recovered from
        // its local headers, as an extraction would recover it.
        ScanHooks hooks;
        // Frontier is true on a Cancel, hence the negation: a scan goes on until the caller
        // cancels.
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
        if (opened) return opened;
        m_recovered = m_archive.Recovered();
        // Nothing was recovered, so there is nothing to walk: the count is set to zero, the
        // recovery is told and the archive counts as damaged.
        if (m_recovered && m_recovered->found == 0) {
            m_block->memberCount = 0;
            TellRecovery();
            return Fail(ENGINE_ERR_DAMAGED);
        }
        const std::uint64_t count = m_archive.Count();
        // memberCount is a signed 32-bit field, so more than 2,147,483,647 members are refused
        // before the cast could change the number.
        if (count > INT32_MAX) return Fail(ENGINE_ERR_TOO_MANY);
        m_block->memberCount = static_cast<std::int32_t>(count);

        Failure error;
        std::unique_ptr<MemberSource> source =
            m_archive.Directory()
                ? MakeDirectorySource(m_archive, m_passwords, m_options.inMemoryLimit)
                : MakeLibzipSource(m_archive, m_passwords, error);
        if (!source) return error;
        if ((error = m_archive.CheckLayout(&m_problems))) return error;
        // Test walks this list beside the members and moves only forward, which works only if it
        // is in index order.
        std::sort(m_problems.begin(), m_problems.end(),
                  [](const HeaderProblem& a, const HeaderProblem& b) { return a.index < b.index; });
        Failure result = Test(*source);
        // A recovered archive never passes, even if each member found reads well; a more specific
        // error from the test is kept.
        return m_recovered && !result ? Fail(ENGINE_ERR_DAMAGED) : result;
    }

  private:
    Failure Test(MemberSource& source) {
        SourceMember member;
        Failure failure;
        // A first pass over the members only adds up the total for progress. Members with failed
        // facts are left out, as the second pass skips them before taking a ticket. Without Rewind
        // that pass would start at the end.
        if (m_options.reportProgress) {
            while (source.Next(member, failure))
                if (!failure)
                    m_reports.AddToTotal(member.facts.size);
            source.Rewind();
        }
        auto problem = m_problems.begin();
        while (!Stopped() && source.Next(member, failure)) {
            const MemberFacts& facts = member.facts;
            if (failure) {
                Note(member.index, facts.name, failure.error, TestReason(failure, facts));
                continue;
            }
            // From here on, each path that goes on to the next member must see the ticket
            // finished: directly below, or by the worker that gets the job.
            const OrderedProgress::Ticket ticket = m_reports.Members().TakeUp(facts.name, facts.size);
            if (m_reports.TakenUp(facts.name)) {
                Stop(ENGINE_ERR_CANCELLED);
                break;
            }
            while (problem != m_problems.end() && problem->index < member.index) ++problem;
            // With problems at 3 and 7, member 5 passes 3, halts at 7 and is read as usual. Two
            // problems on one member give one notice; the second is passed over at the next
            // member.
            if (problem != m_problems.end() && problem->index == member.index) {
                Note(member.index, facts.name, ENGINE_ERR_DAMAGED, problem->reason);
                OrderedProgress::Finish(ticket);
                continue;
            }
            std::unique_ptr<MemberData> data;
            // A member that can't be opened, for instance for want of a password, costs only
            // itself; a cancel alone ends the walk here.
            if ((failure = source.Open(member, data))) {
                if (failure.error == ENGINE_ERR_CANCELLED) {
                    Stop(ENGINE_ERR_CANCELLED);
                    break;
                }
                Note(member.index, facts.name, failure.error, TestReason(failure, facts));
                OrderedProgress::Finish(ticket);
                continue;
            }
            if (member.parallel) {
                m_batchBytes += facts.size + facts.compressedSize;
                // The job must be added before its name is appended, since names.size() is the
                // name's start. After "a.txt", the name "b/c.txt" gets start 5 and length 7.
                m_batch.jobs.push_back(Job{member.index, facts.size, facts.method, facts.encrypted,
                                           m_batch.names.size(), facts.name.size(), ticket,
                                           std::move(data)});
                m_batch.names += facts.name;
                if (m_batch.jobs.size() >= kBatchMembers || m_batchBytes >= kBatchBytes) Flush();
                continue;
            }
            // libzip's members are read on this thread, which reports between pieces.
            ScratchPtr scratch = m_scratch.Take();
            if (!scratch) {
                Stop(ENGINE_ERR_MEMORY);
                break;
            }
            // Asked before each piece. Being on the calling thread, it may report progress, and a
            // cancel found there sets the m_abortError it returns.
            failure = ReadThrough(*data, *scratch, facts.size, ticket, [this] {
                if (!Stopped() && m_reports.Frontier()) Stop(ENGINE_ERR_CANCELLED);
                return m_abortError.load();
            });
            m_scratch.Give(std::move(scratch));
            OrderedProgress::Finish(ticket);
            // These two end the whole test; other failures are noted and the walk goes on.
            if (failure.error == ENGINE_ERR_CANCELLED || failure.error == ENGINE_ERR_MEMORY) {
                Stop(failure.error);
                break;
            }
            if (failure) Note(member.index, facts.name, failure.error, TestReason(failure, facts));
        }
        // The last batch is seldom full, so it is handed over here; after a stop the workers
        // return from it without reading.
        Flush();
        // Must come before the notices and m_firstError are used below: until the workers are
        // done, both can still change.
        m_pool.Drain([this] { Waiting(); });
        if (!Stopped()) m_reports.Report(std::string(), m_reports.Total());
        TellRecovery();
        TellNotices();
        // What stopped the test outranks any member's failure.
        const int stop = m_stopError.load();
        return Fail(stop != ENGINE_OK ? stop : m_firstError);
    }

    // Reads the member to its end, checking that it yields exactly its recorded size
    // (the data's own checks, CRC and authentication code, come with its last piece).
    template <typename StopCheck>
    Failure ReadThrough(MemberData& data, Scratch& scratch, std::uint64_t size,
                        OrderedProgress::Ticket ticket, const StopCheck& stop) {
        std::uint64_t read = 0;
        for (;;) {
            // Checked before each piece, so a stop waits for one piece at most, not for the rest
            // of a large member.
            if (const int error = stop()) return Fail(error);
            const unsigned char* bytes = nullptr;
            std::size_t piece = 0;
            if (Failure failure = data.Next(scratch, bytes, piece)) return failure;
            if (piece == 0) break;
            // read never exceeds size, so the subtraction can't wrap, as read + piece might. With
            // size 10 and read 8, a piece of 3 fails because only 2 remain.
            if (piece > size - read)
                return Fail(ENGINE_ERR_DATA, "data error: its data is longer than its recorded " +
                                                 std::to_string(size) + " bytes");
            read += piece;
            OrderedProgress::Count(ticket, piece);
        }
        // An empty member gets here too, after one call of Next that yields no bytes.
        if (read != size)
            return Fail(ENGINE_ERR_DATA, "data error: its data is shorter than its recorded " +
                                             std::to_string(size) + " bytes");
        data.Passed();
        return Failure{};
    }

    // ---- the workers ------------------------------------------------------------

    // A member handed to the workers: what reading it and telling its failure need.
    // Its name is kept in its batch's one string (no allocation of its own).
    struct Job {
        std::uint64_t index, size;
        std::int32_t method;
        bool encrypted;
        std::size_t nameAt, nameLength;
        OrderedProgress::Ticket ticket;
        std::unique_ptr<MemberData> data;
    };
    struct Batch {
        std::vector<Job> jobs;
        std::string names;
    };

    void Flush() {
        if (m_batch.jobs.empty()) return;
        // A Job owns its data through a unique_ptr, so a Batch can't be copied; the shared pointer
        // lets the task be copied and keeps the batch alive until it has run.
        auto batch = std::make_shared<Batch>(std::move(m_batch));
        // A moved-from batch has no promised contents, so it is replaced before the next member is
        // added and room is reserved again.
        m_batch = Batch{};
        m_batch.jobs.reserve(kBatchMembers);
        m_batch.names.reserve(kBatchMembers * 32);
        m_batchBytes = 0;
        m_pool.Submit([this, batch] { ReadOnWorker(*batch); }, [this] { Waiting(); });
    }

    // A batch, read with one scratch: the members' stored bytes are read ahead
    // together, then each member is read through.
    void ReadOnWorker(Batch& batch) {
        if (m_abortError.load() != ENGINE_OK) return;
        ScratchPtr scratch = m_scratch.Take();
        // Without scratch the jobs are still gone through below, so that their tickets are
        // finished and the memory failure is noted.
        if (scratch) {
            MemberData* members[kBatchMembers];
            // Flush comes at kBatchMembers jobs at the latest, so a batch fits the array; the
            // minimum keeps the bound in plain sight.
            const std::size_t count = std::min(batch.jobs.size(), kBatchMembers);
            for (std::size_t i = 0; i < count; ++i) members[i] = batch.jobs[i].data.get();
            ReadAhead(m_archive.File(), *scratch, members, count);
        }
        for (Job& job : batch.jobs) ReadOnWorker(job, batch.names, scratch.get());
        m_scratch.Give(std::move(scratch));
    }

    void ReadOnWorker(Job& job, const std::string& names, Scratch* scratch) {
        // Finishes the ticket on each way out of the function: stopped before the start, cancelled
        // midway, or read to the end.
        struct Finish {
            OrderedProgress::Ticket ticket;
            ~Finish() { OrderedProgress::Finish(ticket); }  // last: the ticket is done with
        } finish{job.ticket};
        if (m_abortError.load() != ENGINE_OK) return;
        // Stands as the result when there is no scratch to read with.
        Failure failure = Fail(ENGINE_ERR_MEMORY);
        if (scratch) {
            try {
                failure = ReadThrough(*job.data, *scratch, job.size, job.ticket,
                                      [this] { return m_abortError.load(); });
            } catch (...) {
                failure = Fail(ENGINE_ERR_MEMORY);
            }
        }
        // Frees the member's data now, not when the whole batch goes.
        job.data.reset();
        if (failure.error == ENGINE_ERR_CANCELLED) return;
        if (failure.error == ENGINE_ERR_MEMORY) Stop(ENGINE_ERR_MEMORY);
        if (failure)
            Note(job.index, names.substr(job.nameAt, job.nameLength), failure.error,
                 TestReason(failure, job.encrypted, job.method));
    }

    void Waiting() {
        // Once stopped, no more progress is reported, so a caller who cancelled isn't asked again.
        if (!Stopped() && m_reports.Frontier()) Stop(ENGINE_ERR_CANCELLED);
    }

    // ---- results, notices, progress ---------------------------------------------

    // No further member is read; a cancel also abandons the members being read.
    void Stop(int error) {
        // Only the first error is kept in each. A failed exchange writes the value it found into
        // none, so none is reset before the second one.
        int none = ENGINE_OK;
        m_stopError.compare_exchange_strong(none, error);
        none = ENGINE_OK;
        m_abortError.compare_exchange_strong(none, error);
    }

    bool Stopped() const { return m_stopError.load() != ENGINE_OK; }

    void Note(std::uint64_t index, const std::string& member, int error, std::string reason) {
        if (error == ENGINE_OK || error == ENGINE_ERR_CANCELLED) return;
        std::lock_guard<std::mutex> guard(m_noticeLock);
        // The lowest member index wins, not the earliest finish: if member 9 fails before member 4
        // does, the result is still member 4's error.
        if (index < m_firstErrorIndex) {
            m_firstErrorIndex = index;
            m_firstError = error;
        }
        m_notices.push_back(Notice{index, member, error, std::move(reason)});
    }

    // Says what became of an archive recovered from its local headers, before the
    // members' own notices: how many members were found whole and tested (each bad
    // one among them is told after it), and what is missing.
    void TellRecovery() {
        if (!m_recovered || !m_block->notice || m_stopError.load() == ENGINE_ERR_CANCELLED) return;
        const std::string words = m_recovered->Words(m_recovered->found);
        m_block->notice(m_block->callbackContext, m_options.archivePath.c_str(), nullptr,
                        ENGINE_ERR_DAMAGED, 0, words.c_str());
    }

    // Tells the bad members in member order: the workers finish them in any order.
    void TellNotices() {
        std::vector<Notice> notices;
        {
            // The list is taken out under the lock and told after it is released, so the caller's
            // callback never runs with the lock held.
            std::lock_guard<std::mutex> guard(m_noticeLock);
            notices.swap(m_notices);
        }
        std::stable_sort(notices.begin(), notices.end(),
                         [](const Notice& a, const Notice& b) { return a.index < b.index; });
        if (!m_block->notice) return;
        for (const Notice& notice : notices)
            m_block->notice(m_block->callbackContext, m_options.archivePath.c_str(),
                            notice.member.c_str(), notice.error, 0, notice.reason.c_str());
    }

    EngineCommandBlock* m_block;
    ExtractOptions m_options;
    ArchivePassword m_passwords;
    OpenedArchive m_archive;
    ScratchPool m_scratch;
    std::vector<HeaderProblem> m_problems;         // by member index
    const RecoveryOutcome* m_recovered = nullptr;  // set when the members come from local headers

    ProgressReports m_reports{m_block, m_options};  // progress, each report true on a Cancel

    // Guards the three fields below while workers run.
    std::mutex m_noticeLock;
    std::uint64_t m_firstErrorIndex = UINT64_MAX;
    int m_firstError = ENGINE_OK;
    std::vector<Notice> m_notices;
    // Keeps the calling thread from taking up more members and decides the result; m_abortError is
    // the one the workers look at.
    std::atomic<int> m_stopError{ENGINE_OK};
    std::atomic<int> m_abortError{ENGINE_OK};

    Batch m_batch;  // gathered, not yet given to the workers
    std::uint64_t m_batchBytes = 0;

    WorkerPool m_pool;  // last: its workers end before anything they use
};

}  // namespace

// The call is synchronous: the temporary is destroyed, and its pool drained, before this returns,
// so block need only outlive the call.
Failure TestArchive(EngineCommandBlock* block) { return Integrity(block).Run(); }

}  // namespace engine
