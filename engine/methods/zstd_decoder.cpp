// Zstandard (method 93, and 20, the code first given to it) through libzstd. A
// member may hold several frames one after the other (skippable ones included);
// the stream ends at the end of a frame that no further frame follows.
//
// The window a frame declares counts as its dictionary, but no match reaches back
// further than the frame's own data: a frame whose window passes the limit is read
// when its content (its declared size, or else what is left of the member's
// recorded size) is within the limit. Such a frame is decoded straight into a buffer
// of that size, which then serves as the window; streamed writers declare a large
// window whatever the data's size. A frame that needs a dictionary is refused: a
// zip member has no way to carry one.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>
#include <string>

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

    Failure Next(const unsigned char*& data, std::size_t& size) override {
        size = 0;
        if (m_ended) return Failure{};
        if (!m_context) {
            m_capacity = OutputCapacity(m_setup);
            m_out.reset(new (std::nothrow) unsigned char[m_capacity]);
            m_context.reset(ZSTD_createDCtx());
            if (!m_out || !m_context || !m_in.Allocate(m_setup)) return Fail(ENGINE_ERR_MEMORY);
            m_windowLog =
                std::max(10, static_cast<int>(std::bit_width(m_setup.dictionaryLimit)) - 1);
            m_frameEnded = true;
        }
        // The rest of a frame decoded whole.
        if (m_wholeGiven < m_whole.pos) return GiveWhole(data, size);
        for (;;) {
            if (m_frameEnded) {
                // Another frame, or the end of the stream.
                if (Failure failure = m_in.Fill(m_input, 4)) return failure;
                if (!m_first && (m_in.left < 4 || !FrameFollows(m_in.next))) {
                    m_ended = true;
                    return Failure{};
                }
                if (Failure failure = StartFrame()) return failure;
                m_first = m_frameEnded = false;
            }
            if (Failure failure = m_in.Fill(m_input, m_want)) return failure;
            ZSTD_inBuffer in{m_in.next, m_in.left, 0};
            ZSTD_outBuffer local{m_out.get(), m_capacity, 0};
            ZSTD_outBuffer& out = m_wholeBuffer ? m_whole : local;
            const std::size_t before = out.pos;
            const std::size_t status = ZSTD_decompressStream(m_context.get(), &out, &in);
            m_in.next += in.pos;
            m_in.left -= in.pos;
            if (ZSTD_isError(status)) {
                const ZSTD_ErrorCode code = ZSTD_getErrorCode(status);
                if (code == ZSTD_error_memory_allocation) return Fail(ENGINE_ERR_MEMORY);
                if (code == ZSTD_error_frameParameter_windowTooLarge)
                    return DictionaryTooLarge("Zstandard window", 0, m_setup.dictionaryLimit);
                if (code == ZSTD_error_dstSize_tooSmall && m_wholeBuffer)
                    return Fail(ENGINE_ERR_DATA, "its data is longer than its recorded size");
                return DamagedStream("Zstandard", ZSTD_getErrorName(status));
            }
            if (status == 0) m_frameEnded = true;
            if (m_wholeBuffer) {
                if (m_wholeGiven < m_whole.pos) return GiveWhole(data, size);
                if (m_whole.pos == m_whole.size && !m_frameEnded && in.pos == 0)
                    return Fail(ENGINE_ERR_DATA, "its data is longer than its recorded size");
            } else if (out.pos > 0) {
                size = out.pos;
                data = m_out.get();
                m_given += size;
                return Failure{};
            }
            m_want = 1;
            if (in.pos == 0 && out.pos == before && !m_frameEnded) {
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
    // Before a frame: its header read ahead, the context set for its window.
    Failure StartFrame() {
        ZSTD_frameHeader header{};
        for (;;) {
            const std::size_t needed = ZSTD_getFrameHeader(&header, m_in.next, m_in.left);
            // A header that cannot be read is the decoder's to report.
            if (ZSTD_isError(needed)) return Failure{};
            if (needed == 0) break;
            if (m_in.InputEnded()) return Failure{};
            if (Failure failure = m_in.Fill(m_input, needed)) return failure;
        }
        const bool wasWhole = m_wholeBuffer;
        m_wholeBuffer = false;
        m_whole = ZSTD_outBuffer{};
        m_wholeGiven = 0;
        int windowLog = m_windowLog;
        if (header.frameType == ZSTD_frame && header.dictID != 0)
            return Fail(ENGINE_ERR_UNSUPPORTED, "its Zstandard data needs a dictionary (number " +
                                                    std::to_string(header.dictID) +
                                                    "), which a zip archive does not carry; the "
                                                    "member was not extracted");
        if (header.frameType == ZSTD_frame && header.windowSize > m_setup.dictionaryLimit) {
            // The most the frame can give: its declared size, or what is left of
            // the member.
            std::uint64_t most = header.frameContentSize;
            if (most == ZSTD_CONTENTSIZE_UNKNOWN && m_setup.size != kUnknownSize)
                most = m_setup.size - std::min(m_setup.size, m_given);
            if (most > m_setup.dictionaryLimit)
                return DictionaryTooLarge("Zstandard window", header.windowSize,
                                          m_setup.dictionaryLimit);
            windowLog = ZSTD_WINDOWLOG_MAX;
            if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
                // libzstd would take a buffer of the whole window: the frame is
                // decoded into one of its own size instead.
                const std::size_t capacity = static_cast<std::size_t>(most);
                if (capacity > m_wholeCapacity) {
                    m_wholeData.reset(new (std::nothrow) unsigned char[capacity]);
                    m_wholeCapacity = m_wholeData ? capacity : 0;
                    if (!m_wholeData) return Fail(ENGINE_ERR_MEMORY);
                }
                m_wholeBuffer = true;
                m_whole = ZSTD_outBuffer{m_wholeData.get(), capacity, 0};
            }
        }
        if (m_wholeBuffer == wasWhole && windowLog == m_contextWindowLog) return Failure{};
        // Between frames: the parameters may change.
        if (ZSTD_isError(ZSTD_DCtx_reset(m_context.get(), ZSTD_reset_session_only)) ||
            ZSTD_isError(ZSTD_DCtx_setParameter(m_context.get(), ZSTD_d_stableOutBuffer,
                                                m_wholeBuffer ? 1 : 0)) ||
            ZSTD_isError(ZSTD_DCtx_setParameter(m_context.get(), ZSTD_d_windowLogMax, windowLog)))
            return Fail(ENGINE_ERR_INTERNAL);
        m_contextWindowLog = windowLog;
        return Failure{};
    }

    // The next piece of the frame decoded whole.
    Failure GiveWhole(const unsigned char*& data, std::size_t& size) {
        size = std::min(m_whole.pos - m_wholeGiven, kDecodedPiece);
        data = m_wholeData.get() + m_wholeGiven;
        m_wholeGiven += size;
        m_given += size;
        return Failure{};
    }

    CompressedInput& m_input;
    const DecoderSetup m_setup;
    InputWindow m_in;
    std::unique_ptr<ZSTD_DCtx, ContextFree> m_context;
    std::unique_ptr<unsigned char[]> m_out;
    std::size_t m_capacity = 0;
    int m_windowLog = 0, m_contextWindowLog = 0;
    bool m_first = true, m_frameEnded = false, m_ended = false;
    std::size_t m_want = 1;
    // A frame decoded whole: its buffer, how far it is filled and handed out.
    bool m_wholeBuffer = false;
    std::unique_ptr<unsigned char[]> m_wholeData;
    std::size_t m_wholeCapacity = 0, m_wholeGiven = 0;
    ZSTD_outBuffer m_whole{};
    std::uint64_t m_given = 0;  // bytes handed out, of every frame
};

}  // namespace

std::unique_ptr<Decoder> MakeZstdDecoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::make_unique<ZstdDecoder>(input, setup);
}

}  // namespace engine
