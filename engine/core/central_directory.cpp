#include "central_directory.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "engine_block.h"
#include "name_decoding.h"
#include "zip_records.h"

namespace engine {
namespace {

// Walks a directory of `size` bytes: every entry must parse, and they must fill it
// exactly. Returns the number of entries, or -1. Collects the names that are marked
// UTF-8 but are not (they are kept byte for byte).
std::int64_t WalkDirectory(const unsigned char* data, std::size_t size,
                           std::vector<std::string>& notUtf8) {
    notUtf8.clear();
    Cursor c(data, size);
    std::int64_t count = 0;
    while (c.Left() > 0) {
        CentralRecord record;
        if (!record.Read(c)) return -1;
        if ((record.flags & kFlagUtf8) && Guess(record.name, record.nameLength) == Encoding::Cp437)
            notUtf8.emplace_back(reinterpret_cast<const char*>(record.name), record.nameLength);
        ++count;
    }
    return c.Ok() ? count : -1;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// Whether the first entry of `directory` finds its local header with `prefix`
// added to its offset.
bool LocalHeaderAt(const ArchiveFile& file, const DirectoryBytes& directory, std::uint64_t prefix) {
    Cursor c(directory.data(), directory.size());
    CentralRecord record;
    if (!record.Read(c)) return false;
    ApplyZip64(record);
    if (record.localOffset > UINT64_MAX - prefix) return false;
    std::uint64_t start = 0;
    return LocalHeaderReader(file).DataStart(record.localOffset + prefix, start);
}

}  // namespace

Failure CentralDirectory::Open(const ArchiveFile& file, const ArchiveNotice& notice) {
    const std::uint64_t size = file.Size();
    if (size < EndRecord::kSize) return Fail(ENGINE_ERR_NOT_ZIP);

    // The end record lies in the last 64 KiB + 22 bytes, with the zip64 locator
    // right before it.
    std::vector<unsigned char> tail;
    std::uint64_t tailStart = 0;
    if (Failure failure = ReadArchiveTail(file, tail, tailStart)) return failure;

    // The last end record that leads to a whole directory wins, as with other
    // careful readers, who take the last one.
    const std::size_t lowest =
        tail.size() > 65535 + EndRecord::kSize ? tail.size() - 65535 - EndRecord::kSize : 0;
    for (std::size_t at = tail.size() - EndRecord::kSize + 1; at-- > lowest;) {
        EndRecord end;
        if (tail[at] != 0x50 || !end.Read(Cursor(tail.data() + at, tail.size() - at))) continue;
        m_sawEndRecord = true;
        std::vector<std::string> warnings;
        const std::uint64_t endAt = tailStart + at;
        if (endAt + EndRecord::kSize + end.commentLength > size)
            warnings.push_back("the archive comment runs past the end of the file");
        std::uint64_t entries = end.entries, directorySize = end.directorySize,
                      directoryOffset = end.directoryOffset;
        std::uint64_t limit = endAt;  // the directory ends here (or before the zip64 records)
        bool zip64 = false;
        bool severalDisks =
            end.disk != 0 || end.directoryDisk != 0 || end.entriesHere != end.entries;

        // A zip64 locator counts only when the zip64 end record it leads to is
        // there: the same bytes may be part of a name or a comment.
        Zip64Locator locator;
        if (at >= Zip64Locator::kSize &&
            locator.Read(Cursor(tail.data() + at - Zip64Locator::kSize, Zip64Locator::kSize))) {
            const std::uint64_t locatorAt = endAt - Zip64Locator::kSize;
            const std::uint64_t candidates[2] = {
                locator.endOffset,
                locatorAt >= Zip64End::kSize ? locatorAt - Zip64End::kSize : UINT64_MAX};
            for (const std::uint64_t where : candidates) {
                if (where > locatorAt || locatorAt - where < Zip64End::kSize) continue;
                unsigned char record[Zip64End::kSize];
                Zip64End end64;
                if (!file.ReadAt(where, record, sizeof record) ||
                    !end64.Read(Cursor(record, sizeof record)))
                    continue;
                zip64 = true;
                entries = end64.entries;
                directorySize = end64.directorySize;
                directoryOffset = end64.directoryOffset;
                limit = where;
                severalDisks = severalDisks || locator.endDisk != 0 || locator.disks > 1 ||
                               end64.disk != 0 || end64.directoryDisk != 0 ||
                               end64.entriesHere != end64.entries;
                break;
            }
        }
        if (directorySize > limit) continue;

        // The directory right before the end records, as other careful readers
        // take it: where the end record says, or further on when data lies in front
        // of the archive (its offsets then count from where it begins). Else where
        // the end record says, with bytes between it and the end records.
        const std::uint64_t recordedAt = directoryOffset, adjacentAt = limit - directorySize;
        DirectoryBytes bytes;
        std::vector<std::string> notUtf8;
        std::int64_t walked = -1;
        std::uint64_t prefix = 0, directoryAt = 0;
        for (const std::uint64_t where : {adjacentAt, recordedAt}) {
            if (where > limit || directorySize > limit - where || where < recordedAt) continue;
            if (where == recordedAt && adjacentAt == recordedAt && !bytes.empty()) continue;
            if (directorySize >= 4) {
                unsigned char signature[4];
                if (!file.ReadAt(where, signature, 4) ||
                    Cursor(signature, 4).U32() != CentralRecord::kSignature)
                    continue;
            }
            bytes.resize(static_cast<std::size_t>(directorySize));
            if (!file.ReadAt(where, bytes.data(), bytes.size())) continue;
            walked = WalkDirectory(bytes.data(), bytes.size(), notUtf8);
            if (walked < 0) continue;
            // Data in front moves the local headers as well: where the first one is
            // not found moved, the directory's offset alone is wrong, and the
            // archive is not read (as Python's zipfile does not).
            if (where != recordedAt && walked > 0 &&
                !LocalHeaderAt(file, bytes, where - recordedAt)) {
                walked = -1;
                continue;
            }
            prefix = where - recordedAt;
            directoryAt = where;
            break;
        }
        if (walked < 0) continue;

        const std::uint64_t found = static_cast<std::uint64_t>(walked);
        // Counts kept in 16 bits wrap past 65,535 members; other readers go by the
        // directory's size then, and so do we.
        if (found != entries && !(!zip64 && (found & 0xFFFF) == entries))
            warnings.push_back("the end record counts " + Number(entries) +
                               " members, the directory holds " + Number(found));
        if (severalDisks)
            warnings.push_back(
                "the end record claims several disks; the whole archive is in this file");
        if (prefix > 0)
            warnings.push_back(Number(prefix) +
                               " bytes of other data lie in front of the archive (read past)");

        m_bytes = std::move(bytes);
        m_start = directoryAt;
        m_endRecords = endAt + EndRecord::kSize;
        m_prefix = prefix;
        m_count = found;
        m_index = 0;
        m_cursor = 0;
        m_dataOffsets.clear();
        if (notice) {
            for (const std::string& warning : warnings) notice(nullptr, ENGINE_OK, 0, warning);
            for (const std::string& name : notUtf8)
                notice(name.c_str(), ENGINE_OK, 0,
                       "the name is marked as UTF-8 but is not; its bytes are kept as they are");
        }
        return Failure{};
    }
    return Fail(ENGINE_ERR_NOT_ZIP);
}

bool CentralDirectory::Next(CentralEntry& entry) {
    if (m_index >= m_count) return false;
    Cursor c(m_bytes.data() + m_cursor, m_bytes.size() - m_cursor);
    CentralRecord record;
    if (!record.Read(c)) return false;
    m_cursor += record.recordSize;
    const Extras extras(record);
    ApplyZip64(record, extras.zip64.data, extras.zip64.length);

    entry.index = m_index;
    entry.flags = record.flags;
    entry.dosTime = record.dosTime;
    entry.dosDate = record.dosDate;
    MemberFacts& facts = entry.facts;
    facts.crc = record.crc;
    facts.compressedSize = record.compressedSize;
    facts.size = record.size;
    if (!m_storedSizes.empty())
        if (auto found = m_storedSizes.find(m_index); found != m_storedSizes.end()) {
            facts.compressedSize = found->second.compressedSize;
            if (found->second.sizeToo) facts.size = found->second.compressedSize;
        }
    entry.localHeaderOffset =
        record.localOffset > UINT64_MAX - m_prefix ? UINT64_MAX : record.localOffset + m_prefix;

    // The name, by the evidence in its order (see name_decoding.h). Written over the
    // entry's last name, so that reading entry after entry into one CentralEntry
    // reuses its buffer.
    entry.nameNotUtf8 = false;
    entry.rawName = record.name;
    entry.rawNameLength = record.nameLength;
    entry.nameIsRaw = true;
    const bool flagged = (entry.flags & kFlagUtf8) != 0;
    const Encoding guess = Guess(record.name, record.nameLength);
    std::string_view unicode;
    if (flagged && guess != Encoding::Cp437) {
        facts.name.assign(reinterpret_cast<const char*>(record.name), record.nameLength);
    } else if (extras.unicodePath.data &&
               UnicodePathName(extras.unicodePath.data, extras.unicodePath.length, record.name,
                               record.nameLength, unicode)) {
        facts.name.assign(unicode);
        entry.nameIsRaw = false;
    } else if (flagged) {
        facts.name.assign(reinterpret_cast<const char*>(record.name), record.nameLength);
        entry.nameNotUtf8 = true;
    } else if (m_names.NeedsCodePage(record.name, record.nameLength, guess)) {
        if (!m_names.Chosen()) ChooseCodePage();
        m_names.Read(record.name, record.nameLength, guess, facts.name);
        entry.nameIsRaw = facts.name.size() == record.nameLength &&
                          std::memcmp(facts.name.data(), record.name, record.nameLength) == 0;
    } else if (guess != Encoding::Cp437) {
        facts.name.assign(reinterpret_cast<const char*>(record.name), record.nameLength);
    } else {
        AssignCp437(facts.name, record.name, record.nameLength);
        entry.nameIsRaw = false;
    }

    facts.method = record.method;
    if (const unsigned char* aes = extras.aes.data;
        record.method == kAesMethod && aes && extras.aes.length >= 7)
        facts.method = Cursor(aes + 5, 2).U16();
    facts.encrypted = (entry.flags & kFlagEncrypted) != 0;
    ApplyExternalAttributes(facts, static_cast<std::uint8_t>(record.madeBy >> 8), record.external);

    entry.hasExtendedTime = false;
    facts.mtime = 0;  // filled from the DOS fields when needed (DosToTime)
    if (const unsigned char* stamp = extras.timestamp.data;
        stamp && extras.timestamp.length >= 5 && (stamp[0] & 1)) {
        entry.hasExtendedTime = true;
        facts.mtime = ExtendedTime(Cursor(stamp + 1, 4).U32(), 1980 + (record.dosDate >> 9));
    }
    ++m_index;
    return true;
}

void CentralDirectory::ChooseCodePage() {
    std::vector<std::string_view> names;
    Cursor c(m_bytes.data(), m_bytes.size());
    for (std::uint64_t index = 0; index < m_count; ++index) {
        CentralRecord record;
        if (!record.Read(c)) break;
        if (record.flags & kFlagUtf8) continue;
        const Encoding guess = Guess(record.name, record.nameLength);
        if (!m_names.NeedsCodePage(record.name, record.nameLength, guess)) continue;
        const Extras extras(record);
        std::string_view unicode;
        if (UnicodePathName(extras.unicodePath.data, extras.unicodePath.length, record.name,
                            record.nameLength, unicode))
            continue;
        names.emplace_back(reinterpret_cast<const char*>(record.name), record.nameLength);
    }
    m_names.Choose(names);
}

namespace {

// What a member's local header at `at` (read into `local`) says otherwise than its
// directory entry, in plain words; empty when they agree. Compared: the name's
// bytes, the method, the encryption flag, and the CRC and sizes unless they follow
// the data in a descriptor (the local header then holds no real values).
std::string CompareLocalHeader(LocalHeaderReader& reader, std::uint64_t at, const LocalRecord& local,
                               std::uint16_t method, std::uint16_t flags, std::uint32_t crc,
                               std::uint64_t compressedSize, std::uint64_t size, const unsigned char* name,
                               std::uint16_t nameLength) {
    std::vector<unsigned char> bytes;
    if (!reader.Bytes(at + LocalRecord::kSize, local.nameLength, bytes)) return "its local header is cut short";
    if (local.nameLength != nameLength || (nameLength > 0 && std::memcmp(bytes.data(), name, nameLength) != 0))
        return "the local header gives another name";
    if (local.method != method) return "the local header gives another method";
    if ((local.flags & kFlagEncrypted) != (flags & kFlagEncrypted))
        return "only one of them says the member is encrypted";
    if ((local.flags & kFlagDataDescriptor) || (flags & kFlagDataDescriptor)) return {};
    if (local.crc != crc) return "the local header gives another CRC";
    std::uint64_t localCompressed = local.compressedSize, localSize = local.size;
    if (local.size == kSaturated32 || local.compressedSize == kSaturated32) {
        // The zip64 field of a local header holds both sizes, the original first.
        if (!reader.Bytes(at + LocalRecord::kSize + local.nameLength, local.extraLength, bytes))
            return "its local header is cut short";
        std::uint16_t length = 0;
        const unsigned char* field = FindExtra(bytes.data(), bytes.size(), kZip64Field, length);
        Cursor c(field ? field : bytes.data(), field ? length : 0);
        const std::uint64_t wide = c.U64(), wideCompressed = c.U64();
        if (!field || !c.Ok()) return "the local header's zip64 sizes are missing";
        localSize = wide;
        localCompressed = wideCompressed;
    }
    if (localCompressed != compressedSize || localSize != size) return "the local header gives other sizes";
    return {};
}

}  // namespace

Failure CheckMemberLayout(const ArchiveFile& file, const std::vector<LayoutEntry>& entries,
                          std::uint64_t directoryStart, std::uint64_t endRecords,
                          const ArchiveNotice& notice, LayoutTable* table,
                          std::vector<HeaderProblem>* problems) {
    struct Span {
        std::uint64_t start, end, index;
    };
    std::vector<Span> spans;
    spans.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index)
        spans.push_back({entries[index].localOffset, 0, index});
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.start < b.start || (a.start == b.start && a.index < b.index);
    });

    if (table) {
        table->dataOffsets.assign(entries.size(), 0);
        table->localSizes.clear();
    }
    LocalHeaderReader reader(file);
    const Span* previous = nullptr;
    auto refuse = [&](const Span& a, const Span* b, const std::string& what) {
        if (notice) {
            std::string detail = "member " + Number(a.index + 1);
            if (b) detail += " and member " + Number(b->index + 1);
            detail += " " + what + "; the archive is refused (it may be a zip bomb)";
            notice(nullptr, ENGINE_ERR_DAMAGED, 0, detail);
        }
        if (table) {
            table->dataOffsets.clear();
            table->localSizes.clear();
        }
        return Fail(ENGINE_ERR_DAMAGED);
    };
    for (std::size_t at = 0; at < spans.size(); ++at) {
        Span& span = spans[at];
        const LayoutEntry& entry = entries[static_cast<std::size_t>(span.index)];
        std::uint64_t dataStart = 0, compressed = entry.compressedSize;
        LocalRecord local;
        const bool hasLocalHeader = reader.DataStart(span.start, dataStart, &local);
        if (!hasLocalHeader) {
            if (problems)
                problems->push_back({span.index, span.start >= file.Size()
                                                     ? "cut short: the archive ends before its local header"
                                                     : "headers disagree: no local header where the directory "
                                                       "says it begins"});
            // A member without its local header fails on its own when our reader
            // reads it; libzip reads past the lengths found there all the same.
            if (!entry.readByLibzip || !reader.UnsignedDataStart(span.start, dataStart)) {
                span.end = span.start;
                continue;
            }
        }
        if (hasLocalHeader && problems) {
            std::string why = CompareLocalHeader(reader, span.start, local, entry.method, entry.flags, entry.crc,
                                                 entry.compressedSize, entry.size, entry.name, entry.nameLength);
            if (!why.empty()) problems->push_back({span.index, "headers disagree: " + why});
        }
        // Where the directory's sizes cannot be right, the local header's are used, as
        // other careful readers take them; the CRC (and a compressed stream's own end)
        // decides. Not when asked for the problems: a disagreement is one.
        const bool localUsable = hasLocalHeader && table && !problems &&
                                 !(entry.flags & kFlagEncrypted) &&
                                 !(local.flags & kFlagDataDescriptor) &&
                                 local.compressedSize != kSaturated32;
        const auto useLocal = [&](bool sizeToo, const char* why) {
            compressed = local.compressedSize;
            table->localSizes.emplace(span.index, LayoutTable::LocalSizes{compressed, sizeToo});
            if (notice) notice(nullptr, ENGINE_OK, 0, "member " + Number(span.index + 1) + ": " + why);
        };
        // A stored member whose local header gives other sizes than the directory
        // (equal to each other, as stored data has them).
        if (localUsable && entry.method == 0 && local.method == 0 &&
            local.compressedSize == local.size &&
            (local.compressedSize != entry.compressedSize || local.size != entry.size))
            useLocal(true,
                     "the central directory gives other sizes than its local header; the local "
                     "header's are used");
        // A compressed member whose directory entry gives a compressed size that
        // cannot be (its data would run past the end of the file, into the next
        // member or into the directory: one flipped bit does it), while its local
        // header gives one that fits.
        const std::uint64_t room =
            at + 1 < spans.size() ? std::min(spans[at + 1].start, directoryStart) : directoryStart;
        if (localUsable && entry.method != 0 && local.method == entry.method &&
            local.compressedSize != compressed && dataStart <= room &&
            room - dataStart < compressed && local.compressedSize <= room - dataStart)
            useLocal(false,
                     "the central directory gives a compressed size that runs past its data; the "
                     "local header's is used");
        // Data that runs past the end of the file fails on its own when it is read.
        if (dataStart > file.Size() || file.Size() - dataStart < compressed) {
            if (problems) problems->push_back({span.index, "cut short: its data runs past the end of the archive"});
            span.end = span.start;
            continue;
        }
        span.end = dataStart + compressed;
        if (previous && span.start < previous->end) {
            return refuse(*previous, &span,
                          span.start == previous->start ? "share one local record"
                                                        : "overlap in the archive");
        }
        if (span.end > directoryStart && span.start < endRecords)
            return refuse(span, nullptr, "reaches into the central directory");
        if (table && hasLocalHeader)
            table->dataOffsets[static_cast<std::size_t>(span.index)] = dataStart;
        previous = &span;
    }
    return Failure{};
}

