/*
 * Opens a zip archive for reading and gives the facts of its members, trying the engine's own
 * directory reader first, then libzip, then a scan for local headers. OpenedArchive::Open makes
 * that choice, and later calls go by its result: m_directory is set when the own reader or the
 * scan supplied the members, and null when libzip alone reads the archive. libzip is set up on
 * first need, over a callback that reads the file already open. Open has to succeed before the
 * other calls, and the open file must outlive the libzip handle, which holds a pointer to it.
 */
#include "archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "central_directory.h"
#include "engine_block.h"
#include "lenient_directory.h"
#include "recover/local_scan.h"

namespace engine {
namespace {

constexpr std::uint8_t kOpsysUnix = 3;
constexpr std::uint16_t kExtendedTimestamp = 0x5455;

// Meant for a mode that is not a regular file's; the last line answers for a type not named above
// it.
const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// libzip's view of [start, end) of an open archive file, read with pread: libzip
// then reads the very file the action opened, whatever happens to its name. After
// a recovery, the directory made for the members found follows as if it were there.
struct WindowSource {
    // Borrowed, as is `after`: both must stay alive and unchanged until libzip frees the source.
    const ArchiveFile* file;
    std::uint64_t start, end;
    // Runs through the file part and on into `after`: with a window of 1000 bytes, position 1010
    // is byte 10 of `after`.
    std::uint64_t position = 0;  // from start
    // A command that fails leaves its reason here and returns -1; libzip then fetches it with
    // ZIP_SOURCE_ERROR.
    zip_error_t error;
    const std::vector<unsigned char>* after = nullptr;  // read right after `end`
};

// libzip sees one stream that begins at offset 0; the shift by `start` to a real file offset is
// made in the read alone.
zip_int64_t WindowCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<WindowSource*>(state);
    const std::uint64_t fileSize = source->end - source->start;
    const std::uint64_t size = fileSize + (source->after ? source->after->size() : 0);
    switch (command) {
    case ZIP_SOURCE_OPEN: source->position = 0; return 0;
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_READ: {
        // The comparison keeps the subtraction from wrapping when the position is at or past the
        // end; 0 bytes then tells libzip that the input is over.
        const std::uint64_t left = source->position < size ? size - source->position : 0;
        std::uint64_t want = length < left ? length : left;
        if (want == 0) return 0;
        if (source->position >= fileSize) {
            std::memcpy(data, source->after->data() + (source->position - fileSize), static_cast<std::size_t>(want));
            source->position += want;
            return static_cast<zip_int64_t>(want);
        }
        // A read across the join stops at the end of the file part: at position 990 of a 1000 byte
        // window, a request for 100 gives 10, and the bytes of `after` come with the next read.
        if (want > fileSize - source->position) want = fileSize - source->position;
        if (!source->file->ReadAt(source->start + source->position, data, static_cast<std::size_t>(want))) {
            // ReadAt leaves errno at 0 when the file ended early, so EIO stands in as the system
            // error.
            zip_error_set(&source->error, ZIP_ER_READ, errno ? errno : EIO);
            return -1;
        }
        source->position += want;
        return static_cast<zip_int64_t>(want);
    }
    case ZIP_SOURCE_SEEK: {
        // The helper works out the target from libzip's origin and offset and refuses one outside
        // 0 to size, so the position stays in range.
        const zip_int64_t to = zip_source_seek_compute_offset(source->position, size, data, length,
                                                              &source->error);
        if (to < 0) return -1;
        source->position = static_cast<std::uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(source->position);
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        if (length < sizeof *st) {
            zip_error_set(&source->error, ZIP_ER_INVAL, 0);
            return -1;
        }
        zip_stat_init(st);
        // The size counts the made directory too, because libzip looks for the end record from the
        // end of the stream.
        st->size = size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof *st;
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
    // The source owns its state, so this is where the state goes once libzip has taken it; nothing
    // may use it afterwards.
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // No write command is listed, so libzip can use the source for reading alone. The -1 ends
        // the argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// The distinction matters to OpenedArchive::Open, which goes on to recovery after "not a zip" or
// "damaged" and gives up on the other codes.
int FromOpenError(int error)
{
    switch (error) {
    case ZIP_ER_NOZIP: return ENGINE_ERR_NOT_ZIP;
    case ZIP_ER_INCONS: return ENGINE_ERR_DAMAGED;
    case ZIP_ER_MULTIDISK: return ENGINE_ERR_UNSUPPORTED;
    case ZIP_ER_MEMORY: return ENGINE_ERR_MEMORY;
    default: return ENGINE_ERR_OPEN_ARCHIVE;
    }
}

// libzip over [start, end) of `file`, followed by `after` when given.
Failure OpenLibzipWindow(const ArchiveFile& file, std::uint64_t start, std::uint64_t end, ArchivePtr& archive,
                         const std::vector<unsigned char>* after = nullptr)
{
    auto* state = new WindowSource{&file, start, end, 0, {}, after};
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(WindowCallback, state, &error);
    // No source exists to own the state yet, so it is released by hand here.
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
        zip_error_fini(&error);
        return Fail(ENGINE_ERR_MEMORY);
    }
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
    // Taken out before the error object is released.
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    // A failed open leaves the source with the caller, who must free it; a successful one hands it
    // over to the archive.
    if (!opened) {
        zip_source_free(source);  // frees `state` too
        return Fail(FromOpenError(code));
    }
    archive.reset(opened);
    return Failure{};
}

}  // namespace

ArchiveFile::~ArchiveFile()
{
    if (m_fd >= 0) close(m_fd);
}

Failure ArchiveFile::Open(const std::string& path)
{
    if (path.empty()) return Fail(ENGINE_ERR_ARGUMENT);
    m_path = path;
    // O_NONBLOCK: opening a named pipe without a writer would wait for one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Kept at once, since building the message could change errno.
        const int error = errno;
        return FailErrno(ENGINE_ERR_OPEN_ARCHIVE, error, std::strerror(error));
    }
    struct stat st {};
    // Checked on the descriptor and not on the name, so that the file examined is the one read
    // later.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : 0;
        close(fd);
        return FailErrno(ENGINE_ERR_OPEN_ARCHIVE, error, std::string("it is ") + KindOf(st.st_mode) + ", not a file");
    }
    // Reads of a regular file never block; the flag is dropped for clarity.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The object takes the descriptor over here, after the checks. An empty file is refused with
    // the descriptor already held, and the destructor closes it.
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
    if (m_size == 0) return Fail(ENGINE_ERR_NOT_ZIP);
    return Failure{};
}

