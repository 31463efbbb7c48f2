#pragma once
// A lenient walk of the central directory of an archive that libzip reads and our
// own reader refuses (central_directory.h), so that its members are checked for
// sharing their data (CheckMemberLayout) before libzip extracts them: libzip gives
// no local header offsets.
//
// It looks for the directory where libzip does: at the offset an end record gives
// (the zip64 end record's, where a locator before the end record leads to one),
// counted from the file's first byte, wherever that leaves the zip64 end records,
// and only where the number of entries agrees with libzip's count. Of each entry it
// takes only the local header offset, the sizes, the CRC and the flags.

#include <cstdint>
#include <vector>

#include "archive.h"
#include "central_directory.h"

namespace engine {

struct WalkedDirectory {
    std::uint64_t start = 0;           // where it lies in the file
    std::uint64_t endRecords = 0;      // where the end record after it ends
    std::vector<LayoutEntry> entries;  // readByLibzip set, no names
};

// Every directory of `count` entries that an end record in the file's last
// 64 KiB leads to and whose entries all parse, in `found` (perhaps none). Fails
// only when the file cannot be read.
Failure WalkDirectoriesLeniently(const ArchiveFile& file, std::uint64_t count,
                                 std::vector<WalkedDirectory>& found);

}  // namespace engine
