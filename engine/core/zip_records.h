#pragma once
// The zip format's fixed records, read through a bounds-checked cursor: the end
// records, central and local headers, and the extra fields an entry is read for.
// Each Read takes the bytes it is given and checks length and signature once;
// nothing here touches a file except LocalHeaderReader, which reads local headers
// through the archive's one descriptor.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive.h"

namespace engine {

// Reads little-endian fields in order from a byte range. A read past the end
// yields 0 and clears ok for good, so a record is read whole and checked once.
class Cursor {
  public:
    Cursor(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint16_t U16() { return static_cast<std::uint16_t>(Take<2>()); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Take<4>()); }
    std::uint64_t U64() { return Take<8>(); }
    const unsigned char* Bytes(std::size_t count) {
        if (!Need(count)) return nullptr;
        const unsigned char* at = m_data + m_at;
        m_at += count;
        return at;
    }
    bool Ok() const { return m_ok; }
    std::size_t Offset() const { return m_at; }
    std::size_t Left() const { return m_ok ? m_size - m_at : 0; }

  private:
    bool Need(std::size_t count) {
        if (m_ok && m_size - m_at >= count) return true;
        m_ok = false;
        return false;
    }
    template <std::size_t Count>
    std::uint64_t Take() {
        if (!Need(Count)) return 0;
        const unsigned char* at = m_data + m_at;
        m_at += Count;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < Count; ++i)
            value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
        return value;
    }
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

inline std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint16_t kFlagEncrypted = 0x0001, kFlagDataDescriptor = 0x0008, kFlagUtf8 = 0x0800;
constexpr std::uint16_t kZip64Field = 0x0001, kTimestampField = 0x5455, kUnicodePathField = 0x7075;
// AES members name this marker method in their headers; their own method is in this field.
constexpr std::uint16_t kAesMethod = 99, kAesField = 0x9901;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFFu;

// The end of central directory record.
struct EndRecord {
    static constexpr std::uint32_t kSignature = 0x06054b50;
    static constexpr std::size_t kSize = 22;
    std::uint32_t signature = 0;
    std::uint16_t disk = 0, directoryDisk = 0, entriesHere = 0, entries = 0;
    std::uint32_t directorySize = 0, directoryOffset = 0;
    std::uint16_t commentLength = 0;
    bool Read(Cursor c) {
        signature = c.U32();
        disk = c.U16();
        directoryDisk = c.U16();
        entriesHere = c.U16();
        entries = c.U16();
        directorySize = c.U32();
        directoryOffset = c.U32();
        commentLength = c.U16();
        return c.Ok() && signature == kSignature;
    }
};

// The zip64 end of central directory locator, right before the end record.
struct Zip64Locator {
    static constexpr std::uint32_t kSignature = 0x07064b50;
    static constexpr std::size_t kSize = 20;
    std::uint32_t signature = 0, endDisk = 0, disks = 0;
    std::uint64_t endOffset = 0;
    bool Read(Cursor c) {
        signature = c.U32();
        endDisk = c.U32();
        endOffset = c.U64();
        disks = c.U32();
        return c.Ok() && signature == kSignature;
    }
};

// The zip64 end of central directory record (its fixed part).
struct Zip64End {
    static constexpr std::uint32_t kSignature = 0x06064b50;
    static constexpr std::size_t kSize = 56;
    std::uint32_t signature = 0, disk = 0, directoryDisk = 0;
    std::uint64_t recordSize = 0, entriesHere = 0, entries = 0, directorySize = 0,
                  directoryOffset = 0;
    bool Read(Cursor c) {
        signature = c.U32();
        recordSize = c.U64();
        c.U16();  // made by
        c.U16();  // needed to extract
        disk = c.U32();
        directoryDisk = c.U32();
        entriesHere = c.U64();
        entries = c.U64();
        directorySize = c.U64();
        directoryOffset = c.U64();
        return c.Ok() && signature == kSignature;
    }
};

// One central directory entry with its name, extra fields and comment.
struct CentralRecord {
    static constexpr std::uint32_t kSignature = 0x02014b50;
    static constexpr std::size_t kFixedSize = 46;
    std::uint32_t signature = 0;
    std::uint16_t madeBy = 0, flags = 0, method = 0, dosTime = 0, dosDate = 0;
    std::uint32_t crc = 0, compressedSize32 = 0, size32 = 0, external = 0, localOffset32 = 0;
    std::uint16_t nameLength = 0, extraLength = 0, commentLength = 0;
    const unsigned char* name = nullptr;
    const unsigned char* extra = nullptr;
    std::size_t recordSize = 0;
    // The sizes and offset, from the zip64 field where the 32-bit ones are saturated.
    std::uint64_t compressedSize = 0, size = 0, localOffset = 0;
    bool Read(Cursor& c) {
        // The fixed part is checked for length once and decoded straight from it:
        // this runs twice for every member of a listing.
        const std::size_t begin = c.Offset();
        const unsigned char* fixed = c.Bytes(kFixedSize);
        if (!fixed) return false;
        signature = Le32(fixed);
        if (signature != kSignature) return false;
        madeBy = Le16(fixed + 4);
        flags = Le16(fixed + 8);
        method = Le16(fixed + 10);
        dosTime = Le16(fixed + 12);
        dosDate = Le16(fixed + 14);
        crc = Le32(fixed + 16);
        compressedSize32 = Le32(fixed + 20);
        size32 = Le32(fixed + 24);
        nameLength = Le16(fixed + 28);
        extraLength = Le16(fixed + 30);
        commentLength = Le16(fixed + 32);
        // 34: disk number start, 36: internal attributes
        external = Le32(fixed + 38);
        localOffset32 = Le32(fixed + 42);
        name = c.Bytes(nameLength);
        extra = c.Bytes(extraLength);
        c.Bytes(commentLength);
        if (!c.Ok()) return false;
        recordSize = c.Offset() - begin;
        size = size32;
        compressedSize = compressedSize32;
        localOffset = localOffset32;
        return true;
    }
};

// The fixed part of a local header.
struct LocalRecord {
    static constexpr std::uint32_t kSignature = 0x04034b50;
    static constexpr std::size_t kSize = 30;
    std::uint32_t signature = 0, crc = 0, compressedSize = 0, size = 0;
    std::uint16_t flags = 0, method = 0, nameLength = 0, extraLength = 0;
    bool Read(Cursor c) {
        signature = c.U32();
        c.U16();  // needed to extract
        flags = c.U16();
        method = c.U16();
        c.U16();  // time
        c.U16();  // date
        crc = c.U32();
        compressedSize = c.U32();
        size = c.U32();
        nameLength = c.U16();
        extraLength = c.U16();
        return c.Ok() && signature == kSignature;
    }
};

// Finds extra field `id` in [p, p + n); its data and length (null when absent).
const unsigned char* FindExtra(const unsigned char* p, std::size_t n, std::uint16_t id,
                               std::uint16_t& length);

// The extra fields an entry is read for, each the first of its id, found in one
// walk that stops where FindExtra would.
struct Extras {
    struct Field {
        const unsigned char* data = nullptr;
        std::uint16_t length = 0;
    };
    Field zip64, unicodePath, aes, timestamp;