// Looks at the name without opening it. False also covers an empty path, a failed stat and
// anything but a regular file, so it does not mean that an archive is there. A file of exactly
// kSmallestArchive bytes is not too small.
bool ArchiveFile::TooSmallForArchive(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) < kSmallestArchive;
}

// Fills all of `out` or fails, so a caller need not handle a short read; a size of 0 succeeds
// without reading. After a failure errno holds the system error, or 0 when the file ended or the
// offset was out of range. pread moves no file position, so reads at different places do not
// disturb each other.
bool ArchiveFile::ReadAt(std::uint64_t offset, void* out, std::size_t size) const
{
    auto* at = static_cast<unsigned char*>(out);
    while (size > 0) {
        // A larger offset would turn negative in the signed off_t. It is tested on each round
        // because the offset grows with the bytes read.
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
            errno = 0;
            return false;
        }
        // One call asks for at most 1 GiB, and the loop gathers the rest: 2.5 GiB takes at least
        // three calls.
        const std::size_t piece = size < (1u << 30) ? size : (1u << 30);
        const ssize_t got = pread(m_fd, at, piece, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            errno = 0;  // the file ends here now: it shrank after it was opened
            return false;
        }
        at += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

OpenedArchive::OpenedArchive() = default;
OpenedArchive::~OpenedArchive() = default;

// A null `member` stands for the archive as a whole. Without a callback the notice is dropped, so
// callers need not test for one.
void OpenedArchive::Notify(const char* member, int error, int sysErrno, const std::string& detail) const
{
    if (m_notice) m_notice(member, error, sysErrno, detail);
}

Failure OpenedArchive::Open(const std::string& path, ArchiveNotice notice, Recovery recovery,
                            const ScanHooks* hooks)
{
    m_notice = std::move(notice);
    Failure failure = m_file.Open(path);
    if (failure) {
        // A failure without a detail reaches the caller through the return value alone.
        if (!failure.detail.empty()) Notify(nullptr, failure.error, failure.sysErrno, failure.detail);
        return failure;
    }
    auto directory = std::make_unique<CentralDirectory>();
    // Both name readers get the encoding, as it is not yet known which of them will supply the
    // names.
    directory->SetNameEncoding(m_nameEncoding);
    m_libzipNames.Force(m_nameEncoding);
    // A directory found past data in front that is itself a member of this file
    // belongs to an archive stored inside it (and left whole in the last 64 KiB of
    // a cut copy): it is not this archive's.
    struct Told {
        std::string member;
        // Keeps a member with an empty name apart from no member at all, which is passed on as
        // null.
        bool hasMember;
        int error, sysErrno;
        std::string detail;
    };
    std::vector<Told> told;  // what the reader read past, told once it is taken
    failure = directory->Open(m_file, [&told](const char* member, int code, int sysErrno, const std::string& detail) {
        told.push_back(Told{member ? member : "", member != nullptr, code, sysErrno, detail});
    });
    // Refusing with "not a zip" sends the file on to the steps below instead of ending the
    // opening. The directory is not kept, so Prefix() stays 0 and libzip gets the file from its
    // first byte.
    if (!failure && directory->Prefix() > 0 &&
        (InsideStoredMember(m_file, directory->Prefix()) || MembersInFront(m_file, directory->Prefix())))
        failure = Fail(ENGINE_ERR_NOT_ZIP);
    if (!failure) {
        for (const Told& one : told)
            Notify(one.hasMember ? one.member.c_str() : nullptr, one.error, one.sysErrno, one.detail);
        m_directory = std::move(directory);
        m_count = m_directory->Count();
        return Failure{};
    }
    // Any other refusal is final: libzip is not asked to read what the own reader turned down for
    // a different cause.
    if (failure.error != ENGINE_ERR_NOT_ZIP) return failure;
    // A file without an end record is no archive to libzip either, which looks for it
    // in the same tail: libzip is not set up for it, and only recovery may find members.
    if (!directory->SawEndRecord()) return Recover(recovery, hooks, std::move(failure));
    // What our reader does not understand, libzip may.
    zip_t* archive = Libzip(failure);
    // Scanning for local headers can help against a missing or damaged directory. For other
    // failures, such as lack of memory or a multi-disk archive, libzip's answer stands.
    if (!archive) {
        if (failure.error != ENGINE_ERR_NOT_ZIP && failure.error != ENGINE_ERR_DAMAGED) return failure;
        return Recover(recovery, hooks, std::move(failure));
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // Tested before the cast, which would turn -1 into a huge count.
    if (count < 0) return Fail(ENGINE_ERR_DAMAGED);
    m_count = static_cast<std::uint64_t>(count);
    return Failure{};
}

// `refused` is the failure of the last reader tried, and is returned unchanged when nothing here
// speaks for an archive. With recovery off nothing is scanned: a file that begins with a local
// header's signature is reported as damaged, and any other keeps `refused`.
Failure OpenedArchive::Recover(Recovery recovery, const ScanHooks* hooks, Failure refused)
{
    if (recovery == Recovery::Off) {
        unsigned char first[4];
        if (m_file.Size() < 4 || !m_file.ReadAt(0, first, 4) || std::memcmp(first, "PK\3\4", 4) != 0)
            return refused;
        Notify(nullptr, ENGINE_ERR_DAMAGED, 0,
               "the archive is cut short or its central directory is damaged; extracting it recovers the members "
               "that are whole");
        return Fail(ENGINE_ERR_DAMAGED);
    }
    RecoveredDirectory found;
    const int error = ScanLocalHeaders(m_file, found, hooks ? *hooks : ScanHooks{});
    // The scan found no archive either, so the earlier reason is the one to report.
    if (error == ENGINE_ERR_NOT_ZIP) return refused;
    if (error != ENGINE_OK) return Fail(error);
    m_recovered = std::make_unique<RecoveryOutcome>(found.outcome);
    m_count = found.outcome.found;
    // Copied before the directory is moved into Adopt below. libzip reads these bytes and the
    // closing ones as one run placed at m_madeAt, through a pointer to this vector, so it must not
    // change while libzip is open.
    m_madeDirectory.assign(found.directory.begin(), found.directory.end());
    m_madeDirectory.insert(m_madeDirectory.end(), found.closing.begin(), found.closing.end());
    m_madeAt = found.dataEnd;
    m_directory = std::make_unique<CentralDirectory>();
    m_directory->Adopt(std::move(found.directory), found.outcome.found, found.dataEnd);
    return Failure{};
}

// Opens libzip once and returns the same handle from then on; m_libzip keeps the ownership. Null
// means that `failure` holds the reason, while on success `failure` is left as it was. A failed
// try is not remembered, so the next call tries again.
zip_t* OpenedArchive::Libzip(Failure& failure)
{
    if (!m_libzip) {
        // After a recovery the window covers the file up to m_madeAt and goes on in the made
        // directory. Otherwise it leaves out the data in front: with a prefix of 500, libzip's
        // byte 0 is byte 500 of the file.
        Failure opened = m_recovered ? OpenLibzipWindow(m_file, 0, m_madeAt, m_libzip, &m_madeDirectory)
                                     : OpenLibzipWindow(m_file, Prefix(), m_file.Size(), m_libzip);
        if (opened) {
            failure = std::move(opened);
            return nullptr;
        }
    }
    return m_libzip.get();
}

namespace {

// Whether libzip's member `index`, stored as `raw`, was written without the UTF-8
// flag and without a Unicode Path field libzip took: libzip then reads it in CP437
// when asked to follow the format strictly, which changes every byte of 128 or more.
bool UnflaggedInLibzip(zip_t* archive, std::uint64_t index, std::string_view raw) {
    const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    // A name in plain ASCII letters reads the same both ways and gives false, as does a name
    // libzip cannot return.
    return strict && raw != strict;
}

}  // namespace

// Takes the facts from DescribeMember, then reads the name anew when its bytes need a code page.
// `rawName`, if given, ends up empty unless the final name differs from the stored bytes, so a
// caller can tell from it whether the name was converted.
Failure OpenedArchive::DescribeLibzipMember(std::uint64_t index, MemberFacts& facts,
                                            std::string* rawName) {
    Failure failure;
    zip_t* archive = Libzip(failure);
    if (!archive) return failure;
    if ((failure = DescribeMember(archive, index, facts))) return failure;
    if (rawName) rawName->clear();
    const char* stored = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    // Without the stored bytes there is nothing to convert, and the name stays as DescribeMember
    // gave it.
    if (!stored) return Failure{};
    const std::string_view raw(stored);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    const Encoding guess = Guess(bytes, raw.size());
    if (m_libzipNames.NeedsCodePage(bytes, raw.size(), guess) &&
        UnflaggedInLibzip(archive, index, raw)) {
        // The choice rests on all the names in need of a code page together, so that members are
        // read alike whichever is asked for first. A choice already made is kept.
        if (!m_libzipNames.Chosen()) {
            // The views point into names that libzip holds, so they are good while the archive is
            // open.
            std::vector<std::string_view> names;
            const zip_int64_t count = zip_get_num_entries(archive, 0);
            for (zip_int64_t other = 0; other < count; ++other) {
                const char* name =
                    zip_get_name(archive, static_cast<zip_uint64_t>(other), ZIP_FL_ENC_RAW);
                if (!name) continue;
                const std::string_view view(name);
                const auto* otherBytes = reinterpret_cast<const unsigned char*>(view.data());
                if (m_libzipNames.NeedsCodePage(otherBytes, view.size(),
                                                Guess(otherBytes, view.size())) &&
                    UnflaggedInLibzip(archive, static_cast<std::uint64_t>(other), view))
                    names.push_back(view);
            }
            m_libzipNames.Choose(names);
        }
        m_libzipNames.Read(bytes, raw.size(), guess, facts.name);
    }
    if (rawName && facts.name != raw) rawName->assign(raw);
    return Failure{};
}

// Without a directory of our own this is 0, which makes the libzip window start at the file's
// first byte.
std::uint64_t OpenedArchive::Prefix() const { return m_directory ? m_directory->Prefix() : 0; }

namespace {

// Whether `entries` are libzip's members in its order: as many, each with the same
// compressed and original size, and the same CRC where libzip knows it.
bool SameMembers(zip_t* archive, const std::vector<LayoutEntry>& entries) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != entries.size()) return false;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The compressed size must be known and equal, while a size or CRC that libzip does not
        // know is no mismatch.
        if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
            st.comp_size != entries[index].compressedSize)
            return false;
        if ((st.valid & ZIP_STAT_SIZE) && st.size != entries[index].size) return false;
        if ((st.valid & ZIP_STAT_CRC) && st.crc != entries[index].crc) return false;
    }
    return true;
}

}  // namespace

