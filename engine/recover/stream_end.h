#pragma once
// Where a member's compressed stream ends, found by decoding it: a member written
// with a data descriptor and no sizes in its local header ends where its
// compressed stream says it ends, and nothing else tells.
//
// One row per compression method that ends by itself (deflate, bzip2, ...): a
// decoder added for another method adds its row in stream_end.cpp and nothing
// else. The decoded bytes are counted and dropped; their CRC is checked when the
// member is extracted.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace engine {

struct StreamEnd {
    enum class Result {
        Ended,      // the stream ended: `consumed` bytes of input, `produced` of output
        Truncated,  // the input ran out first (the file is cut short)
        Damaged,    // the decoder refused the input
        Stopped,    // `pull` asked to stop (a Cancel)
        NoMemory,
        Unsupported,  // a variant the decoder does not read (a dictionary past the limit)
    };
    Result result = Result::Damaged;
    std::uint64_t consumed = 0, produced = 0;
};

// The next piece of the member's compressed bytes, in order. Returns its size and
// sets `data`; 0 when no bytes are left. Returns SIZE_MAX to stop the search.
using ChunkPull = std::function<std::size_t(const unsigned char*& data)>;
constexpr std::size_t kPullStopped = SIZE_MAX;

// Decodes what `pull` hands out until the stream ends. Reads past the end as it
// pleases: `consumed` says where the stream ended.
using StreamEndFinder = StreamEnd (*)(const ChunkPull& pull);

// The finder for zip compression method `method`, or null when this engine cannot
// tell where such a stream ends (stored data has no end of its own).
StreamEndFinder StreamEndFinderFor(int method);

}  // namespace engine
