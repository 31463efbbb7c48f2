/*
 * Turns a member's raw fields into text by two routes that must agree. FormatMemberColumns fills
 * reusable strings, which MemberRowBuilder converts into a window row with cached texts;
 * AppendMemberLine writes the same nine fields straight into one line. Both take percentage,
 * method and attributes from the same helpers, but each spells out the column order itself, so a
 * new or moved column has to be changed in both. The last functions add up sizes in 128 bits and
 * write the sum with group separators.
 */
#include "member_format.h"

#include <charconv>
#include <cstring>

#include "display_name.h"

namespace archive {

namespace {

// The position is the method code, so the order matters. The upper limit 8 is repeated in
// MethodName and in MemberRowBuilder::Build.
constexpr const char* kMethodNames[] = {"Stored",   "Shrunk",   "Reduced1",  "Reduced2", "Reduced3",
                                        "Reduced4", "Imploded", "Tokenized", "Deflated"};
constexpr const char* kUnknownMethod = "Unknown";
constexpr const char* kTotalSuffix = " bytes free needed to uncompress";

template <typename Number>
void AssignNumber(Number value, std::string& out) {
    // The longest 64-bit value takes 20 characters, so to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.assign(digits, end);
}

// Characters [from, to) of DateTimeText, up to a NUL among them.
void AssignDateTimePart(const char (&text)[18], int from, int to, std::string& out) {
    out.clear();
    for (int i = from; i < to && text[i] != '\0'; ++i) out.push_back(text[i]);
}

// The attribute bits that are shown, packed into 8 bits for the row builder's cache.
unsigned AttributeKey(std::uint32_t flags) {
    // The low six bits stay in place and the two flags move to 0x40 and 0x80, giving a key from 0
    // to 255 that indexes the builder's attribute arrays. Each bit that AttributeChars shows needs
    // a place here, or two different texts would share one cache entry.
    return (flags & 0x3Fu) | ((flags & TMemberInfo::EncryptedFlag) ? 0x40u : 0u) |
           ((flags & TMemberInfo::SymlinkFlag) ? 0x80u : 0u);
}

QString Utf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

int PercentSaved(std::uint64_t originalSize, std::uint64_t compressedSize) {
    // Besides the division by zero, this keeps the subtraction below from wrapping when packing
    // made the member larger.
    if (originalSize == 0 || compressedSize >= originalSize) return 0;
    const std::uint64_t saved = originalSize - compressedSize;
    // For 1000 bytes packed to 170, saved is 830 and 83000 / 1000 gives 83. Above UINT64_MAX / 100
    // the product would wrap in 64 bits, so the next line repeats it in 128.
    if (saved <= UINT64_MAX / 100) return static_cast<int>(saved * 100 / originalSize);
    return static_cast<int>(static_cast<unsigned __int128>(saved) * 100 / originalSize);
}

std::string PercentText(std::uint64_t originalSize, std::uint64_t compressedSize) {
    const int value = PercentSaved(originalSize, compressedSize);
    std::string text;
    AssignNumber(value, text);
    if (value < 10) text.insert(text.begin(), '0');
    return text;
}

const char* MethodName(std::int32_t methodCode) {
    if (methodCode < 0 || methodCode > 8) return kUnknownMethod;
    return kMethodNames[methodCode];
}

std::array<char, 8> AttributeChars(std::uint32_t flags) {
    static constexpr struct {
        std::uint32_t bit;
        char letter;
    } kPositions[8] = {{0x20, 'a'}, {0x10, 'd'}, {0x08, 'v'},   {0x04, 's'},
                       {0x02, 'h'}, {0x01, 'r'}, {0x8000, '*'}, {0x10000, 'L'}};
    // Exactly eight characters with no NUL after them; users must pass the length along.
    std::array<char, 8> chars{};
    for (int i = 0; i < 8; ++i) chars[i] = (flags & kPositions[i].bit) ? kPositions[i].letter : '-';
    return chars;
}

void FormatMemberColumns(const TMemberInfo& member, MemberColumns& out) {
    AssignNumber(member.MemberIndex + 1, out.index);
    AssignDateTimePart(member.DateTimeText, 0, 8, out.date);
    // Position 8, between date and time, is skipped. The scan starts at 9 whatever comes before,
    // so a NUL within the date does not empty the time.
    AssignDateTimePart(member.DateTimeText, 9, 15, out.time);
    AssignNumber(member.CompressedSize, out.compressed);
    AssignNumber(member.OriginalSize, out.original);
    out.percent = PercentText(member.OriginalSize, member.CompressedSize);
    out.method = MethodName(member.MethodCode);
    out.attributes = AttributeChars(member.AttributeFlags);
    out.name.clear();
    rtl::AppendDisplayName(member.MemberName, out.name);
}

void AppendMemberLine(const TMemberInfo& member, std::string& out) {
    // The texts of FormatMemberColumns, written straight into the line: the cli
    // lists every member this way.
    constexpr std::size_t kRoom = 128;  // the fields before the name take at most 101 bytes
    // Text already in `out` is kept. The string is grown by kRoom once, filled through raw
    // pointers and cut back to the bytes used.
    const std::size_t start = out.size();
    out.resize(start + kRoom);
    char* const line = out.data() + start;
    char* const end = line + kRoom;
    char* at = line;
    // Neither this nor dateTimePart checks `end`; both rely on kRoom. A longer method name or a
    // further column must still fit in it.
    const auto field = [&](const char* text, std::size_t length) {
        std::memcpy(at, text, length);
        at += length;
        *at++ = '\t';
    };
    const auto number = [&](auto value) {
        at = std::to_chars(at, end, value).ptr;
        *at++ = '\t';
    };
    const auto dateTimePart = [&](int from, int to) {
        for (int i = from; i < to && member.DateTimeText[i] != '\0'; ++i) *at++ = member.DateTimeText[i];
        *at++ = '\t';
    };
    number(member.MemberIndex + 1);
    dateTimePart(0, 8);
    dateTimePart(9, 15);
    number(member.CompressedSize);
    number(member.OriginalSize);
    const int percent = PercentSaved(member.OriginalSize, member.CompressedSize);
    // Written without a tab, so 7 becomes "07" in one field, as PercentText gives it.
    if (percent < 10) *at++ = '0';
    number(percent);
    const char* method = MethodName(member.MethodCode);
    field(method, std::strlen(method));
    const std::array<char, 8> attributes = AttributeChars(member.AttributeFlags);
    field(attributes.data(), attributes.size());
    // Must come before the name: the name has no fixed length and is appended by growing the
    // string, after which `line`, `at` and `end` may no longer be valid.
    out.resize(start + static_cast<std::size_t>(at - line));
    rtl::AppendDisplayName(member.MemberName, out);
    out.push_back('\n');
}

MemberRow MemberRowBuilder::Build(const TMemberInfo& member) {
    // Built at the first call and shared by all builders; slot 9 holds the text for unknown codes.
    static const std::array<QString, 10> kMethods = [] {
        std::array<QString, 10> names;
        for (int code = 0; code <= 8; ++code) names[code] = QString::fromLatin1(kMethodNames[code]);
        names[9] = QString::fromLatin1(kUnknownMethod);
        return names;
    }();

    MemberColumns& c = m_columns;
    FormatMemberColumns(member, c);
    MemberRow row;
    row[0] = QString::fromLatin1(c.index.data(), static_cast<qsizetype>(c.index.size()));
    // Only the latest date is remembered, which suits runs of members with equal dates. The
    // remembered bytes start as a single 0xFF, so even an empty first date counts as new.
    if (c.date != m_lastDateBytes) {
        m_lastDateBytes = c.date;
        m_lastDate = Utf8(c.date);
    }
    row[1] = m_lastDate;
    if (c.time != m_lastTimeBytes) {
        m_lastTimeBytes = c.time;
        m_lastTime = Utf8(c.time);
    }
    row[2] = m_lastTime;
    row[3] = QString::fromLatin1(c.compressed.data(), static_cast<qsizetype>(c.compressed.size()));
    row[4] = QString::fromLatin1(c.original.data(), static_cast<qsizetype>(c.original.size()));
    const int percent = PercentSaved(member.OriginalSize, member.CompressedSize);
    if (percent >= 0 && percent <= 100) {
        QString& cached = m_percent[static_cast<size_t>(percent)];
        // Null marks a slot not yet filled; a percentage text is never empty, so each slot is
        // converted once.
        if (cached.isNull()) cached = Utf8(c.percent);
        row[5] = cached;
    } else {
        row[5] = Utf8(c.percent);
    }
    const std::int32_t method = member.MethodCode;
    // The same limits as in MethodName, so the window and the line output name a method alike.
    row[6] = kMethods[(method < 0 || method > 8) ? 9 : static_cast<size_t>(method)];
    const unsigned key = AttributeKey(member.AttributeFlags);
    if (!m_attributesSet[key]) {
        m_attributes[key] = QString::fromLatin1(c.attributes.data(), 8);
        m_attributesSet[key] = true;
    }
    row[7] = m_attributes[key];
    row[8] = Utf8(c.name);
    return row;
}

bool AddToTotal(SizeTotal& total, std::uint64_t size) {
    return !__builtin_add_overflow(total, static_cast<SizeTotal>(size), &total);
}

QString GroupedNumber(SizeTotal total, const QLocale& locale) {
    // 39 decimal digits hold every 128-bit value.
    char digits[40];
    int count = 0;
    do {
        // Digits come out lowest first and are stored from the end of the buffer backwards. The
        // loop body runs before its test, so a total of 0 still gives "0".
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + static_cast<int>(total % 10));
        total /= 10;
    } while (total != 0);
    const char* first = digits + sizeof digits - count;
    const QString separator = locale.groupSeparator();
    QString text;
    for (int i = 0; i < count; ++i) {
        // A separator goes in where the digits left are a multiple of three: for 1204 that is at i
        // = 1 with three left, giving "1,204". The test for i > 0 keeps 120 from starting with
        // one.
        if (i > 0 && (count - i) % 3 == 0) text += separator;
        text += QLatin1Char(first[i]);
    }
    return text;
}

QString TotalText(SizeTotal total, const QLocale& locale) { return GroupedNumber(total, locale) + QLatin1String(kTotalSuffix); }

}  // namespace archive
