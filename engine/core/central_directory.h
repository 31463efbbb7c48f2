#pragma once
// A fast reader of an archive's central directory over a read-only mapping of the
// whole file: no allocation or system call per member. It decodes names, times and
// attributes the way the libzip path does (see archive.h), and locates each
// member's data so that the unzip engine can inflate it itself.
//
// Open refuses what it does not fully understand; the caller then falls back to
// libzip for that archive.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "archive.h"

namespace engine {

// A read-only mapping of a whole file.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Engine error number: "cannot open" for a missing or unreadable file,
    // "not a zip" for an empty one.
    int Open(const std::string& path);
    const unsigned char* Data() const { return m_data; }
    // Maps in the pages of [offset, offset + size) at once (far cheaper than a page
    // fault for each); a hint only.
    void Prefetch(std::uint64_t offset, std::uint64_t size) const;
    std::uint64_t Size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    std::uint64_t m_size = 0;
};

struct CentralEntry {
    MemberFacts facts;
    std::uint16_t flags = 0;            // general purpose bits
    std::uint16_t dosTime = 0, dosDate = 0;
    bool hasExtendedTime = false;       // facts.mtime came from the extended timestamp
    std::uint64_t localHeaderOffset = 0;
};

class CentralDirectory {
public:
    // Finds and checks the whole central directory of `file` (which must outlive
    // this object). Returns an engine error number ("not a zip" when no consistent
    // directory is found).
    int Open(const MappedFile& file);
    std::uint64_t Count() const { return m_count; }

    // Reads the next entry; false after the last one (or on an entry that no
    // longer parses, which Open has ruled out).
    bool Next(CentralEntry& entry);
    void Rewind() { m_cursor = m_start; m_index = 0; }
    std::uint64_t NextIndex() const { return m_index; }

    // Where the member's stored bytes begin, from its local header; false when the
    // local header is missing or the data would run past the end of the file.
    bool DataOffset(const CentralEntry& entry, std::uint64_t& offset) const;

private:
    const MappedFile* m_file = nullptr;
    std::uint64_t m_start = 0, m_end = 0, m_cursor = 0;
    std::uint64_t m_count = 0, m_index = 0;
};

// The DOS date and time fields as "MM-DD-YY HH:MM" (the fields as stored).
void FormatDosDateTime(std::uint16_t dosDate, std::uint16_t dosTime, char* text);

// DOS date and time fields as local time, cached: mktime re-reads the zone file
// on every call when TZ is not set.
std::time_t DosToTime(std::uint16_t dosDate, std::uint16_t dosTime);

// A name's bytes decoded as the archive's flag says: UTF-8 when flagged (or when it
// is valid UTF-8), else CP437, always to UTF-8.
std::string DecodeName(const unsigned char* bytes, std::size_t length, bool utf8Flag);

}  // namespace engine
