/*
 * Rewrites a name so that control characters, line separators and bytes outside valid UTF-8 appear
 * as visible escapes. AppendDisplayName works on bytes, copying printable ASCII in runs and
 * handling what stands between them one character or stray byte at a time. DisplayName returns a
 * name with nothing to escape unchanged and sends others through EncodeFileName to the byte
 * version, so its test must catch every character that version escapes.
 */
#include "display_name.h"

#include <algorithm>

#include "file_name.h"

namespace rtl {

void AppendDisplayName(std::string_view name, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    const auto at = [&name](std::size_t k) { return static_cast<unsigned char>(name[k]); };
    for (std::size_t i = 0; i < name.size(); ++i) {
        // A run of printable ASCII (most names are one) is copied as it is, at once.
        std::size_t plain = i;
        while (plain < name.size() && at(plain) >= 0x20 && at(plain) < 0x7F) ++plain;
        if (plain > i) {
            out.append(name.data() + i, plain - i);
            i = plain;
            if (i == name.size()) break;
        }
        const unsigned char byte = at(i);
        if (byte < 0x20) {
            out.push_back('^');
            out.push_back(static_cast<char>(byte + 0x40));
        } else if (byte == 0x7F) {
            out.append("^?");
        } else if (byte == 0xC2 && i + 1 < name.size() && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) {
            // U+0080..U+009F, the C1 controls (U+0085 is a line break to some viewers).
            out.append("\\u00");
            out.push_back(kHex[at(i + 1) >> 4]);
            out.push_back(kHex[at(i + 1) & 0xF]);
            ++i;
        } else if (byte == 0xE2 && i + 2 < name.size() && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9)) {
            out.append(at(i + 2) == 0xA8 ? "\\u2028" : "\\u2029");
            i += 2;
        } else if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(name, i);
            if (length == 0) {
                out.append("\\x");
                out.push_back(kUpperHex[byte >> 4]);
                out.push_back(kUpperHex[byte & 0xF]);
            } else {
                out.append(name.substr(i, length));
                // The loop's own step passes the last byte of the sequence.
                i += length - 1;
            }
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
}

QString DisplayName(const QString& name) {
    const auto shownAsIs = [](QChar c) {
        const char16_t u = c.unicode();
        // EscapedByte picks out the lone surrogates that stand for stray bytes.
        return u >= 0x20 && u != 0x7F && !(u >= 0x80 && u <= 0x9F) && u != 0x2028 && u != 0x2029 &&
               EscapedByte(u) < 0;
    };
    if (std::all_of(name.begin(), name.end(), shownAsIs)) return name;
    std::string shown;
    AppendDisplayName(EncodeFileName(name), shown);
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

}  // namespace rtl
