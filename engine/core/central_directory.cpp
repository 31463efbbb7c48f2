#include "central_directory.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "engine_block.h"

namespace engine {
namespace {

// Reads little-endian fields in order from a byte range. A read past the end
// yields 0 and clears ok for good, so a record is read whole and checked once.
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint16_t U16() { return static_cast<std::uint16_t>(Take<2>()); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Take<4>()); }
    std::uint64_t U64() { return Take<8>(); }
    const unsigned char* Bytes(std::size_t count)
    {
        if (!Need(count)) return nullptr;
        const unsigned char* at = m_data + m_at;
        m_at += count;
        return at;
    }
    bool Ok() const { return m_ok; }
    std::size_t Offset() const { return m_at; }
    std::size_t Left() const { return m_ok ? m_size - m_at : 0; }

private:
    bool Need(std::size_t count)
    {
        if (m_ok && m_size - m_at >= count) return true;
        m_ok = false;
        return false;
    }
    template <std::size_t Count>
    std::uint64_t Take()
    {
        if (!Need(Count)) return 0;
        const unsigned char* at = m_data + m_at;
        m_at += Count;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < Count; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
        return value;
    }
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p)
{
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
    bool Read(Cursor c)
    {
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
    bool Read(Cursor c)
    {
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
    std::uint64_t recordSize = 0, entriesHere = 0, entries = 0, directorySize = 0, directoryOffset = 0;
    bool Read(Cursor c)
    {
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
    bool Read(Cursor& c)
    {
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
    std::uint32_t signature = 0, compressedSize = 0, size = 0;
    std::uint16_t flags = 0, method = 0, nameLength = 0, extraLength = 0;
    bool Read(Cursor c)
    {
        signature = c.U32();
        c.U16();  // needed to extract
        flags = c.U16();
        method = c.U16();
        c.U16();  // time
        c.U16();  // date
        c.U32();  // crc
        compressedSize = c.U32();
        size = c.U32();
        nameLength = c.U16();
        extraLength = c.U16();
        return c.Ok() && signature == kSignature;
    }
};

// Finds extra field `id` in [p, p + n); its data and length.
const unsigned char* FindExtra(const unsigned char* p, std::size_t n, std::uint16_t id, std::uint16_t& length)
{
    Cursor c(p, n);
    for (;;) {
        const std::uint16_t fieldId = c.U16(), fieldLength = c.U16();
        const unsigned char* data = c.Bytes(fieldLength);
        if (!c.Ok()) return nullptr;
        if (fieldId == id) {
            length = fieldLength;
            return data;
        }
    }
}

// The extra fields an entry is read for, each the first of its id, found in one
// walk that stops where FindExtra would.
struct Extras {
    struct Field {
        const unsigned char* data = nullptr;
        std::uint16_t length = 0;
    };
    Field zip64, unicodePath, aes, timestamp;

    explicit Extras(const CentralRecord& record)
    {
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
void ApplyZip64(CentralRecord& record, const unsigned char* field, std::uint16_t length)
{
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

void ApplyZip64(CentralRecord& record)
{
    std::uint16_t length = 0;
    const unsigned char* field = FindExtra(record.extra, record.extraLength, kZip64Field, length);
    ApplyZip64(record, field, length);
}

// CP437 to Unicode, all 256 bytes (the graphic forms for the control bytes).
constexpr std::uint16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

enum class Encoding { Ascii, Utf8, Cp437 };

// The guess libzip makes: printable ASCII (and tab, CR, LF) is ASCII; well-formed
// UTF-8 sequences make it UTF-8; anything else makes it CP437.
Encoding Guess(const unsigned char* s, std::size_t n)
{
    Encoding encoding = Encoding::Ascii;
    // Eight bytes at a time while none is 128 or above or below 32 (most names are
    // printable ASCII throughout); the byte loop goes on from the first that is.
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        if ((word & kHigh) || ((word - 32 * kOnes) & ~word & kHigh)) break;
    }
    for (; i < n; ++i) {
        const unsigned char c = s[i];
        if ((c > 31 && c < 128) || c == '\r' || c == '\n' || c == '\t') continue;
        encoding = Encoding::Utf8;
        std::size_t more;
        if ((c & 0xE0) == 0xC0)
            more = 1;
        else if ((c & 0xF0) == 0xE0)
            more = 2;
        else if ((c & 0xF8) == 0xF0)
            more = 3;
        else
            return Encoding::Cp437;
        if (i + more >= n) return Encoding::Cp437;
        for (std::size_t j = 1; j <= more; ++j)
            if ((s[i + j] & 0xC0) != 0x80) return Encoding::Cp437;
        i += more;
    }
    return encoding;
}

void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// DecodeName into `out`, over what it held.
void AssignName(std::string& out, const unsigned char* bytes, std::size_t length, bool utf8Flag, bool* notUtf8)
{
    const Encoding guess = Guess(bytes, length);
    if (notUtf8) *notUtf8 = utf8Flag && guess == Encoding::Cp437;
    if (utf8Flag || guess != Encoding::Cp437) {
        out.assign(reinterpret_cast<const char*>(bytes), length);
        return;
    }
    out.clear();
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) AppendUtf8(out, kCp437[bytes[i]]);
}


// Walks a directory of `size` bytes: every entry must parse, and they must fill it
// exactly. Returns the number of entries, or -1. Collects the names that are marked
// UTF-8 but are not (they are kept byte for byte).
std::int64_t WalkDirectory(const unsigned char* data, std::size_t size, std::vector<std::string>& notUtf8)
{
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

// A local header read near the one before: archives keep their members in order,
// so one read of 64 KiB usually covers many small members' headers.
class LocalHeaderReader {
public:
    explicit LocalHeaderReader(const ArchiveFile& file) : m_file(file) {}
    // Where the data of the member whose local header is at `at` begins; false
    // when there is no local header there.
    bool DataStart(std::uint64_t at, std::uint64_t& start, LocalRecord* record = nullptr)
    {
        const std::uint64_t size = m_file.Size();
        if (at > size || size - at < LocalRecord::kSize) return false;
        if (at < m_windowStart || at + LocalRecord::kSize > m_windowStart + m_window.size()) {
            const std::uint64_t length = std::min<std::uint64_t>(kWindow, size - at);
            m_window.resize(static_cast<std::size_t>(length));
            if (m_file.ReadAt(at, m_window.data(), m_window.size()) != ENGINE_OK) {
                m_window.clear();
                return false;
            }
            m_windowStart = at;
        }
        LocalRecord local;
        const std::size_t offset = static_cast<std::size_t>(at - m_windowStart);
        if (!local.Read(Cursor(m_window.data() + offset, m_window.size() - offset))) return false;
        start = at + LocalRecord::kSize + local.nameLength + local.extraLength;
        if (record) *record = local;
        return true;
    }

private:
    static constexpr std::uint64_t kWindow = 64u << 10;
    const ArchiveFile& m_file;
    std::vector<unsigned char> m_window;
    std::uint64_t m_windowStart = 0;
};

// Whether the first entry of `directory` finds its local header with `prefix`
// added to its offset.
bool LocalHeaderAt(const ArchiveFile& file, const DirectoryBytes& directory, std::uint64_t prefix)
{
    Cursor c(directory.data(), directory.size());
    CentralRecord record;
    if (!record.Read(c)) return false;
    ApplyZip64(record);
    if (record.localOffset > UINT64_MAX - prefix) return false;
    std::uint64_t start = 0;
    return LocalHeaderReader(file).DataStart(record.localOffset + prefix, start);
}

// "MM-DD-YY HH:MM" and four NULs; every field is below 100.
void WriteDateTime(unsigned month, unsigned day, unsigned year, unsigned hour, unsigned minute, char* text)
{
    const unsigned fields[5] = {month, day, year, hour, minute};
    static constexpr char kAfter[4] = {'-', '-', ' ', ':'};
    char* out = text;
    for (int i = 0; i < 5; ++i) {
        *out++ = static_cast<char>('0' + fields[i] / 10);
        *out++ = static_cast<char>('0' + fields[i] % 10);
        if (i < 4) *out++ = kAfter[i];
    }
    std::memset(out, 0, 4);
}

}  // namespace

unsigned char* DirectoryAllocator::allocate(std::size_t size)
{
    if (size < kHugePage) return static_cast<unsigned char*>(::operator new(size));
    // Mapped one huge page longer than needed, then trimmed to a start on a huge page.
    const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    void* mapped = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (base + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
    if (start > base) munmap(mapped, start - base);
    if (const std::size_t after = kHugePage - (start - base); after > 0)
        munmap(reinterpret_cast<void*>(start + rounded), after);
    madvise(reinterpret_cast<void*>(start), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<unsigned char*>(start);
}

void DirectoryAllocator::deallocate(unsigned char* data, std::size_t size) noexcept
{
    if (size < kHugePage) {
        ::operator delete(data);
        return;
    }
    munmap(data, (size + kHugePage - 1) & ~(kHugePage - 1));
}

int CentralDirectory::Open(const ArchiveFile& file, const ArchiveNotice& notice)
{
    const std::uint64_t size = file.Size();
    if (size < EndRecord::kSize) return ENGINE_ERR_NOT_ZIP;

    // The end record lies in the last 64 KiB + 22 bytes, with the zip64 locator
    // right before it.
    const std::uint64_t tailSize = std::min<std::uint64_t>(size, 65535 + EndRecord::kSize + Zip64Locator::kSize);
    const std::uint64_t tailStart = size - tailSize;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
    if (const int error = file.ReadAt(tailStart, tail.data(), tail.size()); error != ENGINE_OK) return error;

    // The last end record that leads to a whole directory wins, as with other
    // careful readers, who take the last one.
    const std::size_t lowest = tail.size() > 65535 + EndRecord::kSize ? tail.size() - 65535 - EndRecord::kSize : 0;
    for (std::size_t at = tail.size() - EndRecord::kSize + 1; at-- > lowest;) {
        EndRecord end;
        if (tail[at] != 0x50 || !end.Read(Cursor(tail.data() + at, tail.size() - at))) continue;
        std::vector<std::string> warnings;
        const std::uint64_t endAt = tailStart + at;
        if (endAt + EndRecord::kSize + end.commentLength > size)
            warnings.push_back("the archive comment runs past the end of the file");
        std::uint64_t entries = end.entries, directorySize = end.directorySize,
                      directoryOffset = end.directoryOffset;
        std::uint64_t limit = endAt;  // the directory ends here (or before the zip64 records)
        bool zip64 = false;
        bool severalDisks = end.disk != 0 || end.directoryDisk != 0 || end.entriesHere != end.entries;

        // A zip64 locator counts only when the zip64 end record it leads to is
        // there: the same bytes may be part of a name or a comment.
        Zip64Locator locator;
        if (at >= Zip64Locator::kSize &&
            locator.Read(Cursor(tail.data() + at - Zip64Locator::kSize, Zip64Locator::kSize))) {
            const std::uint64_t locatorAt = endAt - Zip64Locator::kSize;
            const std::uint64_t candidates[2] = {
                locator.endOffset, locatorAt >= Zip64End::kSize ? locatorAt - Zip64End::kSize : UINT64_MAX};
            for (const std::uint64_t where : candidates) {
                if (where > locatorAt || locatorAt - where < Zip64End::kSize) continue;
                unsigned char record[Zip64End::kSize];
                Zip64End end64;
                if (file.ReadAt(where, record, sizeof record) != ENGINE_OK ||
                    !end64.Read(Cursor(record, sizeof record)))
                    continue;
                zip64 = true;
                entries = end64.entries;
                directorySize = end64.directorySize;
                directoryOffset = end64.directoryOffset;
                limit = where;
                severalDisks = severalDisks || locator.endDisk != 0 || locator.disks > 1 || end64.disk != 0 ||
                               end64.directoryDisk != 0 || end64.entriesHere != end64.entries;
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
                if (file.ReadAt(where, signature, 4) != ENGINE_OK ||
                    Cursor(signature, 4).U32() != CentralRecord::kSignature)
                    continue;
            }
            bytes.resize(static_cast<std::size_t>(directorySize));
            if (file.ReadAt(where, bytes.data(), bytes.size()) != ENGINE_OK) continue;
            walked = WalkDirectory(bytes.data(), bytes.size(), notUtf8);
            if (walked < 0) continue;
            // Data in front moves the local headers as well: where the first one is
            // not found moved, the directory's offset alone is wrong, and the
            // archive is not read (as Python's zipfile does not).
            if (where != recordedAt && walked > 0 && !LocalHeaderAt(file, bytes, where - recordedAt)) {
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
            warnings.push_back("the end record counts " + Number(entries) + " members, the directory holds " +
                               Number(found));
        if (severalDisks) warnings.push_back("the end record claims several disks; the whole archive is in this file");
        if (prefix > 0)
            warnings.push_back(Number(prefix) + " bytes of other data lie in front of the archive (read past)");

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
                notice(name.c_str(), ENGINE_OK, 0, "the name is marked as UTF-8 but is not; its bytes are kept as they are");
        }
        return ENGINE_OK;
    }
    return ENGINE_ERR_NOT_ZIP;
}

bool CentralDirectory::Next(CentralEntry& entry)
{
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
        if (auto found = m_storedSizes.find(m_index); found != m_storedSizes.end())
            facts.compressedSize = facts.size = found->second;
    entry.localHeaderOffset =
        record.localOffset > UINT64_MAX - m_prefix ? UINT64_MAX : record.localOffset + m_prefix;

    // The name: the Unicode path field when it matches the stored name, else the
    // stored name by its flag or guess. Written over the entry's last name, so
    // that reading entry after entry into one CentralEntry reuses its buffer.
    entry.nameNotUtf8 = false;
    if (const unsigned char* unicode = extras.unicodePath.data; unicode && extras.unicodePath.length >= 5 &&
                                                                unicode[0] == 1 &&
                                                                Cursor(unicode + 1, 4).U32() ==
                                                                    crc32(0, record.name, record.nameLength) &&
                                                                Guess(unicode + 5, extras.unicodePath.length - 5u) !=
                                                                    Encoding::Cp437) {
        facts.name.assign(reinterpret_cast<const char*>(unicode + 5), extras.unicodePath.length - 5u);
    } else {
        AssignName(facts.name, record.name, record.nameLength, (entry.flags & kFlagUtf8) != 0, &entry.nameNotUtf8);
    }

    facts.method = record.method;
    if (const unsigned char* aes = extras.aes.data; record.method == kAesMethod && aes && extras.aes.length >= 7)
        facts.method = Cursor(aes + 5, 2).U16();
    facts.encrypted = (entry.flags & kFlagEncrypted) != 0;
    ApplyExternalAttributes(facts, static_cast<std::uint8_t>(record.madeBy >> 8), record.external);

    entry.hasExtendedTime = false;
    facts.mtime = 0;  // filled from the DOS fields when needed (DosToTime)
    if (const unsigned char* stamp = extras.timestamp.data; stamp && extras.timestamp.length >= 5 && (stamp[0] & 1)) {
        entry.hasExtendedTime = true;
        facts.mtime = ExtendedTime(Cursor(stamp + 1, 4).U32(), 1980 + (record.dosDate >> 9));
    }
    ++m_index;
    return true;
}

int CentralDirectory::CheckLayout(const ArchiveFile& file, const ArchiveNotice& notice)
{
    struct Span {
        std::uint64_t start, end, index;
    };
    struct Central {
        std::uint64_t compressedSize, size;
        std::uint16_t flags, method;
    };
    std::vector<Span> spans;
    std::vector<Central> central;
    spans.reserve(static_cast<std::size_t>(m_count));
    central.reserve(static_cast<std::size_t>(m_count));
    {
        Cursor c(m_bytes.data(), m_bytes.size());
        for (std::uint64_t index = 0; index < m_count; ++index) {
            CentralRecord record;
            if (!record.Read(c)) return ENGINE_ERR_DAMAGED;
            ApplyZip64(record);
            const std::uint64_t at =
                record.localOffset > UINT64_MAX - m_prefix ? UINT64_MAX : record.localOffset + m_prefix;
            spans.push_back({at, 0, index});
            central.push_back({record.compressedSize, record.size, record.flags, record.method});
        }
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.start < b.start || (a.start == b.start && a.index < b.index);
    });

    m_dataOffsets.assign(static_cast<std::size_t>(m_count), 0);
    m_storedSizes.clear();
    LocalHeaderReader reader(file);
    const Span* previous = nullptr;
    auto refuse = [&](const Span& a, const Span* b, const std::string& what) {
        if (notice) {
            std::string detail = "member " + Number(a.index + 1);
            if (b) detail += " and member " + Number(b->index + 1);
            detail += " " + what + "; the archive is refused (it may be a zip bomb)";
            notice(nullptr, ENGINE_ERR_DAMAGED, 0, detail);
        }
        m_dataOffsets.clear();
        m_storedSizes.clear();
        return ENGINE_ERR_DAMAGED;
    };
    for (Span& span : spans) {
        const Central& entry = central[static_cast<std::size_t>(span.index)];
        std::uint64_t dataStart = 0, compressed = entry.compressedSize;
        LocalRecord local;
        // A member without its local header fails on its own when it is read.
        if (!reader.DataStart(span.start, dataStart, &local)) {
            span.end = span.start;
            continue;
        }
        // A stored member whose local header gives other sizes than the directory
        // (equal to each other, as stored data has them): its data is as long as
        // the local header says, as other careful readers take it; the CRC decides.
        if (entry.method == 0 && local.method == 0 && !(entry.flags & kFlagEncrypted) &&
            !(local.flags & kFlagDataDescriptor) && local.compressedSize == local.size &&
            local.compressedSize != kSaturated32 &&
            (local.compressedSize != entry.compressedSize || local.size != entry.size)) {
            compressed = local.compressedSize;
            m_storedSizes.emplace(span.index, compressed);
            if (notice)
                notice(nullptr, ENGINE_OK, 0,
                       "member " + Number(span.index + 1) +
                           ": the central directory gives other sizes than its local header; the local header's "
                           "are used");
        }
        // Data that runs past the end of the file fails on its own when it is read.
        if (dataStart > file.Size() || file.Size() - dataStart < compressed) {
            span.end = span.start;
            continue;
        }
        span.end = dataStart + compressed;
        if (previous && span.start < previous->end) {
            return refuse(*previous, &span,
                          span.start == previous->start ? "share one local record" : "overlap in the archive");
        }
        if (span.end > m_start && span.start < m_endRecords)
            return refuse(span, nullptr, "reaches into the central directory");
        m_dataOffsets[static_cast<std::size_t>(span.index)] = dataStart;
        previous = &span;
    }
    return ENGINE_OK;
}

bool CentralDirectory::DataOffset(const ArchiveFile& file, const CentralEntry& entry, std::uint64_t& offset) const
{
    if (!m_dataOffsets.empty()) {
        if (entry.index >= m_dataOffsets.size() || m_dataOffsets[static_cast<std::size_t>(entry.index)] == 0)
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

void EntryDateTime::Format(const CentralEntry& entry, char* text)
{
    if (!entry.hasExtendedTime) {
        WriteDateTime((entry.dosDate >> 5) & 0x0Fu, entry.dosDate & 0x1Fu, ((entry.dosDate >> 9) + 1980u) % 100u,
                      (entry.dosTime >> 11) & 0x1Fu, (entry.dosTime >> 5) & 0x3Fu, text);
        return;
    }
    if (!m_haveLast || entry.facts.mtime != m_lastTime) {
        struct tm local {};
        if (!localtime_r(&entry.facts.mtime, &local)) {
            std::memset(m_lastText, 0, sizeof m_lastText);
        } else {
            WriteDateTime(static_cast<unsigned>(local.tm_mon + 1) % 100u, static_cast<unsigned>(local.tm_mday) % 100u,
                          static_cast<unsigned>(((local.tm_year % 100) + 100) % 100),
                          static_cast<unsigned>(local.tm_hour) % 100u, static_cast<unsigned>(local.tm_min) % 100u,
                          m_lastText);
        }
        m_lastTime = entry.facts.mtime;
        m_haveLast = true;
    }
    std::memcpy(text, m_lastText, sizeof m_lastText);
}

std::time_t DosToTime(std::uint16_t dosDate, std::uint16_t dosTime)
{
    static std::mutex lock;
    static std::unordered_map<std::uint32_t, std::time_t> cache;
    const std::uint32_t key = static_cast<std::uint32_t>(dosDate) << 16 | dosTime;
    std::lock_guard<std::mutex> guard(lock);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    struct tm local {};
    local.tm_year = ((dosDate >> 9) & 0x7F) + 80;
    local.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    local.tm_mday = dosDate & 0x1F;
    local.tm_hour = (dosTime >> 11) & 0x1F;
    local.tm_min = (dosTime >> 5) & 0x3F;
    local.tm_sec = (dosTime << 1) & 0x3E;
    local.tm_isdst = -1;
    const std::time_t value = mktime(&local);
    if (cache.size() > 65536) cache.clear();
    cache.emplace(key, value);
    return value;
}

std::string DecodeName(const unsigned char* bytes, std::size_t length, bool utf8Flag, bool* notUtf8)
{
    std::string out;
    AssignName(out, bytes, length, utf8Flag, notUtf8);
    return out;
}

}  // namespace engine
