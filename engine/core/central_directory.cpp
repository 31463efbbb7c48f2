#include "central_directory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine_block.h"

namespace engine {
namespace {

constexpr std::uint32_t kCentralSignature = 0x02014b50, kLocalSignature = 0x04034b50,
                        kEndSignature = 0x06054b50, kEnd64Signature = 0x06064b50,
                        kLocator64Signature = 0x07064b50;
constexpr std::size_t kCentralSize = 46, kLocalSize = 30, kEndSize = 22, kLocator64Size = 20,
                      kEnd64Size = 56;
constexpr std::uint16_t kFlagEncrypted = 0x0001, kFlagUtf8 = 0x0800;

std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Get64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(Get32(p)) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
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
    for (std::size_t i = 0; i < n; ++i) {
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

// Finds extra field `id` in [p, p + n); returns its data and length.
const unsigned char* FindExtra(const unsigned char* p, std::size_t n, std::uint16_t id, std::uint16_t& length)
{
    std::size_t at = 0;
    while (at + 4 <= n) {
        const std::uint16_t fieldId = Get16(p + at), fieldLength = Get16(p + at + 2);
        if (at + 4 + fieldLength > n) return nullptr;
        if (fieldId == id) {
            length = fieldLength;
            return p + at + 4;
        }
        at += 4u + fieldLength;
    }
    return nullptr;
}

// Checks one central entry at `p` (with `left` bytes of the directory after it):
// its signature, lengths, zip64 fields and flagged UTF-8 name. Returns its size.
std::size_t CheckEntry(const unsigned char* p, std::uint64_t left)
{
    if (left < kCentralSize || Get32(p) != kCentralSignature) return 0;
    const std::size_t nameLength = Get16(p + 28), extraLength = Get16(p + 30), commentLength = Get16(p + 32);
    const std::size_t size = kCentralSize + nameLength + extraLength + commentLength;
    if (size > left) return 0;
    if ((Get16(p + 8) & kFlagUtf8) && Guess(p + kCentralSize, nameLength) == Encoding::Cp437) return 0;
    std::size_t needed = 0;
    if (Get32(p + 24) == 0xFFFFFFFFu) needed += 8;
    if (Get32(p + 20) == 0xFFFFFFFFu) needed += 8;
    if (Get32(p + 42) == 0xFFFFFFFFu) needed += 8;
    if (needed > 0) {
        std::uint16_t length = 0;
        if (!FindExtra(p + kCentralSize + nameLength, extraLength, 0x0001, length) || length < needed) return 0;
    }
    return size;
}

}  // namespace

MappedFile::~MappedFile()
{
    if (m_data) munmap(const_cast<unsigned char*>(m_data), m_size);
}

int MappedFile::Open(const std::string& path)
{
    if (path.empty()) return ENGINE_ERR_ARGUMENT;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ENGINE_ERR_OPEN_ARCHIVE;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ENGINE_ERR_OPEN_ARCHIVE;
    }
    if (st.st_size == 0) {
        close(fd);
        return ENGINE_ERR_NOT_ZIP;
    }
    void* data = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (data == MAP_FAILED) return ENGINE_ERR_OPEN_ARCHIVE;
    m_data = static_cast<const unsigned char*>(data);
    m_size = static_cast<std::uint64_t>(st.st_size);
    return ENGINE_OK;
}

void MappedFile::Prefetch(std::uint64_t offset, std::uint64_t size) const
{
#ifdef MADV_POPULATE_READ
    if (size < (256u << 10) || offset >= m_size) return;
    const std::uint64_t page = 4096;
    const std::uint64_t start = offset & ~(page - 1);
    const std::uint64_t end = std::min(m_size, offset + size);
    madvise(const_cast<unsigned char*>(m_data) + start, static_cast<std::size_t>(end - start), MADV_POPULATE_READ);
#else
    (void)offset;
    (void)size;
#endif
}

int CentralDirectory::Open(const MappedFile& file)
{
    m_file = &file;
    const unsigned char* data = file.Data();
    const std::uint64_t size = file.Size();
    if (size < kEndSize) return ENGINE_ERR_NOT_ZIP;

    // The end record lies in the last 64 KiB + 22 bytes; the last one that leads
    // to a consistent directory wins.
    const std::uint64_t lowest = size > 65535 + kEndSize ? size - 65535 - kEndSize : 0;
    for (std::uint64_t at = size - kEndSize + 1; at-- > lowest;) {
        const unsigned char* end = data + at;
        if (Get32(end) != kEndSignature) continue;
        if (at + kEndSize + Get16(end + 20) > size) continue;
        if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != Get16(end + 10)) continue;
        std::uint64_t count = Get16(end + 10), cdSize = Get32(end + 12), cdOffset = Get32(end + 16);
        std::uint64_t limit = at;
        if (at >= kLocator64Size && Get32(end - kLocator64Size) == kLocator64Signature) {
            const unsigned char* locator = end - kLocator64Size;
            const std::uint64_t end64At = Get64(locator + 8);
            if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) continue;
            if (end64At > at - kLocator64Size || at - kLocator64Size - end64At < kEnd64Size) continue;
            const unsigned char* end64 = data + end64At;
            if (Get32(end64) != kEnd64Signature) continue;
            if (Get32(end64 + 16) != 0 || Get32(end64 + 20) != 0 || Get64(end64 + 24) != Get64(end64 + 32)) continue;
            count = Get64(end64 + 32);
            cdSize = Get64(end64 + 40);
            cdOffset = Get64(end64 + 48);
            limit = end64At;
        }
        if (cdOffset > limit || cdSize > limit - cdOffset) continue;
        if (count > cdSize / kCentralSize + (cdSize == 0 ? 0 : 1)) continue;
        // Walk the whole directory once: every entry must parse.
        std::uint64_t cursor = cdOffset, seen = 0;
        bool good = true;
        while (seen < count) {
            const std::size_t entrySize = CheckEntry(data + cursor, cdOffset + cdSize - cursor);
            if (entrySize == 0) {
                good = false;
                break;
            }
            cursor += entrySize;
            ++seen;
        }
        if (!good || cursor != cdOffset + cdSize) continue;
        m_start = m_cursor = cdOffset;
        m_end = cdOffset + cdSize;
        m_count = count;
        m_index = 0;
        return ENGINE_OK;
    }
    return ENGINE_ERR_NOT_ZIP;
}

