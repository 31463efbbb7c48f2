#pragma once
// Member names from their stored bytes to UTF-8: the UTF-8 flag, a guess from the
// bytes (ASCII, well-formed UTF-8), else CP437.

#include <cstddef>
#include <string>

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

}  // namespace engine
