#pragma once
// How far the members of one archive are written (or read), in member order, while
// workers finish them in any order.
//
// The bytes done are those of every member before the first one not yet finished,
// whole, and what was counted of that one, the frontier. A report that names the
// frontier with them pairs a member with bytes that lie in that member's share of
// the archive, as when the members are written one after the other; a member
// finished past the frontier counts once the frontier reaches it. A finished
// member counts whole, whether it was written, kept, refused or failed.
//
// Members are taken up, and the bytes done read, on the one deciding thread, in
// member order. A member's bytes are counted and it is finished on any thread,
// through its ticket, with no lock: a worker never waits on another one for it.
// Nothing is done with a ticket once its member is finished.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine_block.h"
#include "extract/options.h"

namespace engine {

class OrderedProgress {
  public:
    struct Member {
        std::string name;
        std::uint64_t size = 0;
        std::atomic<std::uint64_t> counted{0};
        std::atomic<bool> finished{false};
    };
    using Ticket = Member*;

    // Takes up the next member, `name` of `size` bytes. Deciding thread.
    Ticket TakeUp(const std::string& name, std::uint64_t size);
    // `bytes` more of the member were written.
    static void Count(Ticket ticket, std::uint64_t bytes) {
        ticket->counted.fetch_add(bytes, std::memory_order_relaxed);
    }
    // The member is dealt with: its whole size counts.
    static void Finish(Ticket ticket) { ticket->finished.store(true, std::memory_order_release); }

    // The bytes done, with the frontier's name in `member` (or, when every member
    // taken up is finished, the name of the last one). Deciding thread.
    std::uint64_t Frontier(std::string& member);
    // The bytes of the members before the frontier, all of them finished. Deciding
    // thread.
    std::uint64_t Whole();

  private:
    // Moves the frontier past the members finished.
    void Advance();

    std::vector<std::unique_ptr<Member>> m_members;  // every one made; they stay put
    std::vector<Member*> m_spare;                    // made, not under way: used again
    std::deque<Member*> m_open;                      // from the frontier on, in member order
    std::uint64_t m_whole = 0;
    std::string m_lastFinished;
};

// An action's progress told through the command block's callback, on the deciding
// thread, with the members' OrderedProgress: each report pairs a member with bytes
// done that belong with it, and the bytes done never go back. Each call is true when
// the caller asked to cancel and the command may be cancelled; without reports asked
// for, nothing is told and each is false.
class ProgressReports {
  public:
    ProgressReports(EngineCommandBlock* block, const ExtractOptions& options)
        : m_block(block), m_options(options) {}

    OrderedProgress& Members() { return m_members; }
    // The total grows by a member's size (saturating); before the first report.
    void AddToTotal(std::uint64_t size) {
        m_total = size > UINT64_MAX - m_total ? UINT64_MAX : m_total + size;
    }
    std::uint64_t Total() const { return m_total; }

    // A member taken up, nothing of it counted yet: the bytes done are those of the
    // whole members before the frontier, or stay where the last report left them.
    bool TakenUp(const std::string& member);
    // How far the members are: the frontier member with the bytes done.
    bool Frontier();
    // `member` with `done` bytes (kept within the total, never below the last report).
    bool Report(const std::string& member, std::uint64_t done);

  private:
    EngineCommandBlock* m_block;
    const ExtractOptions& m_options;
    OrderedProgress m_members;
    std::uint64_t m_total = 0, m_lastReported = 0;
    std::string m_member;  // the frontier's name, as reported last
};

}  // namespace engine
