// Deflate (method 8), streamed by ISA-L's inflater.
#include <isa-l/igzip_lib.h>

#include <new>

#include "engine_block.h"
#include "method_table.h"

namespace engine {
namespace {

// Sets itself up on the first Next, then returns at most one buffer of output per call. The
// returned data points into m_out, which the next call overwrites, so the caller must use it
// first. Success with size 0 means the stream has ended.
class InflateDecoder : public Decoder {
  public:
    InflateDecoder(CompressedInput& input, const DecoderSetup& setup)
        : m_input(input), m_setup(setup) {}

    Failure Next(const unsigned char*& data, std::size_t& size) override {
        size = 0;
        if (!m_state) {
            m_state.reset(new (std::nothrow) inflate_state);
            m_capacity = OutputCapacity(m_setup);
            m_out.reset(new (std::nothrow) unsigned char[m_capacity]);
            if (!m_state || !m_out || !m_in.Allocate(m_setup)) return Fail(ENGINE_ERR_MEMORY);
            isal_inflate_init(m_state.get());
            m_state->crc_flag = ISAL_DEFLATE;  // raw deflate
        }
        inflate_state& stream = *m_state;
        for (;;) {
            // Tested before any input is read: the last piece of output goes out first, and the
            // following call lands here to report the end. With 19 bits still in the bit buffer,
            // 19 / 8 gives 2 held-back bytes; the other 3 bits belong to a byte already used.
            if (stream.block_state == ISAL_BLOCK_FINISH) {
                // The inflater may hold whole bytes past the end in its bit buffer.
                if (!m_ended)
                    m_heldBack = stream.read_in_length > 0 ? stream.read_in_length / 8 : 0;
                m_ended = true;
                return Failure{};
            }
            if (Failure failure = m_in.Fill(m_input, m_want)) return failure;
            const std::size_t before = m_in.left;
            stream.next_in = const_cast<unsigned char*>(m_in.next);
            stream.avail_in = static_cast<std::uint32_t>(m_in.left);
            stream.next_out = m_out.get();
            stream.avail_out = static_cast<std::uint32_t>(m_capacity);
            const int status = isal_inflate(&stream);
            m_in.next = stream.next_in;
            m_in.left = stream.avail_in;
            if (status < 0) return DamagedStream("deflate", "not a valid stream");
            size = m_capacity - stream.avail_out;
            if (size > 0) {
                data = m_out.get();
                return Failure{};
            }
            // No progress: more input is needed, unless there is none.
            m_want = 1;
            // Neither output nor input moved, so the same bytes would stall again. With 3 bytes
            // left, asking for 4 makes the next Fill bring in something new.
            if (stream.block_state != ISAL_BLOCK_FINISH && m_in.left == before) {
                if (m_in.InputEnded()) return StreamEndsEarly("deflate");
                m_want = m_in.left + 1;
            }
        }
    }

    // Bytes in the bit buffer count as consumed until Next has reported the end, because
    // m_heldBack is 0 before that.
    std::uint64_t Consumed() const override { return m_in.Taken() - m_heldBack; }
    void Unread(const unsigned char*& data, std::size_t& size) const override {
        m_in.Unread(m_heldBack, data, size);
    }

  private:
    CompressedInput& m_input;
    const DecoderSetup m_setup;
    InputWindow m_in;
    std::unique_ptr<inflate_state> m_state;
    std::unique_ptr<unsigned char[]> m_out;
    std::size_t m_capacity = 0;
    bool m_ended = false;
    std::size_t m_heldBack = 0;
    std::size_t m_want = 1;  // input bytes wanted before the next call
};

}  // namespace

std::unique_ptr<Decoder> MakeInflateDecoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::make_unique<InflateDecoder>(input, setup);
}

}  // namespace engine
