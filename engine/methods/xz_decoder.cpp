// XZ (method 95) through liblzma: .xz streams, each with its integrity check
// verified. Streams that follow each other (with or without stream padding, null
// bytes in fours, between and after them) are read as one, as the xz format has it;
// the data ends after the last stream's footer and the padding after it.
// The decoder's memory limit is what a dictionary of the set limit needs, so a
// stream that declares a larger one is refused before anything is decoded.
#include <lzma.h>

#include <algorithm>
#include <cstring>

#include "engine_block.h"
#include "method_table.h"

namespace engine {
namespace {

// Asks liblzma what a raw LZMA2 decoder needs for this dictionary size, its own overhead included.
// A result of 0 means there is no figure, and Next then sets no memory limit.
std::uint64_t MemoryFor(std::uint64_t dictionary) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 0)) return 0;
    // Clamped before the cast, since a limit of exactly 4 GiB would otherwise wrap to 0.
    options.dict_size = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(dictionary, LZMA_DICT_SIZE_MIN, UINT32_MAX));
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const std::uint64_t memory = lzma_raw_decoder_memusage(filters);
    return memory == UINT64_MAX ? 0 : memory;
}

constexpr unsigned char kMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

class XzDecoder : public Decoder {
  public:
    XzDecoder(CompressedInput& input, const DecoderSetup& setup) : m_input(input), m_setup(setup) {}
    ~XzDecoder() override {
        if (m_started) lzma_end(&m_stream);
    }

    Failure Next(const unsigned char*& data, std::size_t& size) override {
        size = 0;
        if (m_ended) return Failure{};
        if (!m_started) {
            m_capacity = OutputCapacity(m_setup);
            m_out.reset(new (std::nothrow) unsigned char[m_capacity]);
            if (!m_out || !m_in.Allocate(m_setup)) return Fail(ENGINE_ERR_MEMORY);
            m_limit = MemoryFor(m_setup.dictionaryLimit);
            if (Failure failure = StartStream()) return failure;
            m_started = true;
        }
        for (;;) {
            if (m_between) {
                bool follows = false;
                if (Failure failure = AfterStream(follows)) return failure;
                if (!follows) {
                    m_ended = true;
                    return Failure{};
                }
                if (Failure failure = StartStream()) return failure;
                m_between = false;
            }
            if (Failure failure = m_in.Fill(m_input, m_want)) return failure;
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
            switch (status) {
                case LZMA_STREAM_END:
                    m_between = true;
                    if (size > 0) {
                        data = m_out.get();
                        return Failure{};
                    }
                    continue;
                case LZMA_OK:
                    break;
                case LZMA_MEM_ERROR:
                    return Fail(ENGINE_ERR_MEMORY);
                case LZMA_MEMLIMIT_ERROR:
                    // What the stream asks for, less what the decoder needs besides the
                    // dictionary, is its dictionary.
                    return DictionaryTooLarge(
                        "XZ dictionary",
                        lzma_memusage(&m_stream) - (m_limit - m_setup.dictionaryLimit),
                        m_setup.dictionaryLimit);
                case LZMA_BUF_ERROR:
                    return StreamEndsEarly("XZ");
                case LZMA_FORMAT_ERROR:
                    return DamagedStream("XZ", "not an XZ stream");
                case LZMA_OPTIONS_ERROR:
                    return Fail(ENGINE_ERR_UNSUPPORTED,
                                "its XZ stream uses options that are not supported");
                case LZMA_DATA_ERROR:
                    return DamagedStream("XZ", "not a valid stream");
                default:
                    return DamagedStream("XZ",
                                         "its integrity check failed or the stream is not valid");
            }
            if (size > 0) {
                data = m_out.get();
                return Failure{};
            }
            m_want = 1;
            if (m_in.left == before) {
                if (m_in.InputEnded()) return StreamEndsEarly("XZ");
                m_want = m_in.left + 1;
            }
        }
    }

    // liblzma leaves bytes past the end of the stream in the window, so nothing is held back here
    // or in Unread.
    std::uint64_t Consumed() const override { return m_in.Taken(); }
    void Unread(const unsigned char*& data, std::size_t& size) const override {
        m_in.Unread(0, data, size);
    }

  private:
    Failure StartStream() {
        const lzma_ret status = lzma_stream_decoder(&m_stream, m_limit ? m_limit : UINT64_MAX, 0);
        if (status != LZMA_OK) return Fail(ENGINE_ERR_MEMORY);
        return Failure{};
    }

    // After a stream's footer: the stream padding that follows taken, whether
    // another stream follows.
    Failure AfterStream(bool& follows) {
        for (;;) {
            if (Failure failure = m_in.Fill(m_input, sizeof kMagic)) return failure;
            follows =
                m_in.left >= sizeof kMagic && std::memcmp(m_in.next, kMagic, sizeof kMagic) == 0;
            if (follows || m_in.left < 4 ||
                !std::all_of(m_in.next, m_in.next + 4,
                             [](unsigned char byte) { return byte == 0; }))
                return Failure{};
            m_in.next += 4;
            m_in.left -= 4;
        }
    }

    CompressedInput& m_input;
    const DecoderSetup m_setup;
    InputWindow m_in;
    lzma_stream m_stream = LZMA_STREAM_INIT;
    std::unique_ptr<unsigned char[]> m_out;
    std::size_t m_capacity = 0;
    std::uint64_t m_limit = 0;
    bool m_started = false, m_between = false, m_ended = false;
    std::size_t m_want = 1;
};

}  // namespace

std::unique_ptr<Decoder> MakeXzDecoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::make_unique<XzDecoder>(input, setup);
}

}  // namespace engine
