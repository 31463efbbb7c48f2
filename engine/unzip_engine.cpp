// The unzip engine library: counts, enumerates and extracts the members of an
// archive. Entry point "dunzip"; see engine_block.h for the command block.

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/destination.h"
#include "core/member_path.h"
#include "engine_block.h"

namespace engine {
namespace {

struct Enumeration {
    ArchivePtr archive;
    std::uint64_t count = 0;
    std::uint64_t next = 0;
    std::string name;  // the name the block's member record points at
};

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

bool MatchesAll(const std::string& spec)
{
    return spec.empty() || spec == "*" || spec == "*.*";
}

bool Matches(const std::string& spec, const std::string& name)
{
    if (MatchesAll(spec)) return true;
    if (fnmatch(spec.c_str(), name.c_str(), 0) == 0) return true;
    const std::size_t slash = name.find_last_of('/', name.size() > 1 ? name.size() - 2 : 0);
    return slash != std::string::npos && fnmatch(spec.c_str(), name.c_str() + slash + 1, 0) == 0;
}

void ReleaseState(EngineCommandBlock* block)
{
    delete static_cast<Enumeration*>(block->state);
    block->state = nullptr;
}

int CountAll(EngineCommandBlock* block)
{
    ReleaseState(block);
    ArchivePtr archive;
    if (const int error = OpenArchive(Text(block->zipFile), archive); error != ENGINE_OK) return error;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return ENGINE_ERR_DAMAGED;
    if (count > INT32_MAX) return ENGINE_ERR_TOO_MANY;
    auto state = std::make_unique<Enumeration>();
    state->archive = std::move(archive);
    state->count = static_cast<std::uint64_t>(count);
    block->state = state.release();
    block->memberCount = static_cast<std::int32_t>(count);
    return ENGINE_OK;
}

int GetNext(EngineCommandBlock* block)
{
    auto* state = static_cast<Enumeration*>(block->state);
    if (!state) return ENGINE_ERR_END_OF_MEMBERS;
    if (state->next >= state->count) {
        ReleaseState(block);
        return ENGINE_ERR_END_OF_MEMBERS;
    }
    const std::uint64_t index = state->next++;
    MemberFacts facts;
    if (const int error = DescribeMember(state->archive.get(), index, facts); error != ENGINE_OK)
        return error;
    state->name = std::move(facts.name);
    EngineMemberRecord& record = block->member;
    record.index = static_cast<std::int64_t>(index);
    record.originalSize = static_cast<std::int64_t>(facts.size);
    record.compressedSize = static_cast<std::int64_t>(facts.compressedSize);
    record.method = facts.method;
    record.attributes = facts.dosAttributes | (facts.encrypted ? 0x8000u : 0u) |
                        (facts.isSymlink ? 0x10000u : 0u);
    FormatDateTime(facts.mtime, record.dateTime);
    record.name = state->name.c_str();
    record.nameLength = state->name.size();
    return ENGINE_OK;
}

// One extraction: the archive, the destination and the answers given so far.
class Extraction {
public:
    explicit Extraction(EngineCommandBlock* block) : m_block(block) {}

    int Run()
    {
        m_archivePath = Text(m_block->zipFile);
        if (const int error = OpenArchive(m_archivePath, m_archive); error != ENGINE_OK) return error;
        const std::string spec = Text(m_block->fileSpec);
        m_password = Text(m_block->password);
        m_recurse = (m_block->options & ENGINE_UNZIP_RECURSE) != 0;
        m_overwrite = (m_block->options & ENGINE_UNZIP_OVERWRITE) ? Policy::All
                      : m_block->askOverwrite                      ? Policy::Ask
                                                                   : Policy::None;
        m_reportProgress = (m_block->subOptions & ENGINE_SUB_EXTERNAL_PROGRESS) && m_block->progress;
        m_mayCancel = (m_block->subOptions & ENGINE_SUB_PROGRESS_CANCEL) != 0;

        const zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
        if (count < 0) return ENGINE_ERR_DAMAGED;

        // First pass: what to extract, and how many bytes that is.
        std::vector<std::uint64_t> chosen;
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(count); ++i) {
            MemberFacts facts;
            if (const int error = DescribeMember(m_archive.get(), i, facts); error != ENGINE_OK) {
                Note(error);
                continue;
            }
            if (!Matches(spec, facts.name)) continue;
            chosen.push_back(i);
            m_total += facts.size;
        }
        if (chosen.empty() && count > 0 && !MatchesAll(spec)) return ENGINE_ERR_NO_MATCH;

