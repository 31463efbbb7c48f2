/*
 * Checks the string helpers against tables: trimming, joining a folder with a name, turning file
 * name bytes into QString and back, and making names fit to show. Trim and FolderJoin run each row
 * through both their std::string and QString forms, which must agree. A byte that is not part of
 * valid UTF-8 decodes to the lone surrogate 0xDC00 plus the byte, and encoding turns that unit
 * back into the byte, so names of any bytes survive the round trip.
 */
#include <gtest/gtest.h>

#include "display_name.h"
#include "file_name.h"
#include "folder_join.h"
#include "trim.h"

namespace {

struct TrimCase {
    std::string in;
    std::string out;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// The limit is the byte value, not a notion of white space, so control bytes such as 0x01 go as
// well.
TEST_P(TrimTest, BytesUpTo32RemovedFromBothEnds) {
    EXPECT_EQ(rtl::Trim(GetParam().in), GetParam().out);
    EXPECT_EQ(rtl::Trim(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

// The limit shows at its edge: 0x20 is removed and 0x21 stays. 0x7F stays too, and so do the bytes
// of é, which a comparison of signed chars would take for values below 32.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::Values(TrimCase{"", ""}, TrimCase{"   ", ""},
                                           TrimCase{" true ", "true"},
                                           TrimCase{"\t\r\n\x01 false\x1f\x20", "false"},
                                           TrimCase{"a b", "a b"}, TrimCase{"\x21x\x7f", "\x21x\x7f"},
                                           TrimCase{" \xc3\xa9t\xc3\xa9 ", "\xc3\xa9t\xc3\xa9"}));

struct JoinCase {
    std::string folder;
    std::string name;
    std::string path;
};

class FolderJoinTest : public ::testing::TestWithParam<JoinCase> {};

// The length of the folder decides, not its last character: "" and "/" get no separator, while
// "/data/" gets a second one and gives "/data//x.zip".
TEST_P(FolderJoinTest, SeparatorOnlyAfterFoldersLongerThanTheRoot) {
    const auto& c = GetParam();
    EXPECT_EQ(rtl::FolderJoin(c.folder, c.name), c.path);
    EXPECT_EQ(rtl::FolderJoin(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)),
              QString::fromUtf8(c.path));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderJoinTest,
                         ::testing::Values(JoinCase{"", "x.zip", "x.zip"},
                                           JoinCase{"/", "x.zip", "/x.zip"},
                                           JoinCase{"/a", "x.zip", "/a/x.zip"},
                                           JoinCase{"/data", "Zazeza.wav", "/data/Zazeza.wav"},
                                           JoinCase{"/data/", "x.zip", "/data//x.zip"},
                                           JoinCase{"/\xc3\xa9", "x", "/\xc3\xa9/x"}));

struct FileNameCase {
    std::string bytes;
    std::u16string decoded;  // the UTF-16 units the bytes decode to
};

class FileNameTest : public ::testing::TestWithParam<FileNameCase> {};

// Decoding is compared unit by unit and then undone. The last check takes the same bytes through
// the QByteArray forms.
TEST_P(FileNameTest, DecodesToTheExpectedUnitsAndEncodesBackByteForByte) {
    const auto& c = GetParam();
    const QString name = rtl::DecodeFileName(c.bytes);
    EXPECT_EQ(name.toStdU16String(), c.decoded);
    EXPECT_EQ(rtl::EncodeFileName(name), c.bytes);
    EXPECT_EQ(rtl::EncodeFileNameBytes(rtl::DecodeFileName(QByteArray::fromStdString(c.bytes))),
              QByteArray::fromStdString(c.bytes));
}

// Each byte of a malformed sequence is escaped by itself: 0xE9 becomes 0xDC00 + 0xE9 = 0xDCE9. The
// bytes ED B3 A9 would decode to that same unit if surrogates were let through, and would then
// encode back as the single byte E9. Hence they become three escapes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameTest,
    ::testing::Values(
        FileNameCase{"", u""}, FileNameCase{"plain.zip", u"plain.zip"},
        FileNameCase{"caf\xc3\xa9.zip", u"caf\u00e9.zip"},              // valid two-byte form
        FileNameCase{"caf\xe9.zip", u"caf\xdce9.zip"},                  // Latin-1 byte
        FileNameCase{"\x80\xbf\xff\xfe", u"\xdc80\xdcbf\xdcff\xdcfe"},  // stray bytes
        FileNameCase{"\xc0\xaf", u"\xdcc0\xdcaf"},                      // overlong "/"
        FileNameCase{"\xe0\x80\xaf", u"\xdce0\xdc80\xdcaf"},            // overlong, three bytes
        FileNameCase{"\xf0\x80\x80\xaf", u"\xdcf0\xdc80\xdc80\xdcaf"},  // overlong, four bytes
        FileNameCase{"\xed\xb3\xa9", u"\xdced\xdcb3\xdca9"},            // an encoded surrogate
        FileNameCase{"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},  // above U+10FFFF
        FileNameCase{"a\xe2\x82", u"a\xdce2\xdc82"},                    // truncated at the end
        FileNameCase{"\xe2\x82x\xe2\x82\xac", u"\xdce2\xdc82x\u20ac"},  // truncated, then valid
        FileNameCase{"\xef\xbf\xbd", u"\ufffd"},                        // a real U+FFFD stays one
        FileNameCase{"\xf0\x9f\x98\x80.txt", u"\U0001F600.txt"},        // outside the BMP
        FileNameCase{"line\nbreak\"q\"", u"line\nbreak\"q\""}));

// An ASCII letter on either side keeps the byte from joining a longer sequence, so lead and
// continuation bytes alike must come out as one unit. The counter is an int because an 8-bit one
// could not pass 0xFF.
TEST(FileNameTest, EveryByteOutsideAsciiAloneRoundTrips) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string bytes{'x', static_cast<char>(b), 'y'};
        const QString name = rtl::DecodeFileName(bytes);
        // Stops here on a wrong size, since at(1) below needs the unit to be there.
        ASSERT_EQ(name.size(), 3) << b;
        EXPECT_EQ(rtl::EscapedByte(name.at(1).unicode()), b);
        EXPECT_EQ(rtl::EncodeFileName(name), bytes) << b;
    }
}

