#pragma once
// Our own reader of an archive's central directory. It reads the directory once
// into memory through the archive's one descriptor, decodes names, times and
// attributes the way the libzip path does (see archive.h), and locates each
// member's data so that the unzip engine can inflate it itself.
//
// It reads what careful readers read: data in front of the archive (offsets then
// count from the archive's own start), an end record whose comment runs past the
// end of the file or whose counts and disk numbers are off while the whole
// directory is there, bytes that merely look like a zip64 locator. Each such
// inconsistency is told to the notice as a warning. Open refuses what it does not
// understand ("not a zip"); the caller may then try libzip.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive.h"
#include "directory_allocator.h"
#include "name_decoding.h"

namespace engine {

struct CentralEntry {
    std::uint64_t index = 0;  // position in the directory
    MemberFacts facts;
    std::uint16_t flags = 0;  // general purpose bits
    std::uint16_t dosTime = 0, dosDate = 0;
    bool hasExtendedTime = false;         // facts.mtime came from the extended timestamp
    bool nameNotUtf8 = false;             // flagged UTF-8 but is not: kept byte for byte
    // The name as stored (in the directory's memory, valid while it is open), and
    // whether facts.name is those very bytes (else it was read from a Unicode Path
    // field or a code page).
    const unsigned char* rawName = nullptr;
    std::size_t rawNameLength = 0;
    bool nameIsRaw = true;
    std::uint64_t localHeaderOffset = 0;  // in the file (any data in front included)
};

// A member whose local header the integrity test found wrong: its index and why, in
// plain words ("headers disagree: ...", "cut short: ...").
struct HeaderProblem {
    std::uint64_t index;
    std::string reason;
};

// A directory entry as the layout check reads it (see CheckMemberLayout).
struct LayoutEntry {
    std::uint64_t localOffset = 0;  // in the file
    std::uint64_t compressedSize = 0, size = 0;
    std::uint32_t crc = 0;
    std::uint16_t flags = 0, method = 0;
    // The name as stored; only the integrity test's comparison reads it.
    const unsigned char* name = nullptr;
    std::uint16_t nameLength = 0;
    // Read through libzip, which finds the data past the lengths at the local
    // header's offset whether or not a local header's signature is there.
    bool readByLibzip = false;
};

// Where our own reader finds the members' data, as the layout check leaves it.
struct LayoutTable {
    std::vector<std::uint64_t> dataOffsets;  // by index; 0 = unknown
    // Members whose sizes come from their local header: a stored member's both
    // sizes, a compressed member's compressed size only.
    struct LocalSizes {
        std::uint64_t compressedSize;
        bool sizeToo;
    };
    std::unordered_map<std::uint64_t, LocalSizes> localSizes;
};

// Reads the local header of each of `entries` (by index) once and refuses the
// archive (ENGINE_ERR_DAMAGED, told to `notice`) when members share or overlap
// their records, or reach into the central directory and end records at
// [directoryStart, endRecords). A member whose local header is missing, or whose
// data would run past the end of the file, fails on its own when it is read and is
// passed over here, unless libzip reads it. With `table` (our own reader), where
// each member's data begins is recorded there, and a member whose local header
// gives sizes that fit where the directory's cannot is read with those (see
// CentralDirectory::CheckLayout). With `problems` (the integrity test), likewise.
Failure CheckMemberLayout(const ArchiveFile& file, const std::vector<LayoutEntry>& entries,
                          std::uint64_t directoryStart, std::uint64_t endRecords,
                          const ArchiveNotice& notice, LayoutTable* table,
                          std::vector<HeaderProblem>* problems);

class CentralDirectory {
  public:
    // Finds, reads and checks the whole central directory of `file` ("not a zip"
    // when no consistent directory is found). `notice` hears of each inconsistency
    // read past.
    Failure Open(const ArchiveFile& file, const ArchiveNotice& notice);
    std::uint64_t Count() const { return m_count; }
    // Bytes in front of the archive proper.
    std::uint64_t Prefix() const { return m_prefix; }
    // Where the directory begins in the file.
    std::uint64_t Start() const { return m_start; }
    // Whether Open met an end record at all, whole or not: without one, no reader finds
    // an archive in the file.
    bool SawEndRecord() const { return m_sawEndRecord; }

    // Reads the next entry; false after the last one.
    bool Next(CentralEntry& entry);
    void Rewind() {
        m_cursor = 0;
        m_index = 0;
    }
    std::uint64_t NextIndex() const { return m_index; }

    // The code page of names written without the UTF-8 flag: forced, or none to
    // choose it from the names (before the first entry is read).
    void SetNameEncoding(std::optional<CodePage> page) { m_names.Force(page); }
    // The code page the names were read in, once a name needed one.
    std::optional<CodePage> NamePage() const { return m_names.Page(); }

    // Reads every local header once, records where each member's data begins, and
    // refuses (ENGINE_ERR_DAMAGED, told to `notice`) members that share or overlap
    // their records or reach into the central directory (CheckMemberLayout). A
    // stored member whose local header gives other sizes is read with those (Next
    // gives them from then on). Keeps the entry cursor. With `problems` (the
    // integrity test), every local header is also compared with its entry (name,
    // method, encryption, and the CRC and sizes where no data descriptor follows)
    // and each member whose local header is missing or disagrees, or whose data
    // runs past the end of the file, is added there; no sizes are then taken from
    // local headers.
    Failure CheckLayout(const ArchiveFile& file, const ArchiveNotice& notice,
                    std::vector<HeaderProblem>* problems = nullptr);

    // Where the member's stored bytes begin in the file: from the table CheckLayout
    // made, else from its local header. false when the local header is missing or
    // the data would run past the end of the file.
    bool DataOffset(const ArchiveFile& file, const CentralEntry& entry,
                    std::uint64_t& offset) const;

    // Takes `count` central records made from the local headers of an archive whose
    // own directory is lost (recover/local_scan.h); every member's records end by
    // `dataEnd`. Defined beside the scan that makes them.
    void Adopt(DirectoryBytes bytes, std::uint64_t count, std::uint64_t dataEnd);

  private:
    void ChooseCodePage();

    DirectoryBytes m_bytes;          // the directory
    std::uint64_t m_start = 0;       // where it lies in the file
    std::uint64_t m_endRecords = 0;  // where the end records after it end
    std::uint64_t m_prefix = 0;
    bool m_sawEndRecord = false;
    std::uint64_t m_count = 0, m_index = 0;
    std::size_t m_cursor = 0;
    std::vector<std::uint64_t> m_dataOffsets;  // by index, once CheckLayout ran; 0 = unknown
    // Members whose sizes come from their local header (see CheckLayout).
    std::unordered_map<std::uint64_t, LayoutTable::LocalSizes> m_storedSizes;
    ArchiveNames m_names;
};

}  // namespace engine
