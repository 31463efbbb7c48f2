#include "extraction.h"

#include <fnmatch.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/archive.h"
#include "core/archive_password.h"
#include "core/central_directory.h"
#include "core/destination.h"
#include "core/libzip_member.h"
#include "core/failure.h"
#include "core/member_path.h"

namespace engine {
namespace {

// Deflated members up to this size are inflated in one piece in memory; larger ones
// in a stream. BINDLESTOW_ENGINE_MEMORY_LIMIT (bytes) changes it.
std::uint64_t InMemoryLimit()
{
    const char* text = std::getenv("BINDLESTOW_ENGINE_MEMORY_LIMIT");
    if (!text || !*text) return 512ull << 20;
    return std::strtoull(text, nullptr, 10);
}
constexpr std::size_t kStreamChunk = 1u << 20;
constexpr std::size_t kWritePiece = 8u << 20;  // progress and cancel are seen between pieces
constexpr std::size_t kQueueLimit = 64;
constexpr int kWorkers = 2;

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

bool MatchesAll(const std::string& spec) { return spec.empty() || spec == "*" || spec == "*.*"; }

bool Matches(const std::string& spec, const std::string& name)
{
    if (MatchesAll(spec)) return true;
    if (fnmatch(spec.c_str(), name.c_str(), 0) == 0) return true;
    const std::size_t slash = name.find_last_of('/', name.size() > 1 ? name.size() - 2 : 0);
    return slash != std::string::npos && fnmatch(spec.c_str(), name.c_str() + slash + 1, 0) == 0;
}

mode_t FileMode(const MemberFacts& facts)
{
    if (facts.hasUnixMode) return facts.unixMode & 0777;  // never set-user-id, set-group-id or sticky
    mode_t mode = 0666 & ~CurrentUmask();
    if (facts.dosAttributes & 0x01) mode &= ~0222;
    return mode;
}

// A reusable output buffer for inflating whole members, mapped with huge pages
// where the system allows, so that a large member costs few page faults.
class OutputBuffer {
public:
    ~OutputBuffer() { Release(); }
    unsigned char* Get(std::size_t size)
    {
        if (m_data && size <= m_capacity && !(m_capacity > (64u << 20) && size < m_capacity / 4)) return m_data;
        Release();
        const std::size_t rounded = (std::max<std::size_t>(size, 1) + (2u << 20) - 1) & ~((2u << 20) - 1);
        void* data = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) return nullptr;
        madvise(data, rounded, MADV_HUGEPAGE);
        m_data = static_cast<unsigned char*>(data);
        m_capacity = rounded;
        return m_data;
    }

private:
    void Release()
    {
        if (m_data) munmap(m_data, m_capacity);
        m_data = nullptr;
        m_capacity = 0;
    }
    unsigned char* m_data = nullptr;
    std::size_t m_capacity = 0;
};

// A worker's buffers: the compressed bytes read in and the member inflated.
struct Buffers {
    OutputBuffer input, output;
};

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

Failure UnsafeName()
{
    return Fail(ENGINE_ERR_UNSAFE_NAME, "unsafe name: leaves the destination");
}

// The failure behind an error number met at `path`, with the system's reason when
// a system call failed on this thread.
Failure Explain(int error, const std::string& path)
{
    if (error == ENGINE_OK || error == kAlreadyExists) return Failure{};
    if ((error == ENGINE_ERR_WRITE || error == ENGINE_ERR_DISK_FULL) && LastSystemError() != 0) {
        Failure failure = SystemFailure(LastSystemError(), "writing", path);
        failure.error = error;
        if (error == ENGINE_ERR_DISK_FULL) failure.detail += "; nothing of the member was left behind";
        return failure;
    }
    switch (error) {
    case ENGINE_ERR_UNSAFE_NAME:
        return Fail(error, "unsafe: " + path + " would leave the destination or pass through a symbolic link");
    case ENGINE_ERR_WRITE: return Fail(error, "cannot write " + path);
    case ENGINE_ERR_DATA: return Fail(error, "damaged data (wrong CRC or compressed data); nothing of the member was left behind");
    default: return Fail(error);
    }
}

struct Notice {
    std::string member;
    Failure failure;
};

// One file member handed to a worker.
struct Job {
    std::uint64_t index = 0;
    MemberFacts facts;
    std::uint64_t dataOffset = 0;
    FolderRef folder;
    std::string leaf;
    bool replace = false;  // something is there and may be replaced
    std::time_t mtime = 0;
    std::string display;   // the place, for the report
};

class Extraction {
public:
    explicit Extraction(EngineCommandBlock* block) : m_block(block), m_passwords(*block, Text(block->zipFile)) {}
    ~Extraction() { StopWorkers(); }

