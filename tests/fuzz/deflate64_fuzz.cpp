// The Deflate64 decoder's fuzz target. The first byte chooses what the rest is:
//
//  - a Deflate64 stream (first byte even): decoded with the input given whole, given a
//    few bytes at a time, and given some tens of bytes at a time (the second byte says
//    how many), so that the decoder's fast loop runs throughout, never, and in turn
//    with its careful one; the readings must agree on the bytes, the verdict and
//    where the stream ended.
//  - plain data (first byte odd): deflated by zlib in a form that Deflate64 reads
//    the same way (stored blocks, or Huffman codes without matches, so never the
//    length code whose meaning differs), then decoded: it must give the data back.
//
// Every reading must keep the decoder's promises: pieces no larger than a piece, and
// at the end a stream length within the input.

#include <zlib.h>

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
    std::fprintf(stderr, "deflate64 fuzz: %s\n", what);
    std::abort();
}

struct Reading {
    std::string out;
    bool failed = false;
    std::uint64_t consumed = 0;
};

Reading Decode(const std::uint8_t* data, std::size_t size, std::size_t piece) {
    PieceInput input(data, size, piece);
    engine::DecoderSetup setup;
    std::unique_ptr<engine::Decoder> decoder = engine::MakeDeflate64Decoder(input, setup);
    Reading reading;
    for (;;) {
        const unsigned char* bytes = nullptr;
        std::size_t count = 0;
        if (decoder->Next(bytes, count)) {
            reading.failed = true;
            return reading;
        }
        if (count > engine::kDecodedPiece) Fail("a piece larger than a piece");
        if (count == 0) break;
        reading.out.append(reinterpret_cast<const char*>(bytes), count);
        // A bomb is cut short: what matters here is the decoding, not its size.
        if (reading.out.size() > (4u << 20)) {
            reading.failed = true;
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
    if (size < 2) return 0;
    const std::uint8_t mode = data[0], piece = data[1];
    data += 2;
    size -= 2;
    if (mode % 2 == 0) {
        const Reading whole = Decode(data, size, size + 1);
        for (const std::size_t each : {std::size_t{piece} % 13 + 1, std::size_t{piece} + 24}) {
            const Reading pieces = Decode(data, size, each);
            if (whole.failed != pieces.failed) Fail("the readings disagree on the verdict");
            if (!whole.failed && (whole.out != pieces.out || whole.consumed != pieces.consumed))
                Fail("the readings disagree on the data");
        }
        return 0;
    }
    // Plain data through zlib: stored (level 0) or Huffman codes alone (zlib picks
    // fixed or dynamic codes per block).
    z_stream stream{};
    const int level = mode % 4 == 1 ? 0 : 6;
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) != Z_OK) return 0;
    std::string packed(deflateBound(&stream, static_cast<uLong>(size)) + 16, '\0');
    stream.next_in = const_cast<std::uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(packed.size() - stream.avail_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return 0;
    const Reading reading =
        Decode(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), piece % 13 + 1);
    if (reading.failed) Fail("a deflate stream without matches was refused");
    if (reading.out != std::string(reinterpret_cast<const char*>(data), size))
        Fail("the data came back changed");
    if (reading.consumed != packed.size()) Fail("the stream's end was not found where it is");
    return 0;
}
