#pragma once
// Reading an archive through libzip: opening with the engine's error numbers and
// the facts about one member that listing and extraction share.

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace engine {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ZipCloser>;

// Opens `path` read-only. Returns an engine error number; `archive` is set on success.
// An empty file is "not a zip" here (libzip would take it for an empty archive).
int OpenArchive(const std::string& path, ArchivePtr& archive);

// The engine error number for a libzip error met while reading a member.
int ReadErrorFromZip(int zipError);

struct MemberFacts {
    std::string name;           // UTF-8 (UTF-8 flag, Unicode path field, else CP437)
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
// members made on Unix without write permission. Needs `facts.name`.
void ApplyExternalAttributes(MemberFacts& facts, std::uint8_t hostSystem, std::uint32_t external);

// Fills `facts` for member `index`. Returns an engine error number.
int DescribeMember(zip_t* archive, std::uint64_t index, MemberFacts& facts);

// "MM-DD-YY HH:MM" of `time` in local time into `text` (at least 18 bytes).
void FormatDateTime(std::time_t time, char* text);

}  // namespace engine