    int Run()
    {
        m_archivePath = Text(m_block->zipFile);
        m_spec = Text(m_block->fileSpec);
        m_recurse = (m_block->options & ENGINE_UNZIP_RECURSE) != 0;
        m_overwrite = (m_block->options & ENGINE_UNZIP_OVERWRITE) ? Policy::All
                      : m_block->askOverwrite                      ? Policy::Ask
                                                                   : Policy::None;
        m_reportProgress = (m_block->subOptions & ENGINE_SUB_EXTERNAL_PROGRESS) && m_block->progress;
        m_mayCancel = (m_block->subOptions & ENGINE_SUB_PROGRESS_CANCEL) != 0;

        const int opened = m_archive.Open(m_archivePath, [this](const char* member, int error, int sysErrno,
                                                                  const std::string& detail) {
            if (m_block->notice)
                m_block->notice(m_block->callbackContext, m_archivePath.c_str(), member, error, sysErrno,
                                detail.c_str());
        });
        if (opened != ENGINE_OK) return opened;
        if (m_archive.Directory()) return RunFast();
        return RunLibzip();
    }

private:
    enum class Policy { Ask, All, None };

    // ---- shared by both paths -------------------------------------------------

    // Records a member's failure: the first one in member order becomes the result,
    // and every one is told through `notice` on the calling thread.
    void Note(std::uint64_t index, const std::string& member, Failure failure)
    {
        if (failure.error == ENGINE_OK) return;
        std::lock_guard<std::mutex> guard(m_errorLock);
        if (index < m_firstErrorIndex) {
            m_firstErrorIndex = index;
            m_firstError = failure.error;
        }
        if (failure.error != ENGINE_ERR_CANCELLED) m_notices.push_back(Notice{member, std::move(failure)});
    }
    void Note(std::uint64_t index, const std::string& member, int error) { Note(index, member, Fail(error)); }

    void TellNotices()
    {
        std::vector<Notice> notices;
        {
            std::lock_guard<std::mutex> guard(m_errorLock);
            notices.swap(m_notices);
        }
        if (!m_block->notice) return;
        for (const Notice& notice : notices) {
            const std::string& detail = notice.failure.detail;
            m_block->notice(m_block->callbackContext, m_archivePath.c_str(), notice.member.c_str(),
                            notice.failure.error, notice.failure.sysErrno,
                            detail.empty() ? ErrorWords(notice.failure.error) : detail.c_str());
        }
    }

    void Stop(int error)
    {
        int none = ENGINE_OK;
        m_stopError.compare_exchange_strong(none, error);
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queueChanged.notify_all();
    }

    bool Stopped() const { return m_stopError.load() != ENGINE_OK; }

    int Result() const
    {
        const int stop = m_stopError.load();
        return stop != ENGINE_OK ? stop : m_firstError;
    }

    // Reports progress; true when the caller asked to cancel.
    bool Report(const std::string& member)
    {
        TellNotices();
        if (!m_reportProgress) return false;
        if (&member != &m_member) m_member = member;
        const std::uint64_t done = std::min(m_done.load(), m_total);
        const int cancel = m_block->progress(m_block->callbackContext, m_archivePath.c_str(), member.c_str(),
                                             std::max(done, m_lastReported), m_total);
        m_lastReported = std::max(done, m_lastReported);
        return cancel != 0 && m_mayCancel;
    }

    // May the existing file at `path` be replaced? Asked on the calling thread.
    bool MayReplace(const std::string& path)
    {
        if (m_overwrite == Policy::All) return true;
        if (m_overwrite == Policy::None) return false;
        switch (m_block->askOverwrite(m_block->callbackContext, path.c_str())) {
        case ENGINE_ANSWER_YES: return true;
        case ENGINE_ANSWER_YES_TO_ALL: m_overwrite = Policy::All; return true;
        case ENGINE_ANSWER_NO_TO_ALL: m_overwrite = Policy::None; return false;
        default: return false;
        }
    }

