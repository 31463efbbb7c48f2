// LZMA (method 14) through liblzma. The member's data begins with the zip form's
// own header: two version bytes, the size of the properties (5, little-endian 16
// bits) and the properties themselves (lc/lp/pb in one byte, the dictionary size in
// four). The stream ends with an end marker when general purpose bit 1 is set;
// otherwise once the member's recorded size came out. liblzma is told the size and
// that an end marker may follow it, so both forms (and writers that set the bit
// wrongly) read alike.
#include <lzma.h>

#include <algorithm>
#include <cstring>

#include "engine_block.h"
#include "method_table.h"

namespace engine {
namespace {

constexpr std::size_t kHeader = 9;
constexpr std::size_t kAhead = 64;

class LzmaDecoder : public Decoder {
  public:
    LzmaDecoder(CompressedInput& input, const DecoderSetup& setup)
        : m_input(input), m_setup(setup) {}
    ~LzmaDecoder() override {
        if (m_started) lzma_end(&m_stream);
    }

    Failure Next(const unsigned char*& data, std::size_t& size) override {
        size = 0;
        if (m_ended) return Failure{};
        if (!m_started)
            if (Failure failure = Start()) return failure;
        for (;;) {
            // liblzma 5.4.1 fails (a data error) on an end marker after the known
            // size when the marker's bytes come over two calls (seen with input
            // given a few bytes at a time): keep a few bytes ahead.
            if (Failure failure = m_in.Fill(m_input, std::max<std::size_t>(m_want, kAhead)))
                return failure;
            const std::size_t before = m_in.left;
            m_stream.next_in = m_in.next;
            m_stream.avail_in = m_in.left;
            m_stream.next_out = m_out.get();
            m_stream.avail_out = m_capacity;
            const lzma_ret status =
                lzma_code(&m_stream, m_in.InputEnded() ? LZMA_FINISH : LZMA_RUN);
            m_in.next = m_stream.next_in;
            m_in.left = m_stream.avail_in;
            size = m_capacity - m_stream.avail_out;
            if (status == LZMA_STREAM_END) {
                m_ended = true;
                if (size > 0) data = m_out.get();
                return Failure{};
            }
            if (status == LZMA_MEM_ERROR) return Fail(ENGINE_ERR_MEMORY);
            if (status == LZMA_BUF_ERROR) return StreamEndsEarly("LZMA");
            if (status != LZMA_OK) return DamagedStream("LZMA", "not a valid stream");
            if (size > 0) {
                data = m_out.get();
                return Failure{};
            }
            m_want = 1;
            if (m_in.left == before) {
                if (m_in.InputEnded()) return StreamEndsEarly("LZMA");
                m_want = m_in.left + 1;
            }
        }
    }

    std::uint64_t Consumed() const override { return m_in.Taken(); }
    void Unread(const unsigned char*& data, std::size_t& size) const override {
        m_in.Unread(0, data, size);
    }

  private:
    Failure Start() {
        m_capacity = OutputCapacity(m_setup);
        m_out.reset(new (std::nothrow) unsigned char[m_capacity]);
        if (!m_out || !m_in.Allocate(m_setup)) return Fail(ENGINE_ERR_MEMORY);
        if (Failure failure = m_in.Fill(m_input, kHeader)) return failure;
        if (m_in.left < kHeader) return StreamEndsEarly("LZMA");
        const unsigned char* header = m_in.next;
        // Properties of another size are a form of LZMA that no writer defines.
        if (header[2] != 5 || header[3] != 0)
            return Fail(ENGINE_ERR_UNSUPPORTED, "its LZMA properties of " +
                                                    std::to_string(header[2] | header[3] << 8) +
                                                    " bytes are not supported (5 expected)");
        unsigned lclppb = header[4];
        if (lclppb >= 9 * 5 * 5) return DamagedStream("LZMA", "its properties are out of range");
        lzma_options_lzma options;
        std::memset(&options, 0, sizeof options);
        options.lc = lclppb % 9;
        lclppb /= 9;
        options.lp = lclppb % 5;
        options.pb = lclppb / 5;
        std::uint64_t dictionary = static_cast<std::uint64_t>(header[5]) |
                                   static_cast<std::uint64_t>(header[6]) << 8 |
                                   static_cast<std::uint64_t>(header[7]) << 16 |
                                   static_cast<std::uint64_t>(header[8]) << 24;
        // No match reaches further back than the data itself: a dictionary larger
        // than the member is never used, and is not allocated.
        if (m_setup.size != kUnknownSize)
            dictionary = std::min(dictionary, std::max<std::uint64_t>(m_setup.size, 4096));
        if (dictionary > m_setup.dictionaryLimit)
            return DictionaryTooLarge("LZMA dictionary", dictionary, m_setup.dictionaryLimit);
        options.dict_size =
            static_cast<std::uint32_t>(std::max<std::uint64_t>(dictionary, LZMA_DICT_SIZE_MIN));
        m_in.next += kHeader;
        m_in.left -= kHeader;

        // Without a known size the stream must end with its marker: the plain LZMA1
        // filter reads that form.
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (m_setup.size != kUnknownSize) {
            filters[0].id = LZMA_FILTER_LZMA1EXT;
            options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
            options.ext_size_low = static_cast<std::uint32_t>(m_setup.size);
            options.ext_size_high = static_cast<std::uint32_t>(m_setup.size >> 32);
        }
        m_stream = LZMA_STREAM_INIT;
        const lzma_ret status = lzma_raw_decoder(&m_stream, filters);
        if (status == LZMA_MEM_ERROR) return Fail(ENGINE_ERR_MEMORY);
        if (status != LZMA_OK)
            return Fail(ENGINE_ERR_UNSUPPORTED, "its LZMA properties are not supported (lc " +
                                                    std::to_string(options.lc) + ", lp " +
                                                    std::to_string(options.lp) + ")");
        m_started = true;
        return Failure{};
    }

    CompressedInput& m_input;
    const DecoderSetup m_setup;
    InputWindow m_in;
    lzma_stream m_stream = LZMA_STREAM_INIT;
    std::unique_ptr<unsigned char[]> m_out;
    std::size_t m_capacity = 0;
    bool m_started = false, m_ended = false;
    std::size_t m_want = 1;
};

}  // namespace

std::unique_ptr<Decoder> MakeLzmaDecoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::make_unique<LzmaDecoder>(input, setup);
}

}  // namespace engine