        if (const int error = m_destination.Open(Text(m_block->destination)); error != ENGINE_OK)
            return error;
        m_buffer.reset(new (std::nothrow) char[kBufferSize]);
        if (!m_buffer) return ENGINE_ERR_MEMORY;

        for (std::uint64_t index : chosen) {
            const int error = ExtractMember(index);
            Note(error);
            if (error == ENGINE_ERR_CANCELLED || error == ENGINE_ERR_DISK_FULL ||
                error == ENGINE_ERR_MEMORY) {
                m_firstError = error;
                break;
            }
        }
        m_destination.FinishFolders();
        if (m_reportProgress && m_firstError != ENGINE_ERR_CANCELLED)
            m_block->progress(m_block->callbackContext, m_archivePath.c_str(), "", m_done, m_total);
        return m_firstError;
    }

private:
    enum class Policy { Ask, All, None };
    static constexpr std::size_t kBufferSize = 256 * 1024;

    void Note(int error)
    {
        if (error != ENGINE_OK && m_firstError == ENGINE_OK) m_firstError = error;
    }

    // Reports progress; true when the caller asked to cancel.
    bool Report(const std::string& member)
    {
        if (!m_reportProgress) return false;
        const int cancel = m_block->progress(m_block->callbackContext, m_archivePath.c_str(),
                                             member.c_str(), m_done, m_total);
        return cancel != 0 && m_mayCancel;
    }

    // May the existing file at `path` be replaced?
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

    int ExtractMember(std::uint64_t index)
    {
        MemberFacts facts;
        if (const int error = DescribeMember(m_archive.get(), index, facts); error != ENGINE_OK)
            return error;
        if (Report(facts.name)) return ENGINE_ERR_CANCELLED;

        const MemberPath path = DecideMemberPath(facts.name, m_recurse);
        if (path.verdict == MemberPath::Verdict::Unsafe) return ENGINE_ERR_UNSAFE_NAME;
        if (path.verdict == MemberPath::Verdict::Skip) return ENGINE_OK;

        int error = ENGINE_OK;
        if (path.isFolder || facts.isFolder) {
            std::vector<std::string> folders = path.folders;
            if (!path.isFolder) folders.push_back(path.leaf);  // a folder by its mode only
            if (m_destination.Folder(folders, error) < 0) return error;
            m_destination.NoteFolder(folders, facts.hasUnixMode, facts.unixMode, facts.mtime);
            return ENGINE_OK;
        }

        const int folder = m_destination.Folder(path.folders, error);
        if (folder < 0) return error;
        switch (Probe(folder, path.leaf)) {
        case Existing::None: break;
        case Existing::File:
            if (!MayReplace(m_destination.DisplayPath(path.folders, path.leaf))) {
                m_done += facts.size;
                return ENGINE_OK;
            }
            break;
        case Existing::Folder:
        case Existing::Other: return ENGINE_ERR_WRITE;
        }

        if (facts.isSymlink) return ExtractLink(index, facts, path, folder);
        return ExtractFile(index, facts, path, folder);
    }

