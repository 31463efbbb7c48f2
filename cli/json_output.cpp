/*
 * Builds the JSON listing as text appended to one buffer, without a document tree. Member objects
 * are assembled from number, string and date helpers, while the listing class adds the brackets
 * and commas around them, steered by flags that remember what has been opened. Calls must run
 * BeginArchive, Add for the members, EndArchive, and at last Finish, since nothing checks the
 * order.
 */
#include "json_output.h"

#include <charconv>

#include "file_name.h"
#include "member_format.h"
#include "method_names.h"

namespace cli {

namespace {

// Tested after a whole member is appended, so the buffer can exceed this by part of one member.
constexpr std::size_t kFlushAt = 1 << 20;
constexpr char kHex[] = "0123456789ABCDEF";

template <typename Number>
void AppendNumber(Number value, std::string& out) {
    // A 64-bit integer takes at most 20 characters, sign included; to_chars writes no terminator,
    // hence the append up to its end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void AppendJsonString(std::string_view bytes, std::string& out) {
    out.push_back('"');
    std::size_t at = 0;
    while (at < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        if (c >= 0x80) {
            // A length of 0 marks a byte that starts no valid sequence. Only that byte is
            // consumed, so the next one is examined afresh: a lone 0xFF becomes \\xFF in the
            // document, which a JSON parser reads as \xFF.
            const std::size_t length = rtl::Utf8SequenceLength(bytes, at);
            if (length == 0) {
                // "\xNN" as text: the backslash itself escaped for JSON.
                out += "\\\\x";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
                ++at;
            } else {
                out.append(bytes.substr(at, length));
                at += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++at;
    }
    out.push_back('"');
}

// "03-07-95 14:30" becomes "1995-03-07T14:30". Digits and separators are checked by position, not
// the ranges of month, day or time, and characters after position 13 are ignored.
std::string IsoDateTime(const char (&text)[18]) {
    // MM-DD-YY HH:MM
    static constexpr int kDigits[] = {0, 1, 3, 4, 6, 7, 9, 10, 12, 13};
    for (const int i : kDigits) {
        if (!IsDigit(text[i])) return {};
    }
    if (text[2] != '-' || text[5] != '-' || text[8] != ' ' || text[11] != ':') return {};
    const int yy = (text[6] - '0') * 10 + (text[7] - '0');
    // 80 to 99 fall in the 1900s and 00 to 79 in the 2000s.
    std::string iso = yy >= 80 ? "19" : "20";
    iso.append(text + 6, 2);
    iso.push_back('-');
    iso.append(text, 2);
    iso.push_back('-');
    iso.append(text + 3, 2);
    iso.push_back('T');
    iso.append(text + 9, 5);
    return iso;
}

void AppendMemberJson(const TMemberInfo& member, std::string& out) {
    out += "{\"index\": ";
    // Written one higher than stored, so MemberIndex 0 appears as 1.
    AppendNumber(member.MemberIndex + 1, out);
    out += ", \"modified\": ";
    const std::string modified = IsoDateTime(member.DateTimeText);
    if (modified.empty()) {
        out += "null";
    } else {
        out.push_back('"');
        out += modified;
        out.push_back('"');
    }
    out += ", \"compressed_size\": ";
    AppendNumber(member.CompressedSize, out);
    out += ", \"original_size\": ";
    AppendNumber(member.OriginalSize, out);
    out += ", \"saved_percent\": ";
    AppendNumber(archive::PercentSaved(member.OriginalSize, member.CompressedSize), out);
    out += ", \"method\": ";
    AppendJsonString(archive::MethodName(member.MethodCode), out);
    out += ", \"method_code\": ";
    AppendNumber(member.MethodCode, out);
    out += ", \"method_name\": ";
    if (const char* name = engine::MethodRealName(member.MethodCode)) {
        AppendJsonString(name, out);
    } else {
        out += "null";
    }
    out += ", \"attributes\": ";
    // Kept in a local because the view below points into it; the explicit size means no terminator
    // is needed.
    const std::array<char, 8> attributes = archive::AttributeChars(member.AttributeFlags);
    AppendJsonString(std::string_view(attributes.data(), attributes.size()), out);
    out += ", \"encrypted\": ";
    out += (member.AttributeFlags & TMemberInfo::EncryptedFlag) ? "true" : "false";
    out += ", \"link\": ";
    out += (member.AttributeFlags & TMemberInfo::SymlinkFlag) ? "true" : "false";
    out += ", \"name\": ";
    AppendJsonString(member.MemberName, out);
    if (!member.RawMemberName.empty()) {
        // The stored bytes, exact, when the name was read from a code page or a
        // Unicode Path field.
        static constexpr char kHex[] = "0123456789abcdef";
        out += ", \"raw_name_hex\": \"";
        for (const char c : member.RawMemberName) {
            // Where char is signed, 0xE9 would be negative and its shift would index before the
            // table; as unsigned it gives "e9".
            const auto byte = static_cast<unsigned char>(c);
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
        out.push_back('"');
    }
    out.push_back('}');
}

// The document's opening waits for the first archive; later ones start with a comma instead. An
// archive still open is not closed here, so EndArchive must come first.
void JsonListing::BeginArchive(std::string_view pathBytes) {
    m_buffer += m_anyArchive ? ",\n  {\"path\": " : "{\"archives\": [\n  {\"path\": ";
    AppendJsonString(pathBytes, m_buffer);
    m_buffer += ", \"members\": [";
    m_anyArchive = true;
    m_anyMember = false;
    m_inArchive = true;
}

// The separator goes before each member, so the last one leaves no trailing comma.
void JsonListing::Add(const TMemberInfo& member) {
    m_buffer += m_anyMember ? ",\n    " : "\n    ";
    m_anyMember = true;
    AppendMemberJson(member, m_buffer);
    if (m_buffer.size() >= kFlushAt) Flush();
}

void JsonListing::EndArchive(bool ok) {
    // Makes the call harmless when no archive is open, which Finish relies on.
    if (!m_inArchive) return;
    m_buffer += m_anyMember ? "\n  ], \"ok\": " : "], \"ok\": ";
    m_buffer += ok ? "true}" : "false}";
    m_inArchive = false;
}

void JsonListing::Finish() {
    if (m_finished) return;
    // An archive left open, as after an exception, is closed as not ok before the outer brackets.
    EndArchive(false);
    m_buffer += m_anyArchive ? "\n]}\n" : "{\"archives\": []}\n";
    m_finished = true;
    Flush();
}

// Can run between any two appends, because separators depend on the flags and not on what the
// buffer holds. The bytes go to the stdio stream, which may hold them until its own flush.
void JsonListing::Flush() {
    if (m_buffer.empty()) return;
    std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out);
    m_buffer.clear();
}

}  // namespace cli
