/*
 * Turns the text of a settings file into a sorted map and back. ParseIni walks the lines with the
 * current section as its running state, decodes names with UnescapeName and values with
 * UnescapeText, and stores each value under the key IniKey picks, so that spellings differing only
 * in case share one entry. A value UnescapeText refuses is stored as a QByteArray, and that type
 * is what tells FormatIni to write it back raw instead of escaping it. FormatIniName and
 * FormatIniText produce the escapes that the two Unescape functions undo, so a change on one side
 * needs its counterpart on the other.
 */
#include "ini_text.h"

#include <string_view>

#include "file_name.h"

namespace registry {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Anything that is not a hex digit gives -1, which the loops below use to stop or to reject an
// escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The range test must come before the cast, which drops the high byte: U+0141 would become 0x41,
// the letter A, and pass for a digit.
bool IsHexDigit(QChar c) { return c.unicode() < 128 && HexValue(static_cast<char>(c.unicode())) >= 0; }

QByteArray Trimmed(QByteArray line) {
    qsizetype first = 0, last = line.size();
    while (first < last && IsBlank(line[first])) ++first;
    while (last > first && IsBlank(line[last - 1])) --last;
    return line.mid(first, last - first);
}

// A name or section: "%XX" is the character XX, "%UXXXX" the UTF-16 unit XXXX.
QString UnescapeName(const QByteArray& text) {
    QString name;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == '%') {
            // "U" is no hex digit, so the four-digit form cannot be confused with the two-digit
            // one.
            const bool wide = i + 1 < text.size() && text[i + 1] == 'U';
            const qsizetype digits = wide ? 4 : 2;
            const qsizetype from = i + (wide ? 2 : 1);
            if (from + digits <= text.size()) {
                int value = 0;
                bool ok = true;
                for (qsizetype k = 0; k < digits && ok; ++k) {
                    const int digit = HexValue(text[from + k]);
                    ok = digit >= 0;
                    value = value * 16 + digit;
                }
                if (ok) {
                    // The number is a UTF-16 unit, not a byte of UTF-8: "%e9" gives 14 * 16 + 9 =
                    // 233, which is U+00E9.
                    name += QChar(static_cast<char16_t>(value));
                    i = from + digits;
                    continue;
                }
            }
        }
        // A run up to the next "%", decoded keeping stray bytes.
        qsizetype end = text.indexOf('%', i + 1);
        // The search began past i, so a "%" that starts no valid escape is taken as text and the
        // loop still moves on: "50%" stays "50%".
        if (end < 0) end = text.size();
        name += rtl::DecodeFileName(std::string_view(text.constData() + i, static_cast<std::size_t>(end - i)));
        i = end;
    }
    return name;
}