    zip_file_t* OpenMember(std::uint64_t index, const MemberFacts& facts, int& error)
    {
        // libzip 1.7.3 leaks the member's reader (and with it the archive's) when it
        // is asked to open a member whose encryption it cannot undo (strong
        // encryption, an unknown method): refuse such a member before opening it.
        if (facts.encrypted) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(m_archive.get(), index, 0, &st) != 0) {
                error = ENGINE_ERR_DAMAGED;
                return nullptr;
            }
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                !zip_encryption_method_supported(st.encryption_method, 0)) {
                error = ENGINE_ERR_UNSUPPORTED;
                return nullptr;
            }
        }
        zip_file_t* file =
            facts.encrypted && !m_password.empty()
                ? zip_fopen_index_encrypted(m_archive.get(), index, 0, m_password.c_str())
                : zip_fopen_index(m_archive.get(), index, 0);
        if (!file) error = ReadErrorFromZip(zip_error_code_zip(zip_get_error(m_archive.get())));
        return file;
    }

    int ExtractLink(std::uint64_t index, const MemberFacts& facts, const MemberPath& path, int folder)
    {
        if (facts.size > 4096) return ENGINE_ERR_UNSAFE_NAME;
        int error = ENGINE_OK;
        zip_file_t* file = OpenMember(index, facts, error);
        if (!file) return error;
        std::string target(static_cast<std::size_t>(facts.size), '\0');
        const zip_int64_t got = zip_fread(file, target.data(), target.size());
        char extra;
        const bool atEnd = zip_fread(file, &extra, 1) == 0;
        const int closed = zip_fclose(file);
        if (got != static_cast<zip_int64_t>(target.size()) || !atEnd || closed != 0)
            return closed != 0 ? ReadErrorFromZip(closed) : ENGINE_ERR_DATA;
        m_done += facts.size;
        if (target.find('\0') != std::string::npos || !LinkTargetStaysInside(path.folders, target))
            return ENGINE_ERR_UNSAFE_NAME;
        return PlaceSymlink(folder, path.leaf, target, facts.mtime);
    }

    int ExtractFile(std::uint64_t index, const MemberFacts& facts, const MemberPath& path, int folder)
    {
        int error = ENGINE_OK;
        zip_file_t* file = OpenMember(index, facts, error);
        if (!file) return error;
        PendingFile pending;
        if ((error = pending.Create(folder, path.leaf)) != ENGINE_OK) {
            zip_fclose(file);
            return error;
        }
        std::uint64_t written = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(file, m_buffer.get(), kBufferSize);
            if (got < 0) {
                error = ReadErrorFromZip(zip_error_code_zip(zip_file_get_error(file)));
                break;
            }
            if (got == 0) break;
            // A member that yields more than its recorded size is damaged (libzip
            // reads a stored member to the end of its compressed size): stop before
            // writing past the size, so that a lying entry cannot fill the disk.
            if (static_cast<std::uint64_t>(got) > facts.size - written) {
                error = ENGINE_ERR_DATA;
                break;
            }
            if ((error = pending.Write(m_buffer.get(), static_cast<std::size_t>(got))) != ENGINE_OK) break;
            written += static_cast<std::uint64_t>(got);
            m_done += static_cast<std::uint64_t>(got);
            if (Report(facts.name)) {
                error = ENGINE_ERR_CANCELLED;
                break;
            }
        }
        // libzip reports a CRC mismatch only when the member is closed.
        const int closed = zip_fclose(file);
        if (error != ENGINE_OK) return error;
        if (closed != 0) return ReadErrorFromZip(closed);
        if (written != facts.size) return ENGINE_ERR_DATA;

        mode_t mode;
        if (facts.hasUnixMode) {
            mode = facts.unixMode & 0777;  // never set-user-id, set-group-id or sticky
        } else {
            mode = 0666 & ~CurrentUmask();
            if (facts.dosAttributes & 0x01) mode &= ~0222;
        }
        return pending.Commit(mode, facts.mtime);
    }

    static mode_t CurrentUmask()
    {
        static const mode_t mask = [] {
            const mode_t value = umask(022);
            umask(value);
            return value;
        }();
        return mask;
    }

    EngineCommandBlock* m_block;
    std::string m_archivePath;
    std::string m_password;
    ArchivePtr m_archive;
    Destination m_destination;
    std::unique_ptr<char[]> m_buffer;
    Policy m_overwrite = Policy::None;
    bool m_recurse = true;
    bool m_reportProgress = false;
    bool m_mayCancel = false;
    std::uint64_t m_total = 0;
    std::uint64_t m_done = 0;
    int m_firstError = ENGINE_OK;
};

int Run(EngineCommandBlock* block)
{
    if (block->control == ENGINE_CONTROL_RELEASE) {
        ReleaseState(block);
        return ENGINE_OK;
    }
    if (block->control != ENGINE_CONTROL_RUN) return ENGINE_ERR_BAD_ACTION;
    switch (block->action) {
    case ENGINE_ACTION_UNZIP_COUNT_ALL: return CountAll(block);
    case ENGINE_ACTION_UNZIP_GET_NEXT: return GetNext(block);
    case ENGINE_ACTION_UNZIP_EXTRACT: return Extraction(block).Run();
    default: return ENGINE_ERR_BAD_ACTION;
    }
}

}  // namespace
}  // namespace engine

extern "C" __attribute__((visibility("default"))) int dunzip(EngineCommandBlock* block)
{
    if (!block) return ENGINE_ERR_ARGUMENT;
    // A block of another size is never written to: its fields may lie elsewhere.
    if (block->version != ENGINE_BLOCK_VERSION || block->size != sizeof(EngineCommandBlock))
        return ENGINE_ERR_VERSION;
    int result;
    try {
        result = engine::Run(block);
    } catch (const std::bad_alloc&) {
        result = ENGINE_ERR_MEMORY;
    } catch (...) {
        result = ENGINE_ERR_INTERNAL;
    }
    block->errorCode = result;
    return result;
}