    // Where a file member goes: its folder, and whether something is already there
    // (asked about when needed). Returns false when the member is not to be written;
    // `error` then says why (ENGINE_OK for a skip).
    bool Place(std::uint64_t index, const MemberFacts& facts, const MemberPath& path, FolderRef& folder,
               bool& replace, int& error)
    {
        (void)index;
        error = ENGINE_OK;
        folder = m_destination.Folder(path.folders, error);
        if (!folder) return false;
        // The same name twice in one archive: the earlier one must be in place
        // before the later one is judged against it.
        const bool again = !m_placed.insert(m_destination.DisplayPath(path.folders, path.leaf)).second;
        if (again) Drain();
        replace = false;
        // A folder this extraction made holds only what it put there.
        if (folder->fresh && !again) return true;
        switch (Probe(folder->fd, path.leaf)) {
        case Existing::None: return true;
        case Existing::File:
            if (!MayReplace(m_destination.DisplayPath(path.folders, path.leaf))) return false;
            replace = true;
            return true;
        case Existing::Folder:
        case Existing::Other: error = ENGINE_ERR_WRITE; return false;
        }
        (void)facts;
        return false;
    }

    std::time_t MemberTime(const CentralEntry& entry) const
    {
        return entry.hasExtendedTime ? entry.facts.mtime : DosToTime(entry.dosDate, entry.dosTime);
    }

    int PlaceLink(const MemberFacts& facts, const MemberPath& path, int folder, const std::string& target,
                  std::time_t mtime)
    {
        if (target.find('\0') != std::string::npos || !LinkTargetStaysInside(path.folders, target))
            return ENGINE_ERR_UNSAFE_NAME;
        (void)facts;
        return PlaceSymlink(folder, path.leaf, target, mtime);
    }

    // ---- the fast path ----------------------------------------------------------

    int RunFast()
    {
        CentralDirectory& directory = *m_archive.Directory();
        CentralEntry entry;
        bool any = false;
        while (directory.Next(entry)) {
            if (!Matches(m_spec, entry.facts.name)) continue;
            any = true;
            m_total += entry.facts.size;
        }
        if (!any && directory.Count() > 0 && !MatchesAll(m_spec)) return ENGINE_ERR_NO_MATCH;
        if (const int error = m_archive.CheckLayout(); error != ENGINE_OK) return error;
        if (const int error = m_destination.Open(Text(m_block->destination)); error != ENGINE_OK) return error;
        m_decompressor.reset(libdeflate_alloc_decompressor());
        if (!m_decompressor) return ENGINE_ERR_MEMORY;

        StartWorkers();
        directory.Rewind();
        while (!Stopped()) {
            const std::uint64_t index = directory.NextIndex();
            if (!directory.Next(entry)) break;
            if (!Matches(m_spec, entry.facts.name)) continue;
            if (Report(entry.facts.name)) {
                Stop(ENGINE_ERR_CANCELLED);
                break;
            }
            HandleMember(index, entry);
        }
        Drain();
        StopWorkers();
        m_destination.FinishFolders();
        if (m_reportProgress && !Stopped()) {
            m_done = m_total;
            Report("");
        }
        TellNotices();
        return Result();
    }

    void HandleMember(std::uint64_t index, CentralEntry& entry)
    {
        MemberFacts& facts = entry.facts;
        const MemberPath path = DecideMemberPath(facts.name, m_recurse);
        if (path.verdict != MemberPath::Verdict::Write) {
            if (path.verdict == MemberPath::Verdict::Unsafe) Note(index, facts.name, UnsafeName());
            m_done += facts.size;
            return;
        }
        const std::time_t mtime = MemberTime(entry);
        int error = ENGINE_OK;
        if (path.isFolder || facts.isFolder) {
            std::vector<std::string> folders = path.folders;
            if (!path.isFolder) folders.push_back(path.leaf);
            if (!m_destination.Folder(folders, error)) {
                Note(index, facts.name, Explain(error, m_destination.DisplayPath(folders, std::string())));
                return;
            }
            m_destination.NoteFolder(folders, facts.hasUnixMode, facts.unixMode, mtime);
            return;
        }

        FolderRef folder;
        bool replace = false;
        if (!Place(index, facts, path, folder, replace, error)) {
            Note(index, facts.name, Explain(error, m_destination.DisplayPath(path.folders, path.leaf)));
            m_done += facts.size;
            return;
        }

        std::uint64_t offset = 0;
        const bool ownMethod = !facts.encrypted && (facts.method == 0 || facts.method == 8);
        if (ownMethod && !m_archive.Directory()->DataOffset(m_archive.File(), entry, offset)) {
            Note(index, facts.name, Fail(ENGINE_ERR_DATA, "the member's local header is missing or its data runs past the end of the archive"));
            m_done += facts.size;
            return;
        }
        if (!ownMethod) {
            // libzip reads what the fast path does not: encryption, other methods.
            const int result = ExtractWithLibzip(index, facts, path, *folder, replace, mtime);
            Note(index, facts.name, Explain(result, m_destination.DisplayPath(path.folders, path.leaf)));
            if (result == ENGINE_ERR_DISK_FULL || result == ENGINE_ERR_MEMORY || result == ENGINE_ERR_CANCELLED)
                Stop(result);
            return;
        }
        if (facts.isSymlink) {
            std::string target;
            error = InflateSmall(facts, offset, target);
            if (error == ENGINE_OK) error = PlaceLink(facts, path, folder->fd, target, mtime);
            Note(index, facts.name, Explain(error, m_destination.DisplayPath(path.folders, path.leaf)));
            m_done += facts.size;
            return;
        }
        std::string display = m_destination.DisplayPath(path.folders, path.leaf);
        Submit(Job{index, std::move(facts), offset, std::move(folder), path.leaf, replace, mtime, std::move(display)});
    }

