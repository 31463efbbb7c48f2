// BZip2 (method 12) through libbz2. Streams that follow each other directly (as
// parallel compressors write them) are read as one.
#include <bzlib.h>

#include <cstring>

#include "engine_block.h"
#include "method_table.h"

namespace engine {
namespace {

// Reads four bytes, so the caller must have that many left: the BZh signature and a block size
// digit from 1 to 9.
bool StreamFollows(const unsigned char* bytes) {
    return bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' &&
           bytes[3] <= '9';
}

// Opens and closes one bz_stream anew for each stream in the input, while the input window and
// output buffer live on across them.
class Bzip2Decoder : public Decoder {
  public:
    Bzip2Decoder(CompressedInput& input, const DecoderSetup& setup)
        : m_input(input), m_setup(setup) {}
    ~Bzip2Decoder() override {
        if (m_started) BZ2_bzDecompressEnd(&m_stream);
    }

    Failure Next(const unsigned char*& data, std::size_t& size) override {
        size = 0;
        if (m_ended) return Failure{};
        if (!m_out) {
            m_capacity = OutputCapacity(m_setup);
            m_out.reset(new (std::nothrow) unsigned char[m_capacity]);
            if (!m_out || !m_in.Allocate(m_setup)) return Fail(ENGINE_ERR_MEMORY);
        }
        for (;;) {
            if (!m_started) {
                // A stream begins here, or (after the first) the data has ended.
                if (Failure failure = m_in.Fill(m_input, 4)) return failure;
                // The first stream skips this test, so a bad signature there reaches libbz2 and is
                // reported as damage, not taken for the end of the data.
                if (m_any && (m_in.left < 4 || !StreamFollows(m_in.next))) {
                    m_ended = true;
                    return Failure{};
                }
                std::memset(&m_stream, 0, sizeof m_stream);
                const int status = BZ2_bzDecompressInit(&m_stream, 0, 0);
                if (status == BZ_MEM_ERROR) return Fail(ENGINE_ERR_MEMORY);
                if (status != BZ_OK) return Fail(ENGINE_ERR_INTERNAL);
                m_started = m_any = true;
            }
            if (Failure failure = m_in.Fill(m_input, m_want)) return failure;
            const std::size_t before = m_in.left;
            m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(m_in.next));
            m_stream.avail_in = static_cast<unsigned>(m_in.left);
            m_stream.next_out = reinterpret_cast<char*>(m_out.get());
            m_stream.avail_out = static_cast<unsigned>(m_capacity);
            const int status = BZ2_bzDecompress(&m_stream);
            // libbz2 moved its own pointer and count; copying them back keeps Taken right and
            // leaves bytes past the stream's end for the next signature check or Unread.
            m_in.left = m_stream.avail_in;
            m_in.next = reinterpret_cast<const unsigned char*>(m_stream.next_in);
            size = m_capacity - m_stream.avail_out;
            if (status == BZ_STREAM_END) {
                BZ2_bzDecompressEnd(&m_stream);
                m_started = false;
            } else if (status == BZ_MEM_ERROR) {
                return Fail(ENGINE_ERR_MEMORY);
            } else if (status != BZ_OK) {
                return DamagedStream("BZip2", "not a valid stream");
            }
            // Size 0 would tell the caller that the data ended, so a stream without output loops
            // on to whatever follows it instead of returning.
            if (size > 0) {
                data = m_out.get();
                return Failure{};
            }
            m_want = 1;
            // An open stream gave no output and took no input, so it needs more. With 5 bytes
            // left, Fill must then reach 6; if the input has ended, the stream was cut short.
            if (m_started && m_in.left == before) {
                if (m_in.InputEnded()) return StreamEndsEarly("BZip2");
                m_want = m_in.left + 1;
            }
        }
    }

    std::uint64_t Consumed() const override { return m_in.Taken(); }
    void Unread(const unsigned char*& data, std::size_t& size) const override {
        // Bytes libbz2 did not take are already back in the window, so none before next need
        // handing back.
        m_in.Unread(0, data, size);
    }

  private:
    CompressedInput& m_input;
    const DecoderSetup m_setup;
    InputWindow m_in;
    // libbz2 keeps a pointer back to this struct, so it must stay at one address while a stream is
    // open.
    bz_stream m_stream{};
    std::unique_ptr<unsigned char[]> m_out;
    std::size_t m_capacity = 0;
    bool m_started = false, m_any = false, m_ended = false;
    std::size_t m_want = 1;
};

}  // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::make_unique<Bzip2Decoder>(input, setup);
}

}  // namespace engine