// `problems` is filled through the own directory alone; when libzip reads the archive by itself it
// is left untouched.
Failure OpenedArchive::CheckLayout(std::vector<HeaderProblem>* problems)
{
    if (m_directory) return m_directory->CheckLayout(m_file, m_notice, problems);
    // Only libzip reads this archive, from its first byte: the directory libzip took
    // is walked again here for the local header offsets libzip does not give, and
    // every directory that matches libzip's members is checked.
    Failure failure;
    zip_t* archive = Libzip(failure);
    if (!archive) return failure;
    std::vector<WalkedDirectory> walked;
    if ((failure = WalkDirectoriesLeniently(m_file, m_count, walked))) return failure;
    bool checked = false;
    // Several walked directories may match, and nothing here tells which one libzip took, so a
    // failure in one of them refuses the archive.
    for (const WalkedDirectory& directory : walked) {
        if (!SameMembers(archive, directory.entries)) continue;
        if ((failure = CheckMemberLayout(m_file, directory.entries, directory.start,
                                         directory.endRecords, m_notice, nullptr, nullptr)))
            return failure;
        checked = true;
    }
    // Without a match no offsets were checked, so the result is a refusal and not a silent
    // success.
    if (checked) return Failure{};
    Notify(
        nullptr, ENGINE_ERR_DAMAGED, 0,
        "the members' local headers cannot be found from the central directory, so members sharing "
        "their data cannot be ruled out; the archive is refused");
    return Fail(ENGINE_ERR_DAMAGED);
}

