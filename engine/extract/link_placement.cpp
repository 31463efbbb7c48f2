/*
 * Reads a link's target into a string, checks its length and where it leads, and only then creates
 * the symlink, so a rejected target leaves no link.
 */
#include "link_placement.h"

#include <cstring>

#include "core/destination.h"
#include "core/member_path.h"
#include "engine_block.h"

namespace engine {

Failure PlaceLinkMember(MemberData& data, Scratch& scratch, std::uint64_t size,
                        const std::vector<std::string>& linkFolders, int folderFd, const std::string& leaf,
                        std::time_t mtime, const std::string& display)
{
    if (size > kLongestLinkTarget)
        return Fail(ENGINE_ERR_UNSAFE_NAME, "unsafe link: its target is longer than any link's");
    std::string target;
    for (;;) {
        const unsigned char* bytes = nullptr;
        std::size_t piece = 0;
        if (Failure failure = data.Next(scratch, bytes, piece)) return failure;
        if (piece == 0) break;
        // The target never outgrows `size`, so this subtraction cannot wrap. With size 10 and 8
        // bytes held, a piece of 3 fails because only 2 remain.
        if (piece > size - target.size())
            return Fail(ENGINE_ERR_DATA, "the link member yields more than its recorded size");
        target.append(reinterpret_cast<const char*>(bytes), piece);
    }
    if (target.size() != size) return Fail(ENGINE_ERR_DATA, "the link member is shorter than its recorded size");
    if (target.find('\0') != std::string::npos || !LinkTargetStaysInside(linkFolders, target))
        return Fail(ENGINE_ERR_UNSAFE_NAME, "unsafe link: its target leaves the destination");
    Failure placed = PlaceSymlink(folderFd, leaf, target, mtime, display);
    // An encrypted member's password counts as proven only once the link is in place.
    if (!placed) data.Passed();
    return placed;
}

}  // namespace engine
