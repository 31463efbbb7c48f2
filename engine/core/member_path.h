#pragma once
// The one place that decides which name an archive member may be written under.
// Every path the unzip engine creates below its destination comes from here.

#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct MemberPath {
    enum class Verdict {
        Write,   // write it at folders/leaf below the destination
        Skip,    // nothing to write (a folder entry without recursion, "./")
        Unsafe,  // refused: the name would leave the destination
    };
    Verdict verdict = Verdict::Unsafe;
    std::vector<std::string> folders;  // folder components below the destination, in order
    std::string leaf;                  // last component (empty for a folder entry)
    bool isFolder = false;             // the member is a folder entry (name ends in a separator)
};

// Decides where member `name` (UTF-8, as decoded from the archive) goes.
// Both "/" and "\" separate components. Refused: an empty name, an absolute name,
// a drive letter ("C:..."), any ".." component, and any name holding a NUL byte. "." and empty components are
// dropped. With `recurse` the member's folders are kept; without it only the leaf
// is used and folder entries are skipped.
MemberPath DecideMemberPath(std::string_view name, bool recurse);

// True when a symbolic link placed in `linkFolders` (below the destination) with
// the text `target` points at a place inside the destination, judged on the text:
// not absolute, no drive letter, ".." only at its start and never climbing above
// the destination.
bool LinkTargetStaysInside(const std::vector<std::string>& linkFolders, std::string_view target);

}  // namespace engine
