/*
 * Streams one member into a pending file that is committed only when the bytes written equal the
 * recorded size, and keeps a tally of disk room so that members written at the same time do not
 * count on the same free bytes. Room is claimed before WriteMember runs and given back through
 * Release afterwards. One mutex guards the tally; WriteMember does not touch it and works from its
 * target, the stop check and the progress ticket.
 */
#include "member_writer.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine_block.h"

namespace engine {
namespace {

Failure NothingLeft(Failure failure) {
    if (failure.error == ENGINE_ERR_DISK_FULL || failure.error == ENGINE_ERR_WRITE)
        failure.detail += "; nothing of the member was left behind";
    return failure;
}

}  // namespace

mode_t FileMode(const MemberFacts& facts) {
    if (facts.hasUnixMode) return facts.unixMode & 0777;
    // Under a umask of 022 this gives 0644, and 0444 once the read-only attribute has cleared the
    // write bits.
    mode_t mode = 0666 & ~CurrentUmask();
    if (facts.dosAttributes & 0x01) mode &= ~0222;
    return mode;
}

Failure SpaceClaims::Claim(int fd, std::uint64_t size, const std::string& display) {
    if (size == 0) return Failure{};
    std::lock_guard<std::mutex> guard(m_lock);
    // While the members claimed since the file system was last asked stay well
    // within what was free then, there is room without asking again.
    if (m_known && size <= m_freeAsked / 2 - std::min(m_freeAsked / 2, m_sinceAsked)) {
        // With 100 bytes free when last asked and 30 claimed since, up to 20 more pass here (100 /
        // 2 - 30); the std::min in the test keeps the subtraction from wrapping below zero.
        m_sinceAsked += size;
        m_claimed += size;
        return Failure{};
    }
    struct statvfs fs {};
    if (fstatvfs(fd, &fs) != 0 || fs.f_blocks == 0)
        return Failure{};  // no figures: nothing to judge by
    // Blocks reserved for root count as free only when running as root.
    const std::uint64_t blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    const std::uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    const std::uint64_t free = unit != 0 && blocks > UINT64_MAX / unit ? UINT64_MAX : blocks * unit;
    const std::uint64_t left = free > m_claimed ? free - m_claimed : 0;
    m_known = true;
    // Recorded even when this member is refused, so a smaller one after it can still be granted
    // room.
    m_freeAsked = left;
    m_sinceAsked = 0;
    if (size > left) {
        Failure failure = Fail(ENGINE_ERR_DISK_FULL,
                               "disk full: " + display + " needs " + std::to_string(size) +
                                   " bytes and " + std::to_string(left) +
                                   " are free; the member was skipped, nothing of it written");
        failure.sysErrno = ENOSPC;
        return failure;
    }
    m_sinceAsked += size;
    m_claimed += size;
    return Failure{};
}

void SpaceClaims::Release(std::uint64_t size) {
    if (size == 0) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Clamped so that the unsigned tally stops at zero. m_sinceAsked is not lowered, which leaves
    // the quick path in Claim cautious until the file system is asked again.
    m_claimed -= std::min(m_claimed, size);
}

Failure WriteMember(MemberData& data, Scratch& scratch, const WriteTarget& target,
                    const StopCheck& stop, OrderedProgress::Ticket ticket) {
    PendingFile pending;
    if (Failure failure = pending.Create(target.folder->fd, target.leaf, target.replace,
                                         target.mode, target.display))
        return failure;
    std::uint64_t written = 0;
    for (;;) {
        if (const int error = stop()) return Fail(error);
        const unsigned char* bytes = nullptr;
        std::size_t size = 0;
        if (Failure failure = data.Next(scratch, bytes, size)) return failure;
        if (size == 0) break;
        // written never exceeds target.size, so the subtraction cannot wrap. At 90 of 100 bytes, a
        // piece of 20 is refused before any of it is written.
        if (size > target.size - written)
            return Fail(ENGINE_ERR_DATA,
                        "the member yields more than its recorded " + std::to_string(target.size) +
                            " bytes; stopped there, nothing of it was left behind");
        if (Failure failure = pending.Write(bytes, size)) return NothingLeft(failure);
        written += size;
        OrderedProgress::Count(ticket, size);
    }
    if (written != target.size)
        return Fail(ENGINE_ERR_DATA,
                    "the member is shorter than its recorded size; nothing of it was left behind");
    if (const int error = stop()) return Fail(error);  // stopped meanwhile: not put in place
    Failure committed = pending.Commit(target.mode, target.mtime);
    if (committed.error == kAlreadyExists)
        return Failure{};  // something appeared there: left as it is
    if (committed) return NothingLeft(committed);
    // Reached only after a successful commit, not when the name was found taken.
    data.Passed();
    return Failure{};
}

}  // namespace engine
