#pragma once
// The archive an action reads: opened once, read through one descriptor by our own
// directory reader and by libzip alike, and the facts about one member that
// listing and extraction share.

#include <sys/types.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "code_page.h"
#include "name_decoding.h"

namespace engine {

class CentralDirectory;
struct RecoveryOutcome;
struct ScanHooks;
struct MemberFacts;
struct HeaderProblem;

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ZipCloser>;

// Told of an inconsistency read past (`error` ENGINE_OK) or of a refusal, with a
// plain-words detail; `member` is null for the archive as a whole. Called on the
// thread that called the reading function.
using ArchiveNotice =
    std::function<void(const char* member, int error, int sysErrno, const std::string& detail)>;

// One open descriptor of an archive file, read with pread only (no mapping): a file
// that another program shortens meanwhile gives an error, never a signal.
class ArchiveFile {
public:
    ArchiveFile() = default;
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Opens `path` read-only without ever blocking: a named pipe, device, socket or
    // folder is refused at once (ENGINE_ERR_OPEN_ARCHIVE, its detail saying what it
    // is); an empty file is ENGINE_ERR_NOT_ZIP.
    Failure Open(const std::string& path);

    // Fewer bytes than any record's signature: no archive, whole or cut short.
    static constexpr std::uint64_t kSmallestArchive = 4;
    // True when `path` is a regular file too small to hold even a record's signature
    // (an empty file above all): one stat, before anything is opened or set up.
    // Everything else, a file that cannot be looked at included, is left to Open.
    static bool TooSmallForArchive(const std::string& path);
    const std::string& Path() const { return m_path; }
    int Descriptor() const { return m_fd; }
    std::uint64_t Size() const { return m_size; }  // as it was at Open

    // Reads exactly `size` bytes at `offset` (offsets of the file, from its first
    // byte). false when they cannot be read, the file having shrunk (errno 0) or the
    // read failing (errno set). Safe from any thread.
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) const;

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// The archive an action works on. Open reads its central directory with our own
// reader (CentralDirectory) when it can, and leaves the rest to libzip, which reads
// the same descriptor. Everything read during the action comes from the file as it
// was opened, so a member extracted over the archive's own name, or another
// program renaming a file into its place, changes nothing read afterwards.
class OpenedArchive {
public:
    OpenedArchive();
    ~OpenedArchive();
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;

    // What Open does when the archive's end record or central directory is
    // missing, cut short or unreadable: refuse it (ENGINE_ERR_DAMAGED when the file
    // begins with a member, else ENGINE_ERR_NOT_ZIP), or recover the members whose
    // local headers and data are whole (recover/local_scan.h).
    enum class Recovery { Off, FromLocalHeaders };

    // The code page of member names written without the UTF-8 flag: forced, or
    // none (the default) to choose it from the names. Set before Open.
    void SetNameEncoding(std::optional<CodePage> page) { m_nameEncoding = page; }

    // Opens the archive and reads its directory. Inconsistencies read past and the
    // reason of a refusal go to `notice`, which must outlive this object. With recovery, no failure and Recovered() set when
    // members were found from their local headers (possibly none: the first one is
    // cut); `hooks` (recover/local_scan.h; may be null) are asked during that scan.
    Failure Open(const std::string& path, ArchiveNotice notice = {}, Recovery recovery = Recovery::Off,
                 const ScanHooks* hooks = nullptr);

    // How the members were recovered from their local headers, or null when the
    // archive's own directory was read. The caller tells the user (its Words).
    const RecoveryOutcome* Recovered() const { return m_recovered.get(); }

    const ArchiveFile& File() const { return m_file; }
    const std::string& Path() const { return m_file.Path(); }
    std::uint64_t Count() const { return m_count; }

    // Our own reader of the directory, or null when only libzip reads this archive.
    CentralDirectory* Directory() { return m_directory.get(); }

    // libzip over the same descriptor (from the archive's first byte when data is
    // in front of it); opened on first use and kept. Null with `failure` set when
    // libzip cannot read the archive.
    zip_t* Libzip(Failure& failure);

    // Bytes in front of the archive proper (a self-extracting stub): its offsets
    // are counted from there.
    std::uint64_t Prefix() const;

    // Before extraction: finds where each member's data lies and refuses the
    // archive (ENGINE_ERR_DAMAGED, told to `notice`) when members share or overlap
    // their records or reach into the central directory. Reads every local header
    // once. For an archive only libzip reads, its directory is walked leniently
    // (lenient_directory.h), and the archive is refused as well when no directory
    // found matches libzip's members. With `problems`, our own reader compares local
    // headers with the directory too (see CentralDirectory::CheckLayout).
    Failure CheckLayout(std::vector<HeaderProblem>* problems = nullptr);

    void Notify(const char* member, int error, int sysErrno, const std::string& detail) const;

    // Describes member `index` through libzip (see DescribeMember), its name read
    // by the same evidence as our own reader's (name_decoding.h). `rawName`, when
    // given, receives the stored name when the name was read from other bytes, and
    // is cleared otherwise.
    Failure DescribeLibzipMember(std::uint64_t index, MemberFacts& facts,
                                 std::string* rawName = nullptr);

private:
    Failure Recover(Recovery recovery, const ScanHooks* hooks, Failure refused);

    ArchiveFile m_file;
    std::unique_ptr<CentralDirectory> m_directory;
    ArchivePtr m_libzip;
    ArchiveNotice m_notice;
    std::uint64_t m_count = 0;
    std::unique_ptr<RecoveryOutcome> m_recovered;
    // For libzip, after a recovery: the directory made and its end records, read as
    // if they followed the last member found.
    std::vector<unsigned char> m_madeDirectory;
    std::uint64_t m_madeAt = 0;
    std::optional<CodePage> m_nameEncoding;
    ArchiveNames m_libzipNames;  // names read through libzip
};

// The engine error number for a libzip error met while reading a member.
int ReadErrorFromZip(int zipError);

struct MemberFacts {
    std::string name;           // UTF-8, read by the evidence name_decoding.h gives
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::int32_t method = 0;
    std::uint32_t crc = 0;
    bool encrypted = false;
    bool isFolder = false;      // name ends in "/" or the mode says folder
    bool isSymlink = false;     // made on Unix with a link mode
    bool hasUnixMode = false;
    mode_t unixMode = 0;        // st_mode bits when made on Unix
    std::uint32_t dosAttributes = 0;  // 0x01..0x20 as the archive holds them (plus derived d, r)
    std::time_t mtime = 0;      // extended timestamp when present, else the DOS field as local time
};

// Sets the folder, link, Unix mode and attribute facts from a member's host system and
// external attributes: the DOS bits as stored, "d" also for folders, "r" also for
// members made on Unix without write permission. Needs `facts.name` and `facts.size`.
void ApplyExternalAttributes(MemberFacts& facts, std::uint8_t hostSystem, std::uint32_t external);

// The modification time of an extended timestamp field. Its 32 bits count seconds
// from 1970 either signed (1901 to 2038) or unsigned (1970 to 2106): past 2^31 the
// reading whose year lies nearer the member's DOS year (1980 to 2107) is taken.
std::time_t ExtendedTime(std::uint32_t raw, int dosYear);

// Fills `facts` for member `index`.
Failure DescribeMember(zip_t* archive, std::uint64_t index, MemberFacts& facts);

// "MM-DD-YY HH:MM" of `time` in local time into `text` (at least 18 bytes).
void FormatDateTime(std::time_t time, char* text);

}  // namespace engine
