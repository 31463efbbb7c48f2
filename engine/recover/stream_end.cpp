/*
 * Finds where a compressed member ends by decoding it and throwing the output away.
 * StreamEndFinderFor picks a decoder by method number from a fixed table; the decoder then pulls
 * chunks through the caller's callback until the stream ends, the input runs out, the caller stops
 * it or the data is refused. The two decoders share no state, so each call stands alone.
 */
#include "stream_end.h"

#include <bzlib.h>
#include <zlib.h>

#include <memory>
#include <new>

namespace engine {
namespace {

constexpr std::size_t kDiscard = 256u << 10;  // decoded bytes, counted and dropped

// zlib tells exactly how much of its input a raw deflate stream took.
StreamEnd DeflateEnd(const ChunkPull& pull) {
    StreamEnd end;
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kDiscard]);
    if (!out) return {StreamEnd::Result::NoMemory};
    z_stream stream{};
    // Negative window bits select raw deflate, as zip stores it, with no zlib header or checksum
    // around the stream.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return {StreamEnd::Result::NoMemory};
    std::uint64_t pulled = 0;
    for (;;) {
        if (stream.avail_in == 0) {
            const unsigned char* data = nullptr;
            const std::size_t size = pull(data);
            // Tested before `size` is used as a length, since the stop value is SIZE_MAX.
            if (size == kPullStopped) {
                end.result = StreamEnd::Result::Stopped;
                break;
            }
            if (size == 0) {
                end.result = StreamEnd::Result::Truncated;
                break;
            }
            // The chunk is not copied, so it must stay valid until the next pull.
            stream.next_in = const_cast<unsigned char*>(data);
            stream.avail_in = static_cast<uInt>(size);
            pulled += size;
        }
        // Every pass overwrites the same buffer, so memory use does not grow with the member.
        stream.next_out = out.get();
        stream.avail_out = kDiscard;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            end.result = StreamEnd::Result::Ended;
            // The last chunk usually runs past the end: with 131072 bytes pulled and 1072 left
            // unread, the stream took 130000.
            end.consumed = pulled - stream.avail_in;
            end.produced = stream.total_out;
            break;
        }
        if (status == Z_MEM_ERROR) {
            end.result = StreamEnd::Result::NoMemory;
            break;
        }
        // Z_BUF_ERROR only means no progress was possible this time, so the loop goes on.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            end.result = StreamEnd::Result::Damaged;
            break;
        }
    }
    // Every break leads here, so the decoder's memory is freed whatever the result.
    inflateEnd(&stream);
    return end;
}

// bzip2 likewise: the stream's end mark says where it ended.
StreamEnd Bzip2End(const ChunkPull& pull) {
    StreamEnd end;
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kDiscard]);
    if (!out) return {StreamEnd::Result::NoMemory};
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return {StreamEnd::Result::NoMemory};
    std::uint64_t pulled = 0, produced = 0;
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
            // bzip2 reads its input through a char*; it never writes to it.
            stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
            stream.avail_in = static_cast<unsigned>(size);
            pulled += size;
        }
        stream.next_out = reinterpret_cast<char*>(out.get());
        stream.avail_out = kDiscard;
        const int status = BZ2_bzDecompress(&stream);
        // Counted before the status is looked at, so the last call's output is included: 1000
        // bytes left free adds 261144.
        produced += kDiscard - stream.avail_out;
        if (status == BZ_STREAM_END) {
            end.result = StreamEnd::Result::Ended;
            end.consumed = pulled - stream.avail_in;
            end.produced = produced;
            break;
        }
        if (status == BZ_MEM_ERROR) {
            end.result = StreamEnd::Result::NoMemory;
            break;
        }
        if (status != BZ_OK) {
            end.result = StreamEnd::Result::Damaged;
            break;
        }
    }
    BZ2_bzDecompressEnd(&stream);
    return end;
}

struct Row {
    int method;
    StreamEndFinder finder;
};

constexpr Row kFinders[] = {
    {8, DeflateEnd},
    {12, Bzip2End},
};

}  // namespace

StreamEndFinder StreamEndFinderFor(int method) {
    for (const Row& row : kFinders)
        if (row.method == method) return row.finder;
    // Stored data, method 0, ends up here, so callers must test for null before calling.
    return nullptr;
}

}  // namespace engine
