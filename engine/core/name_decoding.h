#pragma once
// Member names from their stored bytes to UTF-8. The order of the evidence, for
// every reader of names in the engine (see ArchiveNames): the UTF-8 flag; an
// Info-ZIP Unicode Path field whose CRC matches the stored name; a stored name that
// is valid UTF-8; otherwise the archive's code page, chosen once from all its names
// that need one (CP437, the format's own rule, unless the names say otherwise).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"

namespace engine {

enum class Encoding { Ascii, Utf8, Cp437 };

// The guess libzip makes: printable ASCII (and tab, CR, LF) is ASCII; well-formed
// UTF-8 sequences make it UTF-8; anything else makes it CP437.
Encoding Guess(const unsigned char* s, std::size_t n);

// A name's bytes decoded as the archive's flag says: UTF-8 when flagged (or when it
// is valid UTF-8), else CP437, always to UTF-8. A name flagged UTF-8 that is not
// valid UTF-8 is kept byte for byte (`notUtf8` set, when given).
std::string DecodeName(const unsigned char* bytes, std::size_t length, bool utf8Flag,
                       bool* notUtf8 = nullptr);

// DecodeName into `out`, over what it held (its buffer is reused).
void AssignName(std::string& out, const unsigned char* bytes, std::size_t length, bool utf8Flag,
                bool* notUtf8);

// `bytes` read as CP437 into `out`, over what it held (the graphic forms for the
// control bytes).
void AssignCp437(std::string& out, const unsigned char* bytes, std::size_t length);

// The text of a Unicode Path extra field (0x7075) that stands for the stored name
// `name`: version 1, the CRC-32 of the stored name, and valid UTF-8. false when the
// field is absent (null), stale or malformed.
bool UnicodePathName(const unsigned char* field, std::size_t fieldLength, const unsigned char* name,
                     std::size_t nameLength, std::string_view& text);

// How one archive's names are read past the UTF-8 flag and the Unicode Path field:
// a name holding a byte of 128 or more that is not valid UTF-8 is read in the
// archive's code page; a name without such bytes as before (its bytes, or CP437 for
// control bytes). The code page is forced, or chosen once from all the names that
// need one (Choose), before the first of them is read. One object per archive and
// thread.
class ArchiveNames {
  public:
    // A forced code page reads every unflagged name holding a byte of 128 or more,
    // valid UTF-8 or not. None (the default) chooses.
    void Force(std::optional<CodePage> page);
    std::optional<CodePage> Forced() const { return m_forced; }

    // Whether an unflagged stored name (with `guess`, from Guess) that has no
    // Unicode Path field of its own is read in the archive's code page.
    bool NeedsCodePage(const unsigned char* bytes, std::size_t length, Encoding guess) const;
    bool Chosen() const { return m_page.has_value(); }
    // Chooses from all the archive's names that need a code page (or takes the
    // forced one).
    void Choose(const std::vector<std::string_view>& names);
    std::optional<CodePage> Page() const { return m_page; }

    // A name that needs the code page, read in it into `out` (over what it held).
    // A name the code page cannot read is read as before: its bytes when valid
    // UTF-8, else CP437.
    void Read(const unsigned char* bytes, std::size_t length, Encoding guess, std::string& out);

  private:
    std::optional<CodePage> m_forced, m_page;
    CodePageReader m_reader;
};

}  // namespace engine
