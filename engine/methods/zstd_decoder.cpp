// Zstandard (method 93, and 20, the code first given to it) through libzstd. A
// member may hold several frames one after the other (skippable ones included);
// the stream ends at the end of a frame that no further frame follows. The window
// a frame declares counts as its dictionary.
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>

#include "engine_block.h"
#include "method_table.h"

namespace engine {
namespace {

struct ContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Whether `bytes` (4 of them) begin a frame: a Zstandard frame or a skippable one.
bool FrameFollows(const unsigned char* bytes) {
    // The bytes are joined lowest first, so neither alignment nor the host's byte order matters.
    const std::uint32_t magic =
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // The mask drops the low four bits, so all sixteen skippable magic numbers match.
    return magic == ZSTD_MAGICNUMBER ||
           (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

class ZstdDecoder : public Decoder {
  public:
    ZstdDecoder(CompressedInput& input, const DecoderSetup& setup)
        : m_input(input), m_setup(setup) {}

    // Each call hands out one piece of output, held in m_out and overwritten by a later call. Size
    // 0 without a failure means the end of the stream.
    Failure Next(const unsigned char*& data, std::size_t& size) override {
        size = 0;
        if (m_ended) return Failure{};
        if (!m_context) {
            m_capacity = OutputCapacity(m_setup);
            m_out.reset(new (std::nothrow) unsigned char[m_capacity]);
            m_context.reset(ZSTD_createDCtx());
            if (!m_out || !m_context || !m_in.Allocate(m_setup)) return Fail(ENGINE_ERR_MEMORY);
            // The limit is rounded down to a power of two: 100 MiB has bit width 27, so the log is
            // 26 and windows over 64 MiB are refused. 10 is the smallest window log the format
            // knows.
            const int windowLog =
                std::max(10, static_cast<int>(std::bit_width(m_setup.dictionaryLimit)) - 1);
            ZSTD_DCtx_setParameter(m_context.get(), ZSTD_d_windowLogMax, windowLog);
        }
        for (;;) {
            if (m_frameEnded) {
                // Another frame, or the end of the stream.
                if (Failure failure = m_in.Fill(m_input, 4)) return failure;
                // Fewer than four bytes, or bytes that begin no frame, are not an error. They stay
                // in m_in untaken, so Unread can still give them out.
                if (m_in.left < 4 || !FrameFollows(m_in.next)) {
                    m_ended = true;
                    return Failure{};
                }
                m_frameEnded = false;
            }
            if (Failure failure = m_in.Fill(m_input, m_want)) return failure;
            ZSTD_inBuffer in{m_in.next, m_in.left, 0};
            ZSTD_outBuffer out{m_out.get(), m_capacity, 0};
            const std::size_t status = ZSTD_decompressStream(m_context.get(), &out, &in);
            // The input position moves before the status is looked at, so that m_in agrees with
            // what libzstd took on every path.
            m_in.next += in.pos;
            m_in.left -= in.pos;
            if (ZSTD_isError(status)) {
                const ZSTD_ErrorCode code = ZSTD_getErrorCode(status);
                if (code == ZSTD_error_memory_allocation) return Fail(ENGINE_ERR_MEMORY);
                if (code == ZSTD_error_frameParameter_windowTooLarge)
                    return DictionaryTooLarge("Zstandard window", 0, m_setup.dictionaryLimit);
                return DamagedStream("Zstandard", ZSTD_getErrorName(status));
            }
            // Zero means the frame is decoded and flushed completely. This is noted before the
            // output is returned, so the next call starts by looking for another frame.
            if (status == 0) m_frameEnded = true;
            size = out.pos;
            if (size > 0) {
                data = m_out.get();
                return Failure{};
            }
            m_want = 1;
            // Nothing taken and nothing produced means libzstd needs more input than the window
            // holds. With 5 bytes left, the next Fill asks for 6; without that the loop would
            // spin.
            if (in.pos == 0 && !m_frameEnded) {
                if (m_in.InputEnded()) return StreamEndsEarly("Zstandard");
                m_want = m_in.left + 1;
            }
        }
    }

    std::uint64_t Consumed() const override { return m_in.Taken(); }
    void Unread(const unsigned char*& data, std::size_t& size) const override {
        m_in.Unread(0, data, size);
    }

  private:
    CompressedInput& m_input;
    const DecoderSetup m_setup;
    InputWindow m_in;
    std::unique_ptr<ZSTD_DCtx, ContextFree> m_context;
    std::unique_ptr<unsigned char[]> m_out;
    std::size_t m_capacity = 0;
    bool m_frameEnded = false, m_ended = false;
    std::size_t m_want = 1;
};

}  // namespace

std::unique_ptr<Decoder> MakeZstdDecoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::make_unique<ZstdDecoder>(input, setup);
}

}  // namespace engine
