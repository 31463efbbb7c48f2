#pragma once
// Symbolic link members: the target is read whole (a link's text is short), checked
// to stay inside the destination, and the link placed through a temporary name.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/failure.h"
#include "member_source.h"

namespace engine {

constexpr std::uint64_t kLongestLinkTarget = 4096;

// `linkFolders` are the link's folders below the destination.
Failure PlaceLinkMember(MemberData& data, Scratch& scratch, std::uint64_t size,
                        const std::vector<std::string>& linkFolders, int folderFd, const std::string& leaf,
                        std::time_t mtime, const std::string& display);

}  // namespace engine
