#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// Lossless conversion between a file name's bytes (as readdir gives them and
// open/chdir take them) and a QString. Valid UTF-8 is decoded as usual; every
// byte 0x80..0xFF of a sequence that is not valid UTF-8 becomes the lone
// surrogate U+DC00 + byte, so a name holding such bytes survives a round trip.
// EncodeFileName is the exact inverse: lone surrogates U+DC80..U+DCFF give back
// their byte, everything else is written as UTF-8.
QString DecodeFileName(std::string_view bytes);
QString DecodeFileName(const QByteArray& bytes);
std::string EncodeFileName(const QString& name);
QByteArray EncodeFileNameBytes(const QString& name);

// The working folder, decoded as above (empty when it cannot be read).
QString WorkingFolder();

// Length of the well-formed UTF-8 sequence that starts at bytes[at] (1..4), or 0
// when none starts there: a stray continuation byte, an overlong form, an encoded
// surrogate, a code point above U+10FFFF or a sequence cut short.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at);

// The byte an escaped character stands for, or -1 when the character is not a
// lone surrogate U+DC80..U+DCFF made by DecodeFileName.
int EscapedByte(char16_t unit);

}  // namespace rtl
