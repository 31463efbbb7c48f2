/*
 * Gives decoders a sliding window over their compressed input, buffer sizes fitted to the member,
 * and common wording for data and limit errors. Allocate must succeed before Fill, which moves
 * unread bytes to the front and reads more behind them. A decoder takes bytes by moving next up
 * and left down together; Taken and Unread rely on that pair.
 */
#include "decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine_block.h"

namespace engine {

// A known size keeps small buffers small, with kBack added: 10,000 compressed bytes get 10,016,
// while 300,000 get the full 262,144.
bool InputWindow::Allocate(const DecoderSetup& setup) {
    std::size_t capacity = kCompressedPiece;
    if (setup.compressedSize != kUnknownSize)
        capacity = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(setup.compressedSize + kBack, 4096, kCompressedPiece));
    m_buffer.reset(new (std::nothrow) unsigned char[capacity]);
    if (!m_buffer) return false;
    m_capacity = capacity;
    next = m_buffer.get();
    left = 0;
    return true;
}

Failure InputWindow::Fill(CompressedInput& input, std::size_t want) {
    while (left < want && !m_ended) {
        // The bytes not yet taken, and up to kBack taken ones before them, move to
        // the front; the input fills the rest.
        const std::size_t back =
            std::min<std::size_t>(kBack, static_cast<std::size_t>(next - m_buffer.get()));
        // With next at offset 100 and 3 bytes left, 19 bytes move from offset 84 and next becomes
        // 16. Older pointers into the window go stale here.
        if (next - back != m_buffer.get()) std::memmove(m_buffer.get(), next - back, back + left);
        next = m_buffer.get() + back;
        Failure failure;
        const std::int64_t got =
            input.Read(m_buffer.get() + back + left, m_capacity - back - left, failure);
        if (got < 0) return failure ? failure : Fail(ENGINE_ERR_OPEN_ARCHIVE);
        // This ends the loop even with left below want, so callers must check left themselves.
        if (got == 0) m_ended = true;
        left += static_cast<std::size_t>(got);
        m_read += static_cast<std::uint64_t>(got);
    }
    return Failure{};
}

void InputWindow::Unread(std::size_t heldBack, const unsigned char*& data,
                         std::size_t& size) const {
    heldBack = std::min<std::size_t>(heldBack, static_cast<std::size_t>(next - m_buffer.get()));
    data = next - heldBack;
    size = left + heldBack;
}

std::size_t OutputCapacity(const DecoderSetup& setup) {
    if (setup.size == kUnknownSize) return kDecodedPiece;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(setup.size, 4096, kDecodedPiece));
}

Failure DamagedStream(const char* method, const char* what) {
    return Fail(ENGINE_ERR_DATA, std::string("damaged ") + method + " data (" + what + ")");
}

Failure StreamEndsEarly(const char* method) {
    return Fail(ENGINE_ERR_DATA, std::string("its ") + method + " data ends early");
}

Failure DictionaryTooLarge(const char* what, std::uint64_t declared, std::uint64_t limit) {
    const auto mib = [](std::uint64_t bytes) {
        // Rounds up, so one byte past 64 MiB shows as 65 MiB instead of looking equal to the
        // limit.
        return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
    };
    const std::string size = declared > 0 ? " of " + mib(declared) : std::string();
    return Fail(ENGINE_ERR_UNSUPPORTED, std::string("its ") + what + size +
                                            " passes the limit of " + mib(limit) +
                                            "; the member was not extracted");
}

}  // namespace engine
