#pragma once
// Trimming as the whole program uses it: every leading and trailing character whose
// code is 32 or less (blanks and control characters) is removed. Texts are UTF-8
// bytes, so the rule works on bytes; bytes of multi-byte sequences are all above 127
// and are never removed.
#include <QString>
#include <string>
#include <string_view>

namespace rtl {

std::string Trim(std::string_view text);
QString Trim(const QString& text);

}  // namespace rtl
