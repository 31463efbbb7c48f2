#pragma once
// The one writer of a file member: its bytes from a MemberData into an unnamed file
// in its folder, put in place only when the member is whole and sound.
//
// It never writes more than the member's recorded size: a member that yields more
// is stopped at once as damaged. Before a member is handed to it, the extraction
// claims room for the recorded size on the destination's file system (SpaceClaims:
// what is free less what members being written meanwhile have claimed), so that a
// member that would fill the disk is refused before it is written, not when the
// disk is full.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "core/destination.h"
#include "core/failure.h"
#include "member_source.h"
#include "ordered_progress.h"

namespace engine {

struct WriteTarget {
    FolderRef folder;
    std::string leaf;
    std::string display;   // the place, for the report
    bool replace = false;  // an existing file there may be replaced
    mode_t mode = 0;
    std::time_t mtime = 0;
    std::uint64_t size = 0;  // the member's recorded size
};

// Room claimed on the destination's file systems by members being written.
class SpaceClaims {
  public:
    // Claims `size` bytes on the file system of folder `fd`; a failure (disk full)
    // when they are not free.
    Failure Claim(int fd, std::uint64_t size, const std::string& display);
    void Release(std::uint64_t size);

  private:
    std::mutex m_lock;
    std::uint64_t m_claimed = 0;  // by members being written
    bool m_known = false;
    std::uint64_t m_freeAsked = 0;   // free (less claims) when the file system was last asked
    std::uint64_t m_sinceAsked = 0;  // claimed since then
};

// Asked between pieces: an engine error number to stop with, or 0 to go on.
using StopCheck = std::function<int()>;

// Writes the member, counting the bytes written for its progress `ticket`.
// ENGINE_OK (an empty Failure) when the file is in place (or a new file found its
// name taken by something that appeared meanwhile, which is left alone).
Failure WriteMember(MemberData& data, Scratch& scratch, const WriteTarget& target,
                    const StopCheck& stop, OrderedProgress::Ticket ticket);

// The mode a file member is given: its Unix permission bits when the archive has
// them (never set-id or sticky), else the umask's, read-only when marked so.
mode_t FileMode(const MemberFacts& facts);

}  // namespace engine