// For errors met while reading a member's data, where FromOpenError serves the opening. A missing
// and a wrong password give the same code, so a caller cannot tell them apart by it.
int ReadErrorFromZip(int zipError)
{
    switch (zipError) {
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return ENGINE_ERR_UNSUPPORTED;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return ENGINE_ERR_ENCRYPTED;
    case ZIP_ER_MEMORY: return ENGINE_ERR_MEMORY;
    case ZIP_ER_OPEN: return ENGINE_ERR_OPEN_ARCHIVE;
    case ZIP_ER_INCONS: return ENGINE_ERR_DAMAGED;
    default: return ENGINE_ERR_DATA;  // CRC, zlib, EOF, read of a cut archive
    }
}

// Reads facts.name and facts.size for the folder test, so both must be set before the call. The
// other fields it deals with are set anew, and nothing is left over from an earlier call.
void ApplyExternalAttributes(MemberFacts& facts, std::uint8_t hostSystem, std::uint32_t external)
{
    facts.hasUnixMode = false;
    facts.unixMode = 0;
    facts.isSymlink = false;
    // The low six bits are the DOS attributes, from read-only (0x01) to archive (0x20).
    facts.dosAttributes = external & 0x3F;
    // Unix hosts keep the mode in the upper 16 bits, and 0 there means that none was stored. For
    // example, 0x81A40000 gives mode 0100644, a regular file its owner may write.
    if (hostSystem == kOpsysUnix && (external >> 16) != 0) {
        facts.hasUnixMode = true;
        facts.unixMode = static_cast<mode_t>(external >> 16);
    }
    // A folder is marked by its trailing slash, a Unix folder mode, or, for an
    // empty member, the DOS folder attribute alone (as other readers take it).
    facts.isFolder = (!facts.name.empty() && facts.name.back() == '/') || ((external & 0x10) && facts.size == 0);
    if (facts.hasUnixMode) {
        const mode_t type = facts.unixMode & S_IFMT;
        if (type == S_IFDIR) facts.isFolder = true;
        // The folder decision comes first: a name with a trailing slash stays a folder even if its
        // mode says symbolic link.
        facts.isSymlink = type == S_IFLNK && !facts.isFolder;
        // A mode such as 0100444, without the owner's write permission, becomes the DOS read-only
        // attribute.
        if (!(facts.unixMode & S_IWUSR)) facts.dosAttributes |= 0x01;
    }
    if (facts.isFolder) facts.dosAttributes |= 0x10;
}

