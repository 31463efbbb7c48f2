/*
 * Built rows wait in one pending vector, which goes to the append callback when it reaches the
 * batch size or on Flush. Rows below a full batch stay there, so a caller has to Flush after its
 * last Add.
 */
#include "member_rows.h"

#include <utility>

namespace archive {

BatchedRowSink::BatchedRowSink(AppendRows append, ClearRows clear, std::size_t batch)
    : m_append(std::move(append)), m_clear(std::move(clear)), m_batch(batch == 0 ? 1 : batch) {}

void BatchedRowSink::Clear() {
    m_pending.clear();
    m_clear();
}

void BatchedRowSink::Reserve(std::int64_t members) {
    if (members <= 0) return;
    const std::size_t wanted = m_pending.size() + static_cast<std::size_t>(members);
    m_pending.reserve(wanted < m_batch ? wanted : m_batch);
}

void BatchedRowSink::Add(const TMemberInfo& member) {
    m_pending.push_back(m_builder.Build(member));
    if (m_pending.size() >= m_batch) Flush();
}

void BatchedRowSink::Flush() {
    if (m_pending.empty()) return;
    std::vector<MemberRow> rows;
    // The swap leaves m_pending empty before m_append runs, so no row is handed over twice.
    rows.swap(m_pending);
    m_append(std::move(rows));
}

}  // namespace archive