// The value after "=": one text, or nothing when it is a list or a typed value.
bool UnescapeText(const QByteArray& raw, QString& text) {
    text.clear();
    qsizetype i = 0;
    const qsizetype size = raw.size();
    while (i < size && IsBlank(raw[i])) ++i;
    bool inQuotes = false;
    bool lastWasQuoted = false;
    // Holds the length of the text just after the last escape or closing quote. Blanks before that
    // point were written on purpose; only plain ones after it are chopped.
    qsizetype keep = 0;  // what trailing blanks may not be chopped below
    while (i < size) {
        const char c = raw[i];
        if (c == '\\') {
            // A backslash that ends the value has nothing to escape and is dropped.
            if (++i >= size) break;
            const char e = raw[i++];
            switch (e) {
                case 'a': text += QLatin1Char('\a'); break;
                case 'b': text += QLatin1Char('\b'); break;
                case 'f': text += QLatin1Char('\f'); break;
                case 'n': text += QLatin1Char('\n'); break;
                case 'r': text += QLatin1Char('\r'); break;
                case 't': text += QLatin1Char('\t'); break;
                case 'v': text += QLatin1Char('\v'); break;
                case 'x': {
                    // Takes as many hex digits as follow, keeping the low 16 bits. This is why
                    // FormatIniText must also escape a hex digit that comes right after such an
                    // escape.
                    char16_t value = 0;
                    while (i < size && HexValue(raw[i]) >= 0)
                        value = static_cast<char16_t>(value * 16 + HexValue(raw[i++]));
                    text += QChar(value);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // Octal works the same way, without a limit on digits: "\101" gives (1 * 8
                        // + 0) * 8 + 1 = 65, the letter A.
                        char16_t value = static_cast<char16_t>(e - '0');
                        while (i < size && raw[i] >= '0' && raw[i] <= '7')
                            value = static_cast<char16_t>(value * 8 + (raw[i++] - '0'));
                        text += QChar(value);
                    } else {
                        text += QLatin1Char(e);  // \" \\ \' \? and any other: the character
                    }
            }
            keep = text.size();
            lastWasQuoted = false;
            continue;
        }
        if (c == '"') {
            ++i;
            inQuotes = !inQuotes;
            // Quotes only switch the mode and are not copied. Blanks after a closing quote are
            // skipped, so the parts join: "a" b in the file reads as ab.
            if (!inQuotes) {
                keep = text.size();
                lastWasQuoted = true;
                while (i < size && IsBlank(raw[i])) ++i;
            }
            continue;
        }
        // The text gathered so far is left in place on this return; ParseIni ignores it and keeps
        // the raw bytes.
        if (c == ',' && !inQuotes) return false;  // a list
        // The first byte is taken untested, which lets a comma inside quotes through as text. The
        // bytes that end a run are all ASCII, so a UTF-8 sequence is not cut in two.
        qsizetype end = i + 1;
        while (end < size && raw[end] != '\\' && raw[end] != '"' && raw[end] != ',') ++end;
        text += rtl::DecodeFileName(std::string_view(raw.constData() + i, static_cast<std::size_t>(end - i)));
        lastWasQuoted = false;
        i = end;
    }
    if (!lastWasQuoted) {
        qsizetype end = text.size();
        while (end > keep && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t'))) --end;
        text.truncate(end);
    }
    // "@@..." is a text beginning with "@"; "@String(...)" a text; "@Word(...)" a value
    // of another type.
    if (text.startsWith(QLatin1String("@@"))) {
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("@String(")) && text.endsWith(QLatin1Char(')'))) {
        // The prefix is 8 characters and the closing bracket 1: "@String(abc)" has 12, so 12 - 9 =
        // 3 are kept from position 8.
        text = text.mid(8, text.size() - 9);
    } else if (text.startsWith(QLatin1Char('@'))) {
        const qsizetype open = text.indexOf(QLatin1Char('('));
        // A typed value needs at least one character between "@" and "(", so "@(x)" stays a text.
        // The test sees the decoded text, so quotes do not shield a leading "@"; doubling it does.
        if (open > 1 && text.endsWith(QLatin1Char(')'))) return false;
    }
    return true;
}