    explicit Extras(const CentralRecord& record) {
        Cursor c(record.extra, record.extraLength);
        for (;;) {
            const std::uint16_t id = c.U16(), length = c.U16();
            const unsigned char* data = c.Bytes(length);
            if (!c.Ok()) return;
            Field* field = id == kZip64Field         ? &zip64
                           : id == kUnicodePathField ? &unicodePath
                           : id == kAesField         ? &aes
                           : id == kTimestampField   ? &timestamp
                                                     : nullptr;
            if (field && !field->data) *field = {data, length};
        }
    }
};

// Takes the 64-bit sizes and offset of the zip64 field in the order the format
// gives them, each present only when its 32-bit field is saturated. A field that
// is missing leaves the saturated value: such a member then fails on its own.
inline void ApplyZip64(CentralRecord& record, const unsigned char* field, std::uint16_t length) {
    if (!field) return;
    Cursor c(field, length);
    if (record.size32 == kSaturated32) {
        const std::uint64_t value = c.U64();
        if (c.Ok()) record.size = value;
    }
    if (record.compressedSize32 == kSaturated32) {
        const std::uint64_t value = c.U64();
        if (c.Ok()) record.compressedSize = value;
    }
    if (record.localOffset32 == kSaturated32) {
        const std::uint64_t value = c.U64();
        if (c.Ok()) record.localOffset = value;
    }
}

// The same with the zip64 field looked up in the record's extra fields.
void ApplyZip64(CentralRecord& record);

// A local header read near the one before: archives keep their members in order,
// so one read of 64 KiB usually covers many small members' headers.
class LocalHeaderReader {
  public:
    explicit LocalHeaderReader(const ArchiveFile& file) : m_file(file) {}
    // Where the data of the member whose local header is at `at` begins; false
    // when there is no local header there (or it cannot be read). `record`, when
    // given, receives the header's fixed part.
    bool DataStart(std::uint64_t at, std::uint64_t& start, LocalRecord* record = nullptr);
    // Where libzip takes the data of that member to begin: past the local header's
    // fixed part and the name and extra lengths it gives, whether or not the bytes
    // at `at` have a local header's signature. false when they cannot be read.
    bool UnsignedDataStart(std::uint64_t at, std::uint64_t& start);
    // `length` bytes at `at` into `out`, from the window when it holds them.
    bool Bytes(std::uint64_t at, std::size_t length, std::vector<unsigned char>& out);

  private:
    static constexpr std::uint64_t kWindow = 64u << 10;
    // The fixed part of the local header at `at`, through the window; null when it
    // cannot be read.
    const unsigned char* FixedPart(std::uint64_t at);
    const ArchiveFile& m_file;
    std::vector<unsigned char> m_window;
    std::uint64_t m_windowStart = 0;
};

// The file's last bytes, where its end record and the zip64 locator before it lie
// (64 KiB + 22 + 20 at most, fewer in a smaller file), into `tail`, which then
// begins at file offset `tailStart`. A failure (ENGINE_ERR_OPEN_ARCHIVE with the
// errno) when they cannot be read.
Failure ReadArchiveTail(const ArchiveFile& file, std::vector<unsigned char>& tail,
                        std::uint64_t& tailStart);

}  // namespace engine
