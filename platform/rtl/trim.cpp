/*
 * Cuts characters with codes up to 32 off both ends of a text, by bytes or by UTF-16 units,
 * narrowing a range before copying it.
 */
#include "trim.h"

namespace rtl {

namespace {
bool IsTrimmed(unsigned code) { return code <= 32; }
}  // namespace

std::string Trim(std::string_view text) {
    // " a " narrows [0, 3) to [1, 2); with blanks alone, first meets last and the result is empty.
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsTrimmed(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && IsTrimmed(static_cast<unsigned char>(text[last - 1]))) --last;
    return std::string(text.substr(first, last - first));
}

QString Trim(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsTrimmed(text.at(first).unicode())) ++first;
    while (last > first && IsTrimmed(text.at(last - 1).unicode())) --last;
    return text.mid(first, last - first);
}

}  // namespace rtl
