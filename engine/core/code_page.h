#pragma once
// The legacy code pages a member name written without the UTF-8 flag may be in,
// reading a name in one of them, and choosing an archive's one from its names.

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class CodePage : std::uint8_t {
    Cp437,
    Cp850,
    Cp852,
    Cp866,
    Cp932,
    Cp936,
    Cp949,
    Cp950,
    Cp1250,
    Cp1251,
    Cp1252,
    Koi8R
};

// Every code page, in the order a tie between them is settled (CP437 first: it is
// the format's own rule).
inline constexpr std::array<CodePage, 12> kCodePages = {
    CodePage::Cp437,  CodePage::Cp850, CodePage::Cp866,  CodePage::Cp1252,
    CodePage::Cp1251, CodePage::Koi8R, CodePage::Cp852,  CodePage::Cp1250,
    CodePage::Cp932,  CodePage::Cp936, CodePage::Cp949,  CodePage::Cp950};

// "CP437", "CP866", ...
const char* CodePageName(CodePage page);

// A name encoding as a user gives it: "auto" (or empty) gives no code page; a code
// page's name, without regard to case ("CP866", "cp866", "IBM866", "866",
// "WINDOWS-1251", "KOI8-R", "Shift_JIS", "GBK", "Big5", "UHC"), gives it. false for
// anything else.
bool ParseNameEncoding(std::string_view text, std::optional<CodePage>& page);

// Reads names in a code page through iconv, a converter per code page opened on
// first use. One object per thread.
class CodePageReader {
  public:
    CodePageReader() = default;
    ~CodePageReader();
    CodePageReader(const CodePageReader&) = delete;
    CodePageReader& operator=(const CodePageReader&) = delete;

    // `bytes` in `page` to UTF-8 into `out` (over what it held). false when a byte
    // or byte pair has no character in the code page (`out` is then unspecified).
    bool Read(CodePage page, const unsigned char* bytes, std::size_t length, std::string& out);

  private:
    std::array<iconv_t, kCodePages.size()> m_converters = {};
    std::array<bool, kCodePages.size()> m_opened = {};
};

// The code page of an archive's names that need one (unflagged, holding a byte of
// 128 or more, and not valid UTF-8), chosen from all of them together: CP437 unless
// another code page reads them clearly better. Each candidate reads every name; a
// name it cannot read counts against it; what it reads is scored for how much it
// looks like words of one script (letters of one alphabet in a word, common
// characters of Chinese, Japanese and Korean, few stray symbols). Box drawing and
// accented Latin letters, which CP437 names hold, are no evidence against CP437.
CodePage ChooseCodePage(const std::vector<std::string_view>& names, CodePageReader& reader);

}  // namespace engine