// Asks libzip for one member and fails when it has no entry or no name for it. Other values libzip
// does not know become 0, so a size or CRC of 0 may also mean unknown.
Failure DescribeMember(zip_t* archive, std::uint64_t index, MemberFacts& facts)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        return Fail(ENGINE_ERR_DAMAGED);
    facts = MemberFacts{};
    facts.name = st.name;
    facts.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    facts.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    facts.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    facts.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    facts.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    facts.mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;

    zip_uint8_t opsys = 0;
    zip_uint32_t external = 0;
    // Unreadable attributes do not fail the member: it is treated as having no Unix mode and no
    // DOS attributes.
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &external) != 0) {
        opsys = 0;
        external = 0;
    }
    ApplyExternalAttributes(facts, opsys, external);

    zip_uint16_t length = 0;
    const zip_uint8_t* field =
        zip_file_extra_field_get_by_id(archive, index, kExtendedTimestamp, 0, &length, ZIP_FL_CENTRAL);
    // The field is one byte of flags and then the times; bit 0 says that a modification time comes
    // first. A field that is too short or lacks the bit leaves the DOS time in place.
    if (field && length >= 5 && (field[0] & 1)) {
        // The time is stored low byte first: 80 43 6D 38 gives 0x386D4380, which is midnight UTC
        // on 1 January 2000.
        const std::uint32_t raw = static_cast<std::uint32_t>(field[1]) |
                                  static_cast<std::uint32_t>(field[2]) << 8 |
                                  static_cast<std::uint32_t>(field[3]) << 16 |
                                  static_cast<std::uint32_t>(field[4]) << 24;
        // libzip gives the DOS field as local time only.
        struct tm local {};
        const std::time_t dos = facts.mtime;
        // The DOS year helps ExtendedTime choose between two readings; 1980, the first year of the
        // DOS format, stands in when the time cannot be converted.
        const int dosYear = localtime_r(&dos, &local) ? local.tm_year + 1900 : 1980;
        facts.mtime = ExtendedTime(raw, dosYear);
    }
    return Failure{};
}

