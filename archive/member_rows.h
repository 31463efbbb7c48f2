#pragma once
// The member sink of the window: formats each member into a row and hands the rows
// to the member list in batches, so that a large listing costs one model insertion
// per batch, not one per member. A batch's buffer is sized by the Reserve hint, so
// an archive's rows are built in place and handed over without being copied again.
#include <cstddef>
#include <functional>
#include <vector>

#include "action_window.h"
#include "member_format.h"

namespace archive {

class BatchedRowSink : public MemberSink {
public:
    using AppendRows = std::function<void(std::vector<MemberRow>&& rows)>;
    using ClearRows = std::function<void()>;

    static constexpr std::size_t kDefaultBatch = 1 << 18;

    BatchedRowSink(AppendRows append, ClearRows clear, std::size_t batch = kDefaultBatch);

    void Clear() override;
    void Reserve(std::int64_t members) override;
    void Add(const TMemberInfo& member) override;
    void Flush() override;

private:
    AppendRows m_append;
    ClearRows m_clear;
    std::size_t m_batch;
    MemberRowBuilder m_builder;
    std::vector<MemberRow> m_pending;
};

}  // namespace archive
