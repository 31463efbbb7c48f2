/*
 * Decodes a member's compressed bytes just to learn where its stream ends, throwing the output
 * away. StreamEndFinderFor looks a method number up in kFinders and hands back a plain function.
 * Method 8 runs zlib directly, while the other rows build a decoder from the engine's method table
 * and feed it through PulledInput. Both paths draw pieces from the caller's pull in order and turn
 * failures into the same StreamEnd results.
 */
#include "stream_end.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine_block.h"
#include "methods/method_table.h"

namespace engine {
namespace {

constexpr std::size_t kDiscard = 256u << 10;  // decoded bytes, counted and dropped

// zlib tells exactly how much of its input a raw deflate stream took.
StreamEnd DeflateEnd(const ChunkPull& pull) {
    StreamEnd end;
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kDiscard]);
    if (!out) return {StreamEnd::Result::NoMemory};
    z_stream stream{};
    // Negative window bits select raw deflate, without the zlib header and checksum, which is how
    // zip members hold it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return {StreamEnd::Result::NoMemory};
    std::uint64_t pulled = 0;
    for (;;) {
        if (stream.avail_in == 0) {
            const unsigned char* data = nullptr;
            const std::size_t size = pull(data);
            if (size == kPullStopped) {
                end.result = StreamEnd::Result::Stopped;
                break;
            }
            if (size == 0) {
                end.result = StreamEnd::Result::Truncated;
                break;
            }
            // zlib declares next_in without const, but inflate only reads from it. The piece must
            // stay valid until the next pull, which comes once avail_in is 0.
            stream.next_in = const_cast<unsigned char*>(data);
            stream.avail_in = static_cast<uInt>(size);
            pulled += size;
        }
        stream.next_out = out.get();
        stream.avail_out = kDiscard;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            end.result = StreamEnd::Result::Ended;
            // The last piece usually runs on past the stream: with 5,000 bytes pulled and 1,200
            // left in avail_in, the stream took 3,800.
            end.consumed = pulled - stream.avail_in;
            end.produced = stream.total_out;
            break;
        }
        if (status == Z_MEM_ERROR) {
            end.result = StreamEnd::Result::NoMemory;
            break;
        }
        // Z_BUF_ERROR only means that no progress was possible this time, so the loop goes on with
        // a fresh output buffer.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            end.result = StreamEnd::Result::Damaged;
            break;
        }
    }
    inflateEnd(&stream);
    return end;
}

// The other methods of the engine's table end by themselves too: their decoder
// says where (decoder.h), and its input tells a cut-short stream from a damaged one.
// BZip2 among them: its decoder reads on through the streams that follow each other
// (as parallel compressors write them), where libbz2 alone stops after the first.
class PulledInput : public CompressedInput {
  public:
    explicit PulledInput(const ChunkPull& pull) : m_pull(pull) {}
    // Fills the buffer across pieces: for a size of 100 and pieces of 60 and 70, it copies 60 and
    // 40 and keeps 30 for the next call. A short count comes only at the end or a stop, after
    // which the pull is not called again.
    std::int64_t Read(unsigned char* buffer, std::size_t size, Failure& failure) override {
        if (m_stopped || m_ended) {
            if (m_stopped) failure = Fail(ENGINE_ERR_CANCELLED);
            return m_stopped ? -1 : 0;
        }
        std::size_t given = 0;
        while (given < size) {
            if (m_left == 0) {
                const std::size_t got = m_pull(m_data);
                if (got == kPullStopped) {
                    m_stopped = true;
                    break;
                }
                if (got == 0) {
                    m_ended = true;
                    break;
                }
                m_left = got;
            }
            const std::size_t take = std::min(m_left, size - given);
            std::memcpy(buffer + given, m_data, take);
            m_data += take;
            m_left -= take;
            given += take;
        }
        // Bytes copied before a stop are delivered first; the next call then reports the cancel.
        if (given == 0 && m_stopped) {
            failure = Fail(ENGINE_ERR_CANCELLED);
            return -1;
        }
        return static_cast<std::int64_t>(given);
    }
    bool Ended() const { return m_ended; }
    bool Stopped() const { return m_stopped; }

  private:
    const ChunkPull& m_pull;
    const unsigned char* m_data = nullptr;
    std::size_t m_left = 0;
    bool m_ended = false, m_stopped = false;
};

// The method is a template argument because a StreamEndFinder is a bare function pointer with no
// room for it.
template <int Method>
StreamEnd TableDecoderEnd(const ChunkPull& pull) {
    const MethodRow* row = FindMethod(Method);
    if (!row) return {StreamEnd::Result::Unsupported};
    // Declared before the decoder that is handed it, so it is destroyed after it.
    PulledInput input(pull);
    std::unique_ptr<Decoder> decoder;
    try {
        decoder = row->make(input, DecoderSetup{});
    } catch (const std::bad_alloc&) {
        return {StreamEnd::Result::NoMemory};
    }
    if (!decoder) return {StreamEnd::Result::NoMemory};
    StreamEnd end;
    for (;;) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        Failure failure = decoder->Next(data, size);
        if (failure) {
            // The order matters: a stop or a specific error wins, and only a remaining failure is
            // judged by whether the input had run out.
            if (failure.error == ENGINE_ERR_CANCELLED || input.Stopped())
                end.result = StreamEnd::Result::Stopped;
            else if (failure.error == ENGINE_ERR_MEMORY)
                end.result = StreamEnd::Result::NoMemory;
            else if (failure.error == ENGINE_ERR_UNSUPPORTED)
                end.result = StreamEnd::Result::Unsupported;
            else if (input.Ended())
                end.result = StreamEnd::Result::Truncated;
            else
                end.result = StreamEnd::Result::Damaged;
            return end;
        }
        if (size == 0) break;
        end.produced += size;
    }
    end.result = StreamEnd::Result::Ended;
    // Taken from the decoder, not from the bytes handed out, since Read may have given it more
    // than the stream holds.
    end.consumed = decoder->Consumed();
    return end;
}

struct Row {
    int method;
    StreamEndFinder finder;
};

constexpr Row kFinders[] = {
    {8, DeflateEnd},           {9, TableDecoderEnd<9>},   {12, TableDecoderEnd<12>},
    {14, TableDecoderEnd<14>}, {20, TableDecoderEnd<20>}, {93, TableDecoderEnd<93>},
    {95, TableDecoderEnd<95>},
};

}  // namespace

StreamEndFinder StreamEndFinderFor(int method) {
    for (const Row& row : kFinders)
        if (row.method == method) return row.finder;
    return nullptr;
}

}  // namespace engine