bool CentralDirectory::Next(CentralEntry& entry)
{
    if (m_index >= m_count) return false;
    const unsigned char* p = m_file->Data() + m_cursor;
    const std::size_t entrySize = CheckEntry(p, m_end - m_cursor);
    if (entrySize == 0) return false;
    m_cursor += entrySize;

    const std::uint16_t madeBy = Get16(p + 4);
    entry.flags = Get16(p + 8);
    const std::uint16_t method = Get16(p + 10);
    entry.dosTime = Get16(p + 12);
    entry.dosDate = Get16(p + 14);
    MemberFacts& facts = entry.facts;
    facts.crc = Get32(p + 16);
    facts.compressedSize = Get32(p + 20);
    facts.size = Get32(p + 24);
    const std::size_t nameLength = Get16(p + 28), extraLength = Get16(p + 30);
    const std::uint32_t external = Get32(p + 38);
    entry.localHeaderOffset = Get32(p + 42);
    const unsigned char* name = p + kCentralSize;
    const unsigned char* extra = name + nameLength;

    std::uint16_t length = 0;
    if (const unsigned char* zip64 = FindExtra(extra, extraLength, 0x0001, length)) {
        const unsigned char* field = zip64;
        const unsigned char* fieldEnd = zip64 + length;
        auto take = [&](std::uint64_t& value) {
            if (field + 8 <= fieldEnd) {
                value = Get64(field);
                field += 8;
            }
        };
        if (Get32(p + 24) == 0xFFFFFFFFu) take(facts.size);
        if (Get32(p + 20) == 0xFFFFFFFFu) take(facts.compressedSize);
        if (Get32(p + 42) == 0xFFFFFFFFu) take(entry.localHeaderOffset);
    }

    // The name: the Unicode path field when it matches the stored name, else the
    // stored name by its flag or guess.
    facts.name.clear();
    if (const unsigned char* unicode = FindExtra(extra, extraLength, 0x7075, length);
        unicode && length >= 5 && unicode[0] == 1 &&
        Get32(unicode + 1) == crc32(0, name, static_cast<uInt>(nameLength)) &&
        Guess(unicode + 5, length - 5u) != Encoding::Cp437) {
        facts.name.assign(reinterpret_cast<const char*>(unicode + 5), length - 5u);
    } else {
        facts.name = DecodeName(name, nameLength, (entry.flags & kFlagUtf8) != 0);
    }

    facts.method = method;
    facts.encrypted = (entry.flags & kFlagEncrypted) != 0;
    ApplyExternalAttributes(facts, static_cast<std::uint8_t>(madeBy >> 8), external);

    entry.hasExtendedTime = false;
    if (const unsigned char* stamp = FindExtra(extra, extraLength, 0x5455, length);
        stamp && length >= 5 && (stamp[0] & 1)) {
        entry.hasExtendedTime = true;
        facts.mtime = static_cast<std::int32_t>(Get32(stamp + 1));
    } else {
        facts.mtime = 0;  // filled from the DOS fields when needed (DosToTime)
    }
    ++m_index;
    return true;
}

bool CentralDirectory::DataOffset(const CentralEntry& entry, std::uint64_t& offset) const
{
    const std::uint64_t size = m_file->Size();
    const std::uint64_t at = entry.localHeaderOffset;
    if (at > size || size - at < kLocalSize) return false;
    const unsigned char* local = m_file->Data() + at;
    if (Get32(local) != kLocalSignature) return false;
    const std::uint64_t start = at + kLocalSize + Get16(local + 26) + Get16(local + 28);
    if (start > size || size - start < entry.facts.compressedSize) return false;
    offset = start;
    return true;
}

void FormatDosDateTime(std::uint16_t dosDate, std::uint16_t dosTime, char* text)
{
    char wide[48];
    std::snprintf(wide, sizeof wide, "%02u-%02u-%02u %02u:%02u", (dosDate >> 5) & 0x0Fu, dosDate & 0x1Fu,
                  ((dosDate >> 9) + 1980u) % 100u, (dosTime >> 11) & 0x1Fu, (dosTime >> 5) & 0x3Fu);
    std::memcpy(text, wide, 14);
    std::memset(text + 14, 0, 4);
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

std::string DecodeName(const unsigned char* bytes, std::size_t length, bool utf8Flag)
{
    if (utf8Flag || Guess(bytes, length) != Encoding::Cp437)
        return std::string(reinterpret_cast<const char*>(bytes), length);
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) AppendUtf8(out, kCp437[bytes[i]]);
    return out;
}

}  // namespace engine
