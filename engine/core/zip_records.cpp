/*
 * Finds extra fields, the start of a member's data behind its local header, and the archive's last
 * bytes. Header lookups share one window of file bytes: FixedPart refills it on a miss, and
 * DataStart and UnsignedDataStart decode from it. Bytes copies from the window or reads the file,
 * without moving the window.
 */
#include "zip_records.h"

#include <algorithm>
#include <cerrno>

#include "engine_block.h"

namespace engine {

const unsigned char* FindExtra(const unsigned char* p, std::size_t n, std::uint16_t id,
                               std::uint16_t& length) {
    Cursor c(p, n);
    // Each pass takes at least the four bytes of id and length, so the walk ends; a field cut
    // short, even the one sought, counts as absent.
    for (;;) {
        const std::uint16_t fieldId = c.U16(), fieldLength = c.U16();
        const unsigned char* data = c.Bytes(fieldLength);
        if (!c.Ok()) return nullptr;
        if (fieldId == id) {
            length = fieldLength;
            return data;
        }
    }
}

void ApplyZip64(CentralRecord& record) {
    std::uint16_t length = 0;
    const unsigned char* field = FindExtra(record.extra, record.extraLength, kZip64Field, length);
    ApplyZip64(record, field, length);
}

const unsigned char* LocalHeaderReader::FixedPart(std::uint64_t at) {
    const std::uint64_t size = m_file.Size();
    if (at > size || size - at < LocalRecord::kSize) return nullptr;
    if (at < m_windowStart || at + LocalRecord::kSize > m_windowStart + m_window.size()) {
        const std::uint64_t length = std::min<std::uint64_t>(kWindow, size - at);
        m_window.resize(static_cast<std::size_t>(length));
        if (!m_file.ReadAt(at, m_window.data(), m_window.size())) {
            // An empty window covers no header, so a failed read's bytes are never served later.
            m_window.clear();
            return nullptr;
        }
        m_windowStart = at;
    }
    // Points into the window: good only until the next refill.
    return m_window.data() + (at - m_windowStart);
}

bool LocalHeaderReader::DataStart(std::uint64_t at, std::uint64_t& start, LocalRecord* record) {
    const unsigned char* fixed = FixedPart(at);
    LocalRecord local;
    if (!fixed || !local.Read(Cursor(fixed, LocalRecord::kSize))) return false;
    // With `at` 100, a name of 8 and extra fields of 20 bytes, the data starts at 100 + 30 + 8 +
    // 20 = 158.
    start = at + LocalRecord::kSize + local.nameLength + local.extraLength;
    if (record) *record = local;
    return true;
}

bool LocalHeaderReader::UnsignedDataStart(std::uint64_t at, std::uint64_t& start) {
    const unsigned char* fixed = FixedPart(at);
    if (!fixed) return false;
    start = at + LocalRecord::kSize + Le16(fixed + 26) + Le16(fixed + 28);
    return true;
}

bool LocalHeaderReader::Bytes(std::uint64_t at, std::size_t length,
                              std::vector<unsigned char>& out) {
    out.resize(length);
    if (length == 0) return true;
    // Compared by subtraction, so that a huge `length` cannot wrap around and pass for a hit.
    if (at >= m_windowStart && at - m_windowStart <= m_window.size() &&
        m_window.size() - (at - m_windowStart) >= length) {
        std::copy_n(m_window.data() + (at - m_windowStart), length, out.data());
        return true;
    }
    return m_file.ReadAt(at, out.data(), length);
}

Failure ReadArchiveTail(const ArchiveFile& file, std::vector<unsigned char>& tail,
                        std::uint64_t& tailStart) {
    const std::uint64_t size = file.Size();
    // At most 65535 + 22 + 20 = 65577 bytes; a 100-byte file is taken whole, from offset 0.
    const std::uint64_t tailSize =
        std::min<std::uint64_t>(size, 65535 + EndRecord::kSize + Zip64Locator::kSize);
    tailStart = size - tailSize;
    tail.resize(static_cast<std::size_t>(tailSize));
    if (!file.ReadAt(tailStart, tail.data(), tail.size()))
        return FailErrno(ENGINE_ERR_OPEN_ARCHIVE, errno);
    return Failure{};
}

}  // namespace engine
