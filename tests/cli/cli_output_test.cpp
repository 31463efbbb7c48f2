// The cli's own output pieces: JSON texts, ISO dates and the progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "json_output.h"
#include "progress_bar.h"

namespace {

TEST(JsonOutput, StringsEscapeWhatJsonNeedsAndShowStrayBytes) {
    const struct {
        // A view carries its own length, so the case with a NUL inside keeps all six bytes.
        std::string_view bytes;
        const char* json;
    } cases[] = {
        {"plain.txt", R"("plain.txt")"},
        {"say \"hi\"\\now", R"("say \"hi\"\\now")"},
        {"line\nbreak\ttab\r\x01\x7f", R"("line\nbreak\ttab\r\u0001\u007F")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6\""},
        {"bad\xff\xc2", R"("bad\\xFF\\xC2")"},
        {"cut\xe2\x82", R"("cut\\xE2\\x82")"},
        {"\xc0\xaf overlong", R"("\\xC0\\xAF overlong")"},
        {std::string_view("nul\0in", 6), R"("nul\u0000in")"},
    };
    for (const auto& c : cases) {
        std::string out;
        cli::AppendJsonString(c.bytes, out);
        EXPECT_EQ(out, c.json);
    }
}

// Two-digit years from 85 up to 99 cannot be told from the text alone: here 85 reads as 1985, but
// 79 as 2079 and 00 as 2000. Unpadded, slashed or time-less texts give an empty string.
TEST(JsonOutput, DateTimesAsIso8601OrEmpty) {
    const struct {
        const char* text;
        const char* iso;
    } cases[] = {
        {"01-02-85 03:04", "1985-01-02T03:04"}, {"12-31-79 23:59", "2079-12-31T23:59"},
        {"06-07-00 08:09", "2000-06-07T08:09"}, {"", ""},
        {"1-2-85 3:04", ""},                    {"01/02/85 03:04", ""},
        {"01-02-85", ""},
    };
    for (const auto& c : cases) {
        char text[18] = {};
        // strncpy adds no terminator when it fills its limit; the zeroed last byte stays as one.
        std::strncpy(text, c.text, sizeof text - 1);
        EXPECT_EQ(cli::IsoDateTime(text), c.iso) << c.text;
    }
}

TEST(ProgressBar, LineFitsTheWidthAndCutsTheNameFromTheLeft) {
    EXPECT_EQ(cli::ProgressLine("a.txt", 512, 1024, 80), " 50% [#############-------------] 512 B / 1.0 KiB  a.txt");
    // A total of zero, and more done than the total (5 of 3), both show as 100%.
    EXPECT_EQ(cli::ProgressLine("x", 0, 0, 80).substr(0, 5), "100% ");
    EXPECT_EQ(cli::ProgressLine("x", 5, 3, 80).substr(0, 5), "100% ");
    // The 200 filler letters exceed every width tried, so the name must be cut each time.
    const std::string name = "folder/\xc3\xa9t\xc3\xa9/" + std::string(200, 'n') + "/last.bin";
    for (const int width : {30, 60, 80, 132}) {
        const std::string line = cli::ProgressLine(name, 3u << 20, 10u << 20, width);
        std::size_t columns = 0;
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte letter counts as one
        // column.
        for (const char ch : line) columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        // Strictly less: width 80 allows 79 columns, and width 30 is held to 39.
        EXPECT_LT(columns, static_cast<std::size_t>(std::max(width, 40))) << line;
        if (width >= 60) {
            EXPECT_NE(line.find("3.0 MiB / 10.0 MiB  ..."), std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - 8), "last.bin");
        }
    }
    // A control character in a name never reaches the terminal as itself.
    EXPECT_EQ(cli::ProgressLine("a\nb", 1, 2, 80).find('\n'), std::string::npos);
}

}  // namespace
