#pragma once
// How a member of an archive and the total unpacked size are written: the nine
// column texts of a member row and the total label's text. The window's member
// list and bindlestow-cli print the very same texts, from this code.
#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "member_info.h"

namespace archive {

inline constexpr int kMemberColumnCount = 9;
using MemberRow = std::array<QString, kMemberColumnCount>;

// The percentage saved: (original - compressed) * 100 / original, truncated, when
// compressed < original, else 0. The product is exact for every 64-bit size, and an
// original size of 0 gives 0 (never a division by zero).
int PercentSaved(std::uint64_t originalSize, std::uint64_t compressedSize);

// The percentage's text: decimal, with a leading "0" below 10 ("00", "05", "83", "100").
std::string PercentText(std::uint64_t originalSize, std::uint64_t compressedSize);

// The method name of a zip method number: 0 "Stored" ... 8 "Deflated", any other
// value (negative ones included) "Unknown".
const char* MethodName(std::int32_t methodCode);

// The eight attribute characters: a d v s h r for the bits 0x20 0x10 0x08 0x04
// 0x02 0x01, then "*" for 0x8000 and "L" for 0x10000; "-" where a bit is clear.
std::array<char, 8> AttributeChars(std::uint32_t attributeFlags);

// The nine column texts of one member as UTF-8: index (MemberIndex + 1), date
// (DateTimeText at 0..7 up to a NUL), time (9..14 up to a NUL), compressed size,
// original size, percentage, method, attributes, and the name as shown
// (rtl::AppendDisplayName). The fields are
// reused from call to call, so formatting many members allocates little.
struct MemberColumns {
    std::string index, date, time, compressed, original, percent;
    const char* method = "";
    std::array<char, 8> attributes{};
    std::string name;
};
void FormatMemberColumns(const TMemberInfo& member, MemberColumns& out);

// One line of `bindlestow-cli list`: the nine texts separated by tabs, then "\n".
void AppendMemberLine(const TMemberInfo& member, std::string& out);

// Builds member rows for the window's list. Texts that repeat from row to row
// (method, attributes, percentage, date, time) share one string, so a million
// rows stay within a few hundred MiB.
class MemberRowBuilder {
public:
    MemberRow Build(const TMemberInfo& member);

private:
    MemberColumns m_columns;
    std::array<QString, 101> m_percent;
    QString m_lastDate, m_lastTime;
    std::string m_lastDateBytes = std::string(1, '\xff'), m_lastTimeBytes = std::string(1, '\xff');
    QString m_attributes[256];
    bool m_attributesSet[256] = {};
};

// A total of member sizes: 128 bits, so that the sizes of many members of up to
// 2^64 - 1 bytes each add up exactly.
using SizeTotal = unsigned __int128;

// Adds `size` to `total`; false (and `total` unchanged) only past 2^128 - 1.
bool AddToTotal(SizeTotal& total, std::uint64_t size);

// `value` in decimal, digits grouped in threes from the right with the locale's
// group separator ("1,204").
QString GroupedNumber(SizeTotal value, const QLocale& locale = QLocale());

// The total label's text: the total in decimal, digits grouped in threes from the
// right with the locale's group separator, then " bytes free needed to uncompress".
QString TotalText(SizeTotal total, const QLocale& locale = QLocale());

}  // namespace archive
