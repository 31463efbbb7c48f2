// The rules of the archive actions and the texts they show, as tables.
#include <gtest/gtest.h>

#include <QLocale>

#include <climits>
#include <cstring>

#include "engine_session.h"
#include "frame_rules.h"
#include "member_format.h"

// Readable failure messages for Qt texts.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using archive::AttributeChars;
using archive::MethodName;
using archive::PercentText;

// The length comes from the array, not from a terminator, so the eight characters need no NUL
// after them and a short or shifted text shows up in the comparison.
std::string Chars(const std::array<char, 8>& chars) { return std::string(chars.data(), chars.size()); }

// Case and position of ".zip" do not matter, so "report.zip.txt" passes. The dot is required,
// which fails "zipfile", and a blank inside the name is kept, which fails "a. zip".
TEST(ZipNameTest, TrimmedUpperCasedHoldsDotZipAnywhere) {
    const struct {
        const char* name;
        bool passes;
    } cases[] = {
        {"REPORT.ZIP", true}, {"report.zip.txt", true}, {" a.zip ", true}, {"B.Zip", true},
        {"a.zip.bak", true},  {"\t\x01x.zip\n", true},  {"a.zi", false},   {"zipfile", false},
        {"a.piz", false},     {"a. zip", false},        {"", false},       {".zip", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive::PassesZipNameTest(QString::fromUtf8(c.name)), c.passes) << '"' << c.name << '"';
}

// The name is cut at its last dot, then trimmed, then given ".zip". " c d .tar.gz" becomes " c d
// .tar", then "c d .tar", with the inner blank kept. ".profile" has nothing before its dot, so
// only ".zip" is left. An empty target and "/" get no added slash.
TEST(ZipArchivePath, TrimmedBaseNameBeforeLastDotJoinedToTarget) {
    const struct {
        const char* target;
        const char* name;
        const char* archive;
    } cases[] = {
        {"/out", "report.txt", "/out/report.zip"},
        {"/out", "archive.tar.gz", "/out/archive.tar.zip"},
        {"/out", "README", "/out/README.zip"},
        {"/out", ".profile", "/out/.zip"},
        // The new archive's base name is trimmed: blanks and control characters go.
        {"/out", "notes .txt", "/out/notes.zip"},
        {"/out", " a.txt", "/out/a.zip"},
        {"/out", "\tb \x01.gz", "/out/b.zip"},
        {"/out", " c d .tar.gz", "/out/c d .tar.zip"},
        {"/out", "  .txt", "/out/.zip"},
        {"/out", "a b", "/out/a b.zip"},
        {"/out", "x.zip", "/out/x.zip"},
        {"/", "report.txt", "/report.zip"},
        {"", "report.txt", "report.zip"},
        {"/out/", "report.txt", "/out//report.zip"},  // the join looks at the length only
        {" /out ", "report.txt", " /out /report.zip"},  // the target as the caller gives it
        {"/out", "a.b.", "/out/a.b.zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(archive::ZipArchivePath(QString::fromUtf8(c.target), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.archive))
            << c.target << " + " << c.name;
    }
}

// Quotes inside the path are neither escaped nor doubled, so only the first and last characters of
// the result are delimiters.
TEST(ItemList, PathBetweenDoubleQuotesWhateverItHolds) {
    EXPECT_EQ(engine::QuoteItemList("/data/report.txt"), "\"/data/report.txt\"");
    EXPECT_EQ(engine::QuoteItemList("/report.txt"), "\"/report.txt\"");
    EXPECT_EQ(engine::QuoteItemList("/d/a \"b\" c.txt"), "\"/d/a \"b\" c.txt\"");
}

// Before anything is staged, Data() must already point to a terminated empty text.
TEST(PathBuffer, HoldsAnyLengthFollowedByNulAndForgetsTheLongerText) {
    archive::PathBuffer buffer;
    EXPECT_STREQ(buffer.Data(), "");
    // One buffer serves all the lengths, and the order matters: 3 after 5000 shows that the NUL
    // moves up to the end of the shorter text, as strlen would otherwise run on into the old one.
    for (size_t length : {size_t{100}, size_t{101}, size_t{5000}, size_t{3}}) {
        const std::string text(length, 'p');
        buffer.Stage(text);
        EXPECT_EQ(buffer.Text(), text);
        EXPECT_EQ(std::strlen(buffer.Data()), length);
    }
}

// The share is (original - compressed) / original in percent, cut off and padded to two digits:
// 100 and 95 save 5, shown as "05"; 3 and 1 save 66.6, shown as "66". A member that grew, or whose
// original size is zero, gives "00".
TEST(Percentage, TruncatedSavedShareNeverDividingByZero) {
    const struct {
        // The sizes run up to UINT64_MAX, where a saving multiplied by 100 no longer fits in 64
        // bits; those rows must still give the exact percentage.
        std::uint64_t original, compressed;
        const char* text;
    } cases[] = {
        {100, 0, "100"},
        {100, 95, "05"},
        {30'000'000, 5'000'000, "83"},
        {1000, 1000, "00"},
        {1000, 1200, "00"},
        {0, 0, "00"},
        {0, 22, "00"},
        {3, 2, "33"},
        {3, 1, "66"},
        {100, 58, "42"},
        {5'000'000'000, 1'000'000'000, "80"},
        {4'294'967'296, 2'147'483'648, "50"},
        {LLONG_MAX, 1, "99"},
        {LLONG_MAX, 0, "100"},
        {UINT64_MAX, 1, "99"},
        {UINT64_MAX, UINT64_MAX / 2, "50"},
        {UINT64_MAX, UINT64_MAX - 1, "00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentText(c.original, c.compressed), c.text) << c.original << " / " << c.compressed;
}

TEST(MethodName, ZeroToEightNamedEverythingElseUnknown) {
    // The position in this array is the method code, so the order of the names is part of the
    // rule.
    const char* names[] = {"Stored",   "Shrunk",   "Reduced1",  "Reduced2", "Reduced3",
                           "Reduced4", "Imploded", "Tokenized", "Deflated"};
    for (int code = 0; code <= 8; ++code) EXPECT_STREQ(MethodName(code), names[code]);
    // Negative codes and both int limits must be caught before any lookup by code.
    for (int code : {9, 12, 99, -1, INT_MIN, INT_MAX}) EXPECT_STREQ(MethodName(code), "Unknown") << code;
}

// Each letter has a fixed position and its own bit: 0x21 is 0x20 for "a" plus 0x01 for "r". Bits
// without a letter are ignored, so 0xFFFE0040 shows dashes only.
TEST(Attributes, EightPositionsLetterOrDash) {
    const struct {
        std::uint32_t flags;
        const char* text;
    } cases[] = {
        {0x21, "a----r--"},      {0x10010, "-d-----L"}, {0, "--------"},        {0x1803F, "advshr*L"},
        {0x8000, "------*-"},    {0x08, "--v-----"},    {0xFFFE0040, "--------"},
    };
    for (const auto& c : cases) EXPECT_EQ(Chars(AttributeChars(c.flags)), c.text) << std::hex << c.flags;
}

TMemberInfo Member(std::int64_t index, std::uint64_t original, std::uint64_t compressed, int method,
                   const char* dateTime, const char* name, std::uint32_t flags) {
    TMemberInfo m;
    m.MemberIndex = index;
    m.OriginalSize = original;
    m.CompressedSize = compressed;
    m.MethodCode = method;
    // The terminator is copied too if it fits, and the field's size caps the copy. strlen stops at
    // a NUL inside the literal, so what follows it is never copied.
    std::memcpy(m.DateTimeText, dateTime, std::min(std::strlen(dateTime) + 1, sizeof m.DateTimeText));
    m.MemberName = name;
    m.AttributeFlags = flags;
    return m;
}

// Each expected row is checked twice, as the built columns and as one tab-separated line, so the
// two outputs cannot drift apart.
TEST(MemberRow, NineColumnsInOrderSameTextsForWindowAndCli) {
    const TMemberInfo cases[] = {
        Member(0, 30'000'000, 5'000'000, 8, "12-31-99 23:59", "big.bin", 0x20),
        Member(69'999, 0, 0, 0, "01-02-24 03:04", "dir/", 0x10),
        Member(2, 5'000'000'000, 4'999'999'999, 12, "06-07-08 09:10", "two\nlines", 0x10021),
        Member(3, 7, 7, 8, "01-0\0-24 03:04", "nul in date", 0),
        Member(4, UINT64_MAX, UINT64_MAX - 1, 0, "01-02-24 03:04", "huge", 0),
    };
    // The number shown is MemberIndex plus one, and the compressed size stands before the
    // original. A saving of 1 byte in 5,000,000,000 is cut to "00", and the line feed in a name
    // becomes "^J", which keeps the member on one line.
    const archive::MemberRow expected[] = {
        {"1", "12-31-99", "23:59", "5000000", "30000000", "83", "Deflated", "a-------", "big.bin"},
        {"70000", "01-02-24", "03:04", "0", "0", "00", "Stored", "-d------", "dir/"},
        {"3", "06-07-08", "09:10", "4999999999", "5000000000", "00", "Unknown", "a----r-L", "two^Jlines"},
        {"4", "01-0", "", "7", "7", "00", "Deflated", "--------", "nul in date"},
        {"5", "01-02-24", "03:04", "18446744073709551614", "18446744073709551615", "00", "Stored", "--------",
         "huge"},
    };
    // Shared by all the rows, so text left over from an earlier member would show in a later one.
    archive::MemberRowBuilder builder;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The fourth member's date holds a NUL: the date stops there, the time is empty.
        const archive::MemberRow row = builder.Build(cases[i]);
        EXPECT_EQ(row, expected[i]) << i;
        std::string line;
        archive::AppendMemberLine(cases[i], line);
        QStringList fields;
        for (const QString& text : expected[i]) fields << text;
        EXPECT_EQ(QString::fromUtf8(line), fields.join('\t') + '\n');
    }
}

// Only the digits follow the locale; the words after them stay the same, also for German.
TEST(TotalText, GroupedWithTheLocaleSeparatorThenTheFixedText) {
    const QString suffix = " bytes free needed to uncompress";
    const struct {
        QLocale locale;
        // Wider than 64 bits: the last row's doubled UINT64_MAX would wrap in a 64-bit total.
        archive::SizeTotal total;
        const char* digits;
    } cases[] = {
        {QLocale::c(), 300'000, "300,000"},
        {QLocale::c(), 0, "0"},
        {QLocale::c(), 999, "999"},
        {QLocale::c(), 1000, "1,000"},
        {QLocale::c(), 5'000'000'000, "5,000,000,000"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 300'000, "300,000"},
        {QLocale(QLocale::German, QLocale::Germany), 5'000'000'000, "5.000.000.000"},
        {QLocale::c(), 9'223'372'036'854'775'808ull, "9,223,372,036,854,775,808"},
        {QLocale::c(), UINT64_MAX, "18,446,744,073,709,551,615"},
        // Two members of 2^64 - 1 bytes each.
        {QLocale::c(), archive::SizeTotal(UINT64_MAX) * 2, "36,893,488,147,419,103,230"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive::TotalText(c.total, c.locale), QString::fromUtf8(c.digits) + suffix) << c.digits;
    // Without a locale argument the default applies; zero has no separator, so the expected text
    // does not depend on which one that default uses.
    EXPECT_EQ(archive::TotalText(0), "0" + suffix);
}

}  // namespace
