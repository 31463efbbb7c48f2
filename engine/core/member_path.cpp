#include "member_path.h"

namespace engine {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDriveLetter(std::string_view text)
{
    if (text.size() < 2 || text[1] != ':') return false;
    const char c = text[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Splits on both separators, dropping "." and empty components.
std::vector<std::string_view> Components(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsSeparator(text[i])) {
            std::string_view part = text.substr(start, i - start);
            if (!part.empty() && part != ".") parts.push_back(part);
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

MemberPath DecideMemberPath(std::string_view name, bool recurse)
{
    MemberPath result;
    if (name.empty() || IsSeparator(name.front()) || HasDriveLetter(name)) return result;
    // Every system call ends a name at its first NUL: "..\0/x" would be written as "../x".
    if (name.find('\0') != std::string_view::npos) return result;

    const std::vector<std::string_view> parts = Components(name);
    for (std::string_view part : parts)
        if (part == "..") return result;

    result.isFolder = IsSeparator(name.back());
    if (parts.empty() || (result.isFolder && !recurse)) {
        result.verdict = MemberPath::Verdict::Skip;
        return result;
    }
    result.verdict = MemberPath::Verdict::Write;
    if (result.isFolder) {
        for (std::string_view part : parts) result.folders.emplace_back(part);
        return result;
    }
    result.leaf = std::string(parts.back());
    if (recurse)
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) result.folders.emplace_back(parts[i]);
    return result;
}

bool LinkTargetStaysInside(const std::vector<std::string>& linkFolders, std::string_view target)
{
    if (target.empty() || IsSeparator(target.front()) || HasDriveLetter(target)) return false;
    // Climbing is allowed only at the start, through the link's own folders (real
    // folders: the engine never creates anything through a link). A ".." after a
    // name could climb out of a folder reached through another link, so it is refused.
    std::size_t depth = linkFolders.size();
    bool descended = false;
    for (std::string_view part : Components(target)) {
        if (part == "..") {
            if (descended || depth == 0) return false;
            --depth;
        } else {
            descended = true;
        }
    }
    return true;
}

}  // namespace engine