// Writes no leading zeros. The digits come lowest first and are prepended, and the loop runs once
// even for zero, which gives "0".
void AppendHex(QByteArray& out, unsigned value) {
    QByteArray digits;
    do {
        digits.prepend(kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    out += digits;
}

}  // namespace

IniValues ParseIni(const QByteArray& text) {
    IniValues values;
    QString section;
    // Left in place, the mark would become part of the first line and hide a "[" or a comment sign
    // there.
    const QByteArray body = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
    for (QByteArray line : body.split('\n')) {
        // This has to precede Trimmed, which strips blanks and tabs but not a carriage return.
        if (line.endsWith('\r')) line.chop(1);
        line = Trimmed(line);
        if (line.isEmpty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const qsizetype close = line.lastIndexOf(']');
            // For "[Options]" close is 8, so 7 characters are taken from position 1. Without a "]"
            // the rest of the line is the section.
            section = UnescapeName(Trimmed(line.mid(1, (close > 0 ? close : line.size()) - 1)));
            // Names under this section join those that stand before any section header, and
            // FormatIni writes them there.
            if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) section.clear();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // A line with no "=", or with nothing before it, is skipped. The first "=" divides the
        // line, so later ones belong to the value.
        if (equals <= 0) continue;
        const QString name = UnescapeName(Trimmed(line.left(equals)));
        if (name.isEmpty()) continue;
        // The lookup covers the values read so far, so a repeated name in another case overwrites
        // the earlier entry instead of adding one.
        const QString key = IniKey(values, section, name);
        const QByteArray raw = line.mid(equals + 1);
        QString value;
        if (UnescapeText(raw, value))
            values.insert(key, value);
        else
            values.insert(key, Trimmed(raw));
    }
    return values;
}

// Scans the keys one by one, since the map's own order regards case. A key without "/" counts as
// having an empty section.
QString IniKey(const IniValues& values, const QString& section, const QString& name) {
    QString spelledSection = section;
    for (auto it = values.keyBegin(); it != values.keyEnd(); ++it) {
        const QString& key = *it;
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        const QStringView itsSection = slash < 0 ? QStringView() : QStringView(key).left(slash);
        const QStringView itsName = slash < 0 ? QStringView(key) : QStringView(key).mid(slash + 1);
        if (itsSection.compare(section, Qt::CaseInsensitive) != 0) continue;
        if (itsName.compare(name, Qt::CaseInsensitive) == 0) return key;
        // Remembered in case the name is not found: with "Options/A" stored, asking for "options"
        // and "B" gives "Options/B".
        spelledSection = itsSection.toString();
    }
    return spelledSection.isEmpty() ? name : spelledSection + QLatin1Char('/') + name;
}

bool HasIniSection(const IniValues& values, const QString& section) {
    for (auto it = values.keyBegin(); it != values.keyEnd(); ++it) {
        const qsizetype slash = it->indexOf(QLatin1Char('/'));
        // Names outside any section have no "/" and do not count as holding one.
        if (slash >= 0 && QStringView(*it).left(slash).compare(section, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QByteArray FormatIniName(const QString& name) {
    QByteArray out;
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = name[i].unicode();
        // ParseIni trims a name before decoding it, so a blank at either end survives only as
        // "%20".
        const bool edge = i == 0 || i == size - 1;
        const bool plain = c > 32 && c < 127 && c != '%' && c != '=' && c != '[' && c != ']' && c != ';' &&
                           c != '#' && c != '\\' && c != '"';
        if (plain || (c == ' ' && !edge)) {
            out += static_cast<char>(c);
        } else if (c < 0x100) {
            out += '%';
            // The two digits come from the high and low half of the byte: "=" is 0x3D and becomes
            // "%3d".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += "%U";
            // Four digits are written even when the first are zero, because UnescapeName reads
            // exactly four: U+0141 becomes "%U0141".
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
        }
    }
    return out;
}

QByteArray FormatIniText(const QString& text) {
    QByteArray out;
    bool quote = false;
    bool escapeHexDigit = false;  // the last escape was "\x...": a hex digit after it too
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // U+001F followed by "a" is written "\x1f\x61"; a plain "a" would be read as a third
        // digit. The flag stays set, so a whole run of hex digits is escaped.
        if (escapeHexDigit && IsHexDigit(c)) {
            out += "\\x";
            AppendHex(out, u);
            continue;
        }
        escapeHexDigit = false;
        switch (u) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case ';':
            case ',':
            case '=': quote = true; break;
            default: break;
        }
        if (u < 32 || u == 127) {
            out += "\\x";
            AppendHex(out, u);
            escapeHexDigit = true;
        } else if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            // A pair must be converted as one, since neither half has a UTF-8 form alone.
            out += QStringView(text).mid(i, 2).toUtf8();
            ++i;
        } else if (c.isSurrogate()) {
            // A stray byte of a file name (U+DC80..U+DCFF), or any other lone unit.
            out += "\\x";
            AppendHex(out, u);
            escapeHexDigit = true;
        } else {
            out += QStringView(text).mid(i, 1).toUtf8();
        }
    }
    // Done before the quotes are added, so that the doubled "@" ends up inside them.
    if (text.startsWith(QLatin1Char('@'))) out.prepend('@');
    // Unquoted, these blanks would be lost on reading. Tabs need no test here because they are
    // already written as "\t". An empty text stays empty after the "=".
    if (!out.isEmpty() && (out.front() == ' ' || out.back() == ' ')) quote = true;
    if (quote) {
        out.prepend('"');
        out.append('"');
    }
    return out;
}

QByteArray FormatIni(const IniValues& values) {
    QByteArray out;
    QString section;
    bool first = true;
    // Names outside any section come first; the map sorts "Section/Name" keys.
    const auto write = [&](const QString& name, const QVariant& value) {
        out += FormatIniName(name);
        out += '=';
        if (value.typeId() == QMetaType::QByteArray)
            out += value.toByteArray();
        else
            out += FormatIniText(value.toString());
        out += '\n';
    };
    // The map sorts whole keys, so a bare "Zoom" falls after "Options/A"; written in that order it
    // would be read back as part of Options.
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!it.key().contains(QLatin1Char('/'))) write(it.key(), it.value());
    for (auto it = values.begin(); it != values.end(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0) continue;
        const QString itsSection = it.key().left(slash);
        // Keys that share a section lie next to each other in the map, so comparing with the
        // previous section is enough to write its header once.
        if (first || itsSection != section) {
            if (!out.isEmpty()) out += '\n';
            out += '[' + FormatIniName(itsSection) + "]\n";
            section = itsSection;
            first = false;
        }
        write(it.key().mid(slash + 1), it.value());
    }
    return out;
}

}  // namespace registry