    // A small member (a link's target) read whole on the calling thread.
    int InflateSmall(const MemberFacts& facts, std::uint64_t offset, std::string& out)
    {
        if (facts.size > 4096) return ENGINE_ERR_UNSAFE_NAME;
        if (facts.compressedSize > 65536) return ENGINE_ERR_DATA;
        std::vector<unsigned char> raw(static_cast<std::size_t>(facts.compressedSize));
        if (const int error = m_archive.File().ReadAt(offset, raw.data(), raw.size()); error != ENGINE_OK)
            return error;
        out.assign(static_cast<std::size_t>(facts.size), '\0');
        if (facts.method == 0) {
            if (facts.compressedSize != facts.size) return ENGINE_ERR_DATA;
            std::memcpy(out.data(), raw.data(), out.size());
        } else if (libdeflate_deflate_decompress(m_decompressor.get(), raw.data(), raw.size(), out.data(),
                                                 out.size(), nullptr) != LIBDEFLATE_SUCCESS) {
            return ENGINE_ERR_DATA;
        }
        if (libdeflate_crc32(0, out.data(), out.size()) != facts.crc) return ENGINE_ERR_DATA;
        return ENGINE_OK;
    }

    // ---- the workers ------------------------------------------------------------

    void StartWorkers()
    {
        for (int i = 0; i < kWorkers; ++i) m_workers.emplace_back([this] { Work(); });
    }

    void StopWorkers()
    {
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_closing = true;
        }
        m_workAvailable.notify_all();
        for (std::thread& worker : m_workers) worker.join();
        m_workers.clear();
    }