// Resolves a 32-bit time that may be signed or unsigned. Below 0x80000000 both readings agree;
// above, the one whose year lies nearer to the DOS year is taken. For example, 0xFFFFFFFF is 1969
// or 2106, and with a DOS year of 1980 the distances are 11 and 126, so the signed reading wins. A
// tie goes to the unsigned one.
std::time_t ExtendedTime(std::uint32_t raw, int dosYear)
{
    const std::time_t asSigned = static_cast<std::int32_t>(raw);
    if (raw < 0x80000000u) return asSigned;
    const std::time_t asUnsigned = static_cast<std::time_t>(raw);
    struct tm early {}, late {};
    gmtime_r(&asSigned, &early);
    gmtime_r(&asUnsigned, &late);
    const int earlyYear = early.tm_year + 1900, lateYear = late.tm_year + 1900;
    return dosYear - earlyYear < lateYear - dosYear ? asSigned : asUnsigned;
}

// `text` must have room for 18 bytes, and all of them are written. A time that cannot be converted
// gives 18 zero bytes, an empty text.
void FormatDateTime(std::time_t time, char* text)
{
    struct tm local {};
    if (!localtime_r(&time, &local)) {
        std::memset(text, 0, 18);
        return;
    }
    char wide[48];
    // The remainders hold each part to two digits, so the text is exactly 14 characters long.
    // Adding 100 keeps a year before 1900 from going negative: 1899 has tm_year -1, which becomes
    // 99.
    std::snprintf(wide, sizeof wide, "%02d-%02d-%02d %02d:%02d", (local.tm_mon + 1) % 100,
                  local.tm_mday % 100, ((local.tm_year % 100) + 100) % 100, local.tm_hour % 100,
                  local.tm_min % 100);
    // The 14 characters are copied without their terminator; the four zero bytes after them end
    // the text and clear the rest.
    std::memcpy(text, wide, 14);
    std::memset(text + 14, 0, 4);
}

}  // namespace engine
