/*
 * Converts file names between raw bytes and QString so that bytes which are not valid UTF-8
 * survive the round trip. Decoding turns each stray byte into a lone surrogate, 0xDC00 plus the
 * byte, and EncodeFileName turns it back, using EscapedByte to recognise it. Utf8SequenceLength
 * decides what is valid; it accepts every byte below 0x80, so stray bytes land in U+DC80..U+DCFF,
 * the range EscapedByte tests.
 */
#include "file_name.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace rtl {

// Gives the length of the valid sequence starting at i, or 0 when there is none. The caller must
// keep i below the size, since the lead byte is read unchecked.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = at(i);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Lower second bytes would be overlong forms of shorter sequences.
        if (lead == 0xE0) low = 0xA0;
        // Higher second bytes would encode surrogates: ED B2 80 would give U+DC80, which must stay
        // free to stand for the stray byte 0x80.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // Keeps the result within U+10FFFF, the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() - i < length) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    }
    return length;
}

QString DecodeFileName(std::string_view bytes) {
    QString name;
    name.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Decode the longest valid run at once, then escape one stray byte.
        std::size_t end = i;
        std::size_t length = 0;
        while (end < bytes.size() && (length = Utf8SequenceLength(bytes, end)) != 0) end += length;
        if (end > i) {
            name += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(end - i));
            i = end;
        }
        if (i < bytes.size()) {
            name += QChar(static_cast<char16_t>(0xDC00 + static_cast<std::uint8_t>(bytes[i])));
            ++i;
        }
    }
    return name;
}

QString WorkingFolder() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer is too small, so it is doubled and the call repeated; another
        // error gives a null QString.
        if (errno != ERANGE) return QString();
        buffer.resize(buffer.size() * 2);
    }
    // Going through c_str() ends the view at the terminator, leaving out the unused rest of the
    // buffer.
    return DecodeFileName(std::string_view(buffer.c_str()));
}

QString DecodeFileName(const QByteArray& bytes) {
    return DecodeFileName(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

int EscapedByte(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF ? static_cast<int>(unit - 0xDC00) : -1;
}

std::string EncodeFileName(const QString& name) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(name.size()));
    const auto append = [&bytes](std::uint32_t c) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9, for example, becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = name.at(i).unicode();
        const int escaped = EscapedByte(unit);
        if (escaped >= 0) {
            bytes += static_cast<char>(escaped);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && name.at(i + 1).isLowSurrogate()) {
            append(QChar::surrogateToUcs4(unit, name.at(i + 1).unicode()));
            // Skipping the low half keeps it from being taken for a stray byte: U+1F480 is D83D
            // DC80, and its second unit alone would encode as the byte 0x80.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate that stands for no byte has no UTF-8 form.
            append(0xFFFD);
        } else {
            append(unit);
        }
    }
    return bytes;
}

QByteArray EncodeFileNameBytes(const QString& name) {
    return QByteArray::fromStdString(EncodeFileName(name));
}

}  // namespace rtl