    void Submit(Job job)
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        while (m_queue.size() >= kQueueLimit && !Stopped()) {
            ++m_mainWaiting;
            const bool room = m_queueChanged.wait_for(lock, std::chrono::milliseconds(100), [this] {
                return m_queue.size() < kQueueLimit / 2 || Stopped();
            });
            --m_mainWaiting;
            if (room) break;
            lock.unlock();
            if (!Stopped() && Report(m_member)) Stop(ENGINE_ERR_CANCELLED);
            lock.lock();
        }
        if (Stopped()) return;
        m_queue.push_back(std::move(job));
        const bool wake = m_idleWorkers > 0;
        lock.unlock();
        if (wake) m_workAvailable.notify_one();
    }

    // Waits until every job handed out is done, reporting progress meanwhile.
    void Drain()
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        while (!(m_queue.empty() && m_busy == 0)) {
            ++m_mainWaiting;
            const bool done = m_queueChanged.wait_for(lock, std::chrono::milliseconds(100),
                                                      [this] { return m_queue.empty() && m_busy == 0; });
            --m_mainWaiting;
            if (done) break;
            lock.unlock();
            if (!Stopped() && Report(m_member)) Stop(ENGINE_ERR_CANCELLED);
            lock.lock();
        }
    }

    void Work()
    {
        Decompressor decompressor(libdeflate_alloc_decompressor());
        Buffers buffer;
        std::unique_lock<std::mutex> lock(m_queueLock);
        for (;;) {
            if (m_queue.empty() && !m_closing) {
                ++m_idleWorkers;
                m_workAvailable.wait(lock, [this] { return !m_queue.empty() || m_closing; });
                --m_idleWorkers;
            }
            if (m_queue.empty()) return;
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
            if (m_mainWaiting > 0) m_queueChanged.notify_all();
            lock.unlock();
            if (!Stopped()) {
                int error = ENGINE_ERR_MEMORY;
                try {
                    if (decompressor) error = Extract(job, decompressor.get(), buffer);
                } catch (...) {
                    error = ENGINE_ERR_MEMORY;
                }
                Note(job.index, job.facts.name, Explain(error, job.display));
                if (error == ENGINE_ERR_DISK_FULL || error == ENGINE_ERR_MEMORY) Stop(error);
            }
            job = Job{};  // lets go of the folder before the lock is taken
            lock.lock();
            --m_busy;
            if (m_mainWaiting > 0) m_queueChanged.notify_all();
        }
    }

    int Extract(const Job& job, libdeflate_decompressor* decompressor, Buffers& buffer)
    {
        const MemberFacts& facts = job.facts;
        const unsigned char* data = nullptr;
        if (facts.method == 0) {
            if (facts.compressedSize != facts.size) return ENGINE_ERR_DATA;
            return ExtractStream(job);
        } else if (facts.size <= m_inMemoryLimit &&
                   !(facts.size > kStreamChunk && facts.compressedSize / 10 * 11 >= facts.size)) {
            // Inflated whole by libdeflate; data that hardly shrank (stored blocks,
            // mostly) streams through a small buffer instead: copying it out needs
            // no speed, and a large fresh buffer costs more than it saves.
            const std::size_t size = static_cast<std::size_t>(facts.size);
            unsigned char* out = buffer.output.Get(size);
            unsigned char* raw = buffer.input.Get(static_cast<std::size_t>(facts.compressedSize));
            if (!out || !raw) return ENGINE_ERR_MEMORY;
            if (const int error = m_archive.File().ReadAt(job.dataOffset, raw, facts.compressedSize);
                error != ENGINE_OK)
                return error;
            if (libdeflate_deflate_decompress(decompressor, raw, facts.compressedSize, out, size, nullptr) !=
                LIBDEFLATE_SUCCESS)
                return ENGINE_ERR_DATA;
            data = out;
        } else {
            return ExtractStream(job);
        }

        PendingFile pending;
        const mode_t mode = FileMode(facts);
        int error = job.replace ? pending.Create(job.folder->fd, job.leaf, mode)
                                : pending.CreateNew(job.folder->fd, job.leaf, mode);
        if (error != ENGINE_OK) return error;
        // Checked and written in pieces, so that progress moves and a cancel is
        // seen inside a large member; the file is put in place only when whole.
        std::uint32_t crc = 0;
        for (std::uint64_t at = 0; at < facts.size;) {
            if (Stopped()) return m_stopError.load();
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(facts.size - at, kWritePiece));
            crc = libdeflate_crc32(crc, data + at, piece);
            if ((error = pending.Write(data + at, piece)) != ENGINE_OK) return error;
            at += piece;
            m_done += piece;
        }
        if (crc != facts.crc) return ENGINE_ERR_DATA;
        return Commit(pending, job);
    }

    // A member read from the archive in pieces: stored data copied, deflated data
    // too large for memory inflated with zlib.
    int ExtractStream(const Job& job)
    {
        const MemberFacts& facts = job.facts;
        PendingFile pending;
        const mode_t mode = FileMode(facts);
        int error = job.replace ? pending.Create(job.folder->fd, job.leaf, mode)
                                : pending.CreateNew(job.folder->fd, job.leaf, mode);
        if (error != ENGINE_OK) return error;
        std::unique_ptr<unsigned char[]> in(new (std::nothrow) unsigned char[kStreamChunk]);
        std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kStreamChunk]);
        if (!in || !out) return ENGINE_ERR_MEMORY;
        const ArchiveFile& file = m_archive.File();
        std::uint64_t readAt = job.dataOffset, inputLeft = facts.compressedSize, written = 0;
        std::uint32_t crc = 0;
        if (facts.method == 0) {
            while (inputLeft > 0) {
                if (Stopped()) return m_stopError.load();
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, kStreamChunk));
                if ((error = file.ReadAt(readAt, in.get(), piece)) != ENGINE_OK) return error;
                crc = libdeflate_crc32(crc, in.get(), piece);
                if ((error = pending.Write(in.get(), piece)) != ENGINE_OK) return error;
                readAt += piece;
                inputLeft -= piece;
                m_done += piece;
            }
            if (crc != facts.crc) return ENGINE_ERR_DATA;
            return Commit(pending, job);
        }
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return ENGINE_ERR_MEMORY;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (Stopped()) {
                error = m_stopError.load();
                break;
            }
            if (stream.avail_in == 0 && inputLeft > 0) {
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(inputLeft, kStreamChunk));
                if ((error = file.ReadAt(readAt, in.get(), piece)) != ENGINE_OK) break;
                stream.next_in = in.get();
                stream.avail_in = static_cast<uInt>(piece);
                readAt += piece;
                inputLeft -= piece;
            }
            stream.next_out = out.get();
            stream.avail_out = kStreamChunk;
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                error = status == Z_MEM_ERROR ? ENGINE_ERR_MEMORY : ENGINE_ERR_DATA;
                break;
            }
            const std::size_t got = kStreamChunk - stream.avail_out;
            if (got == 0 && status == Z_OK && stream.avail_in == 0 && inputLeft == 0) {
                error = ENGINE_ERR_DATA;  // the stream ends before its end block
                break;
            }
            crc = libdeflate_crc32(crc, out.get(), got);
            written += got;
            if (written > facts.size) {
                error = ENGINE_ERR_DATA;
                break;
            }
            if ((error = pending.Write(out.get(), got)) != ENGINE_OK) break;
            m_done += got;
        }
        inflateEnd(&stream);
        if (error != ENGINE_OK) return error;
        if (written != facts.size || crc != facts.crc) return ENGINE_ERR_DATA;
        return Commit(pending, job);
    }

    int Commit(PendingFile& pending, const Job& job)
    {
        if (Stopped()) return m_stopError.load();  // cancelled meanwhile: not put in place
        const int result = pending.Commit(FileMode(job.facts), job.mtime);
        // Something appeared where nothing was: it is left as it is.
        return result == kAlreadyExists ? ENGINE_OK : result;
    }

    // ---- libzip, for what the fast path does not read ---------------------------

    zip_t* Libzip(int& error) { return m_archive.Libzip(error); }

    int ExtractWithLibzip(std::uint64_t index, const MemberFacts& facts, const MemberPath& path,
                          const FolderHandle& folder, bool replace, std::time_t mtime)
    {
        int error = ENGINE_OK;
        zip_t* archive = Libzip(error);
        if (!archive) return error;
        LibzipMember member;
        error = facts.encrypted ? m_passwords.Open(archive, index, facts, member)
                                : member.Open(archive, index, facts, nullptr);
        if (error != ENGINE_OK) {
            m_done += facts.size;
            return error;
        }
        if (facts.isSymlink) {
            std::string target;
            if (facts.size > 4096) return ENGINE_ERR_UNSAFE_NAME;
            target.resize(static_cast<std::size_t>(facts.size));
            std::size_t got = 0;
            for (;;) {
                const std::int64_t piece = member.Read(target.data() + got, target.size() - got);
                if (piece < 0) return member.Error();
                if (piece == 0) break;
                got += static_cast<std::size_t>(piece);
            }
            m_done += facts.size;
            if (facts.encrypted) m_passwords.MemberPassed();
            return PlaceLink(facts, path, folder.fd, target, mtime);
        }
        PendingFile pending;
        error = replace ? pending.Create(folder.fd, path.leaf, FileMode(facts))
                        : pending.CreateNew(folder.fd, path.leaf, FileMode(facts));
        if (error != ENGINE_OK) return error;
        if (!m_buffer) m_buffer.reset(new (std::nothrow) char[kStreamChunk]);
        if (!m_buffer) return ENGINE_ERR_MEMORY;
        // The member reader stops a member that yields more than its recorded size, so
        // that a lying entry cannot fill the disk, and ends only after every check of
        // its data (CRC, authentication code) passed.
        for (;;) {
            const std::int64_t got = member.Read(m_buffer.get(), kStreamChunk);
            if (got < 0) return member.Error();
            if (got == 0) break;
            if ((error = pending.Write(m_buffer.get(), static_cast<std::size_t>(got))) != ENGINE_OK) return error;
            m_done += static_cast<std::uint64_t>(got);
            if (Report(facts.name)) return ENGINE_ERR_CANCELLED;
        }
        if (facts.encrypted) m_passwords.MemberPassed();
        const int result = pending.Commit(FileMode(facts), mtime);
        return result == kAlreadyExists ? ENGINE_OK : result;
    }

    // The whole archive through libzip, member after member, when the fast reader
    // does not understand its directory.
    int RunLibzip()
    {
        int error = ENGINE_OK;
        zip_t* archive = Libzip(error);
        if (!archive) return error;
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        if (count < 0) return ENGINE_ERR_DAMAGED;
        std::vector<std::uint64_t> chosen;
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(count); ++i) {
            MemberFacts facts;
            if ((error = DescribeMember(archive, i, facts)) != ENGINE_OK) {
                Note(i, std::string(), error);
                continue;
            }
            if (!Matches(m_spec, facts.name)) continue;
            chosen.push_back(i);
            m_total += facts.size;
        }
        if (chosen.empty() && count > 0 && !MatchesAll(m_spec)) return ENGINE_ERR_NO_MATCH;
        if ((error = m_destination.Open(Text(m_block->destination))) != ENGINE_OK) return error;

        for (std::uint64_t index : chosen) {
            MemberFacts facts;
            if ((error = DescribeMember(archive, index, facts)) != ENGINE_OK) {
                Note(index, std::string(), error);
                continue;
            }
            if (Report(facts.name)) {
                Stop(ENGINE_ERR_CANCELLED);
                break;
            }
            const MemberPath path = DecideMemberPath(facts.name, m_recurse);
            if (path.verdict != MemberPath::Verdict::Write) {
                if (path.verdict == MemberPath::Verdict::Unsafe) Note(index, facts.name, UnsafeName());
                continue;
            }
            if (path.isFolder || facts.isFolder) {
                std::vector<std::string> folders = path.folders;
                if (!path.isFolder) folders.push_back(path.leaf);
                if (!m_destination.Folder(folders, error))
                    Note(index, facts.name, Explain(error, m_destination.DisplayPath(folders, std::string())));
                else m_destination.NoteFolder(folders, facts.hasUnixMode, facts.unixMode, facts.mtime);
                continue;
            }
            FolderRef folder;
            bool replace = false;
            if (!Place(index, facts, path, folder, replace, error)) {
                Note(index, facts.name, Explain(error, m_destination.DisplayPath(path.folders, path.leaf)));
                m_done += facts.size;
                continue;
            }
            error = ExtractWithLibzip(index, facts, path, *folder, replace, facts.mtime);
            Note(index, facts.name, Explain(error, m_destination.DisplayPath(path.folders, path.leaf)));
            if (error == ENGINE_ERR_CANCELLED || error == ENGINE_ERR_DISK_FULL || error == ENGINE_ERR_MEMORY) {
                Stop(error);
                break;
            }
        }
        m_destination.FinishFolders();
        if (m_reportProgress && !Stopped()) Report("");
        TellNotices();
        return Result();
    }

    EngineCommandBlock* m_block;
    std::string m_archivePath, m_spec;
    ArchivePassword m_passwords;  // the archive's passwords, asked for when needed
    std::string m_member;  // the last member reported
    bool m_recurse = true, m_reportProgress = false, m_mayCancel = false;
    const std::uint64_t m_inMemoryLimit = InMemoryLimit();
    Policy m_overwrite = Policy::None;

    OpenedArchive m_archive;
    Destination m_destination;
    Decompressor m_decompressor;
    std::unique_ptr<char[]> m_buffer;
    std::unordered_set<std::string> m_placed;

    std::uint64_t m_total = 0, m_lastReported = 0;
    std::atomic<std::uint64_t> m_done{0};

    std::mutex m_errorLock;
    std::uint64_t m_firstErrorIndex = UINT64_MAX;
    int m_firstError = ENGINE_OK;
    std::vector<Notice> m_notices;
    std::atomic<int> m_stopError{ENGINE_OK};

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;  // the calling thread waits on it
    std::condition_variable m_workAvailable; // the workers wait on it
    std::deque<Job> m_queue;
    int m_busy = 0, m_idleWorkers = 0, m_mainWaiting = 0;
    bool m_closing = false;
    std::vector<std::thread> m_workers;
};

}  // namespace

int ExtractArchive(EngineCommandBlock* block)
{
    return Extraction(block).Run();
}

}  // namespace engine
