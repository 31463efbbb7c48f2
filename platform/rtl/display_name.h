#pragma once
// The one rule by which a name is shown: in the folder and file lists, the member
// rows (window and cli), the window's caption and the engine's own windows.
//
// A name may hold any byte but NUL. Shown, it stays on one line and every byte can be
// told: each control character becomes a visible escape, "^J" for a line feed (C0
// bytes as "^" and the letter 64 above them), "^?" for DEL, "\u0085" for the C1 range
// U+0080..U+009F and "\u2028", "\u2029" for the Unicode line and paragraph separators;
// each byte that is not part of valid UTF-8 shows as "\xNN" (upper-case hex).
// Everything else is copied unchanged. The name itself is kept by the program; only
// what is shown is escaped.
#include <QString>
#include <string>
#include <string_view>

namespace rtl {

// `name` as UTF-8 bytes (stray bytes allowed), appended to `out` as shown.
void AppendDisplayName(std::string_view name, std::string& out);

// A name as rtl::DecodeFileName gives it (stray bytes as lone surrogates), as shown.
QString DisplayName(const QString& name);

}  // namespace rtl