Failure CentralDirectory::CheckLayout(const ArchiveFile& file, const ArchiveNotice& notice,
                                      std::vector<HeaderProblem>* problems) {
    std::vector<LayoutEntry> entries;
    entries.reserve(static_cast<std::size_t>(m_count));
    Cursor c(m_bytes.data(), m_bytes.size());
    for (std::uint64_t index = 0; index < m_count; ++index) {
        CentralRecord record;
        if (!record.Read(c)) return Fail(ENGINE_ERR_DAMAGED);
        ApplyZip64(record);
        LayoutEntry& entry = entries.emplace_back();
        entry.localOffset =
            record.localOffset > UINT64_MAX - m_prefix ? UINT64_MAX : record.localOffset + m_prefix;
        entry.compressedSize = record.compressedSize;
        entry.size = record.size;
        entry.crc = record.crc;
        entry.flags = record.flags;
        entry.method = record.method;
        entry.name = record.name;
        entry.nameLength = record.nameLength;
        // Encrypted members are read through libzip (extract/member_source.cpp).
        entry.readByLibzip = (record.flags & kFlagEncrypted) != 0;
    }
    LayoutTable table;
    const Failure failure =
        CheckMemberLayout(file, entries, m_start, m_endRecords, notice, &table, problems);
    m_dataOffsets = std::move(table.dataOffsets);
    m_storedSizes = std::move(table.localSizes);
    return failure;
}

bool CentralDirectory::DataOffset(const ArchiveFile& file, const CentralEntry& entry,
                                  std::uint64_t& offset) const {
    if (!m_dataOffsets.empty()) {
        if (entry.index >= m_dataOffsets.size() ||
            m_dataOffsets[static_cast<std::size_t>(entry.index)] == 0)
            return false;
        offset = m_dataOffsets[static_cast<std::size_t>(entry.index)];
        return true;
    }
    LocalHeaderReader reader(file);
    std::uint64_t start = 0;
    if (!reader.DataStart(entry.localHeaderOffset, start)) return false;
    if (start > file.Size() || file.Size() - start < entry.facts.compressedSize) return false;
    offset = start;
    return true;
}

}  // namespace engine
