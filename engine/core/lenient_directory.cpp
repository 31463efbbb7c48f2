/*
 * Searches the archive's tail for end records and follows each to the directory it points at. A
 * candidate passes through the count check, the bounds check and the parse of its entries in that
 * order; failing one of them only moves the search on, while a failed read ends it with a Failure.
 * Several directories may be found, in the order of their end records.
 */
#include "lenient_directory.h"

#include <algorithm>
#include <cerrno>

#include "engine_block.h"
#include "zip_records.h"

namespace engine {
namespace {

// The first `count` entries of `bytes`; false when fewer parse.
bool WalkEntries(const DirectoryBytes& bytes, std::uint64_t count,
                 std::vector<LayoutEntry>& entries) {
    // An entry takes at least kFixedSize bytes, so a larger count cannot fit; checked first, it
    // also keeps the reserve within what the bytes could hold.
    if (count > bytes.size() / CentralRecord::kFixedSize) return false;
    entries.clear();
    entries.reserve(static_cast<std::size_t>(count));
    Cursor c(bytes.data(), bytes.size());
    for (std::uint64_t index = 0; index < count; ++index) {
        CentralRecord record;
        if (!record.Read(c)) return false;
        ApplyZip64(record);
        LayoutEntry& entry = entries.emplace_back();
        entry.localOffset = record.localOffset;
        entry.compressedSize = record.compressedSize;
        entry.size = record.size;
        entry.crc = record.crc;
        entry.flags = record.flags;
        entry.readByLibzip = true;
    }
    return true;
}

}  // namespace

Failure WalkDirectoriesLeniently(const ArchiveFile& file, std::uint64_t count,
                                 std::vector<WalkedDirectory>& found) {
    found.clear();
    const std::uint64_t size = file.Size();
    // Too short for an end record: success with nothing found.
    if (size < EndRecord::kSize) return Failure{};
    std::vector<unsigned char> tail;
    std::uint64_t tailStart = 0;
    if (Failure failure = ReadArchiveTail(file, tail, tailStart)) return failure;

    for (std::size_t at = 0; at + EndRecord::kSize <= tail.size(); ++at) {
        EndRecord end;
        // Tried at every byte, since an archive comment may follow the record or contain something
        // that looks like one.
        if (tail[at] != 0x50 || !end.Read(Cursor(tail.data() + at, tail.size() - at))) continue;
        const std::uint64_t endAt = tailStart + at;
        std::uint64_t entries = end.entries, directorySize = end.directorySize,
                      directoryOffset = end.directoryOffset;
        bool zip64 = false;
        Zip64Locator locator;
        // The locator must lie directly before the end record and within the tail, and the zip64
        // record it names must fit wholly before the end record.
        if (at >= Zip64Locator::kSize &&
            locator.Read(Cursor(tail.data() + at - Zip64Locator::kSize, Zip64Locator::kSize)) &&
            locator.endOffset <= endAt && endAt - locator.endOffset >= Zip64End::kSize) {
            unsigned char record[Zip64End::kSize];
            if (!file.ReadAt(locator.endOffset, record, sizeof record))
                return FailErrno(ENGINE_ERR_OPEN_ARCHIVE, errno);
            Zip64End end64;
            if (end64.Read(Cursor(record, sizeof record))) {
                zip64 = true;
                entries = end64.entries;
                directorySize = end64.directorySize;
                directoryOffset = end64.directoryOffset;
            }
        }
        // A 16-bit count wraps past 65,535 entries; libzip then counts the entries.
        if (zip64 ? entries != count : entries != (count & 0xFFFF)) continue;
        // Subtracting avoids overflow in offset plus size: with endAt 1000 and offset 900, a size
        // of 200 exceeds the 100 left and is skipped. It also bounds the allocation below by the
        // file's size.
        if (directoryOffset > endAt || directorySize > endAt - directoryOffset) continue;

        DirectoryBytes bytes;
        bytes.resize(static_cast<std::size_t>(directorySize));
        if (!file.ReadAt(directoryOffset, bytes.data(), bytes.size()))
            return FailErrno(ENGINE_ERR_OPEN_ARCHIVE, errno);
        WalkedDirectory directory;
        if (!WalkEntries(bytes, count, directory.entries)) continue;
        directory.start = directoryOffset;
        directory.endRecords = endAt + EndRecord::kSize;
        found.push_back(std::move(directory));
    }
    return Failure{};
}

}  // namespace engine
