// The BZip2 decoder's fuzz target: the input is a bzip2 stream (or several, or
// anything), decoded a block or two at a time (as members of a known, large enough
// compressed size are) and by the plain decoding, the input given in pieces of some
// hundreds of bytes. The two must agree on the bytes handed out, on the verdict and
// its words, and on where the stream ended; both must keep the decoder's promises
// (pieces no larger than a piece, a stream length within the input, the bytes left
// unread those after it).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "methods/method_table.h"
#include "piece_input.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bzip2 fuzz: %s\n", what);
    std::abort();
}

struct Reading {
    std::string out;
    engine::Failure failure;
    bool cut = false;
    std::uint64_t consumed = 0;
};

// A bomb is cut short at this size: what matters here is the decoding.
constexpr std::size_t kEnough = 8u << 20;

Reading Decode(const std::uint8_t* data, std::size_t size, bool blocks) {
    PieceInput input(data, size, 300);
    engine::DecoderSetup setup;  // the size unknown: the plain decoding
    std::unique_ptr<engine::Decoder> decoder = blocks ? engine::MakeBzip2BlockDecoder(input, setup)
                                                      : engine::MakeBzip2Decoder(input, setup);
    Reading reading;
    for (;;) {
        const unsigned char* bytes = nullptr;
        std::size_t count = 0;
        reading.failure = decoder->Next(bytes, count);
        if (reading.failure) return reading;
        if (count > engine::kDecodedPiece) Fail("a piece larger than a piece");
        if (count == 0) break;
        reading.out.append(reinterpret_cast<const char*>(bytes), count);
        if (reading.out.size() >= kEnough) {
            reading.out.resize(kEnough);
            reading.cut = true;
            return reading;
        }
    }
    reading.consumed = decoder->Consumed();
    if (reading.consumed > size) Fail("the stream is longer than the input");
    const unsigned char* unread = nullptr;
    std::size_t unreadSize = 0;
    decoder->Unread(unread, unreadSize);
    if (reading.consumed + unreadSize > size) Fail("more bytes left unread than the input holds");
    if (unreadSize > 0 &&
        std::string(reinterpret_cast<const char*>(unread), unreadSize) !=
            std::string(reinterpret_cast<const char*>(data + reading.consumed), unreadSize))
        Fail("the bytes left unread are not those after the stream");
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Reading blocks = Decode(data, size, true);
    const Reading plain = Decode(data, size, false);
    // Before a failure the plain decoding may keep back the last piece it decoded
    // (libbz2 gives it with the error when the input came in one go): there the
    // shorter output is the start of the longer.
    const std::size_t common = std::min(blocks.out.size(), plain.out.size());
    if (blocks.out.compare(0, common, plain.out, 0, common) != 0)
        Fail("the readings disagree on the data");
    if (blocks.cut || plain.cut) return 0;
    if (!blocks.failure && !plain.failure && blocks.out.size() != plain.out.size())
        Fail("the readings disagree on the data's length");
    if (blocks.failure.error != plain.failure.error ||
        blocks.failure.detail != plain.failure.detail)
        Fail("the readings disagree on the verdict");
    if (!blocks.failure && blocks.consumed != plain.consumed)
        Fail("the readings disagree on the stream's end");
    return 0;
}
