/*
 * Turns members finished in any order into one byte count that only grows. Members wait in a queue
 * in the order they were taken up; finished ones are folded into a running total only from its
 * front, and their records are then reused. ProgressReports passes the resulting name and count to
 * the callback.
 */
#include "ordered_progress.h"

#include <algorithm>
#include <cstdint>

namespace engine {
namespace {

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

OrderedProgress::Ticket OrderedProgress::TakeUp(const std::string& name, std::uint64_t size) {
    Advance();
    // A member used again keeps its name's room: no allocation for each member.
    Member* member = nullptr;
    if (m_spare.empty()) {
        m_members.push_back(std::make_unique<Member>());
        member = m_members.back().get();
    } else {
        member = m_spare.back();
        m_spare.pop_back();
    }
    member->name.assign(name);
    member->size = size;
    // Relaxed stores are enough here: no other thread has this ticket until TakeUp returns it.
    member->counted.store(0, std::memory_order_relaxed);
    member->finished.store(false, std::memory_order_relaxed);
    m_open.push_back(member);
    return member;
}

void OrderedProgress::Advance() {
    // The acquire pairs with the release in Finish, so a worker's last use of the record comes
    // before its reuse. With sizes 10 and 20, the second finished and the first at 4, nothing
    // moves and Frontier gives 4; once the first finishes, both go and the total is 30.
    while (!m_open.empty() && m_open.front()->finished.load(std::memory_order_acquire)) {
        Member* front = m_open.front();
        m_whole = SaturatingAdd(m_whole, front->size);
        m_lastFinished.assign(front->name);
        m_open.pop_front();
        m_spare.push_back(front);
    }
}

std::uint64_t OrderedProgress::Frontier(std::string& member) {
    Advance();
    if (m_open.empty()) {
        member = m_lastFinished;
        return m_whole;
    }
    const Member& front = *m_open.front();
    member = front.name;
    // The count is capped at the recorded size, so the frontier never claims more than its share.
    return SaturatingAdd(m_whole,
                         std::min(front.size, front.counted.load(std::memory_order_relaxed)));
}

std::uint64_t OrderedProgress::Whole() {
    Advance();
    return m_whole;
}

bool ProgressReports::TakenUp(const std::string& member) {
    if (!m_options.reportProgress) return false;
    return Report(member, std::max(m_lastReported, m_members.Whole()));
}

bool ProgressReports::Frontier() {
    if (!m_options.reportProgress) return false;
    const std::uint64_t done = m_members.Frontier(m_member);
    return Report(m_member, done);
}

bool ProgressReports::Report(const std::string& member, std::uint64_t done) {
    if (!m_options.reportProgress) return false;
    // Capped by the total first, then raised to the last report, so the figure cannot fall.
    done = std::max(std::min(done, m_total), m_lastReported);
    m_lastReported = done;
    const int cancel = m_block->progress(m_block->callbackContext, m_options.archivePath.c_str(),
                                         member.c_str(), done, m_total);
    return cancel != 0 && m_options.mayCancel;
}

}  // namespace engine