TEST(FileNameTest, TextNotMadeByDecodingStillEncodesAsUtf8) {
    // A lone surrogate that stands for no byte has no UTF-8 form: it is written as U+FFFD.
    EXPECT_EQ(rtl::EncodeFileName(QString(QChar(0xD800)) + QLatin1Char('a')), "\xef\xbf\xbd" "a");
    // 0xDC41 would stand for the byte 0x41, but ASCII bytes are not escaped when decoding, so it
    // counts as an ordinary lone surrogate.
    EXPECT_EQ(rtl::EncodeFileName(QString(QChar(0xDC41))), "\xef\xbf\xbd");
    EXPECT_EQ(rtl::EscapedByte(u'a'), -1);
    // The escapes start at 0xDC80, one above this unit.
    EXPECT_EQ(rtl::EscapedByte(0xDC7F), -1);
}

TEST(DisplayNameTest, ControlCharactersAndStrayBytesBecomeVisibleEverythingElseStays) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"line\nbreak", "line^Jbreak"},
        {"cr\r\ttab", "cr^M^Itab"},
        {"\x01\x1f\x7f", "^A^_^?"},
        {"nel\xc2\x85x", "nel\\u0085x"},
        {"sep\xe2\x80\xa8\xe2\x80\xa9", "sep\\u2028\\u2029"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"bad\xff\xc2", "bad\\xFF\\xC2"},
        {"caf\xe9.txt", "caf\\xE9.txt"},
        {"over\xc0\xaflong", "over\\xC0\\xAFlong"},
        {"cut\xe2\x82", "cut\\xE2\\x82"},
        {"\xf0\x9f\x98\x80\xef\xbf\xbd", "\xf0\x9f\x98\x80\xef\xbf\xbd"},
        {"dir/sub/", "dir/sub/"},
    };
    for (const auto& c : cases) {
        // Starts with text in it, to show that the name is appended and what was there is kept.
        std::string out = "<";
        rtl::AppendDisplayName(c.name, out);
        EXPECT_EQ(out, std::string("<") + c.shown);
        // The same rule for a name held as the lists hold it.
        EXPECT_EQ(rtl::DisplayName(rtl::DecodeFileName(std::string_view(c.name))), QString::fromUtf8(c.shown)) << c.name;
    }
}

}  // namespace
