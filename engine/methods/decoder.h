#pragma once
// One compression method's decoder: it pulls a member's compressed bytes from a
// CompressedInput and hands out the plain bytes in bounded pieces.
//
// The end of the compressed stream. Every decoder finds the end of its stream in
// the data itself: deflate and Deflate64 at the end of the final block, bzip2 at
// the end-of-stream marker (after every stream that follows directly), LZMA at its
// end marker (or, in the form without one, once the member's recorded size came
// out), XZ at the end of the stream's footer, Zstandard at the end of a frame that
// no further frame follows. There Next gives a piece of size 0 and no failure.
// Consumed() then tells how many compressed bytes the stream took up, and Unread()
// the bytes the decoder read from the input past that end (they belong to whatever
// follows the stream: a data descriptor, the next record). So a reader that does not
// know a member's compressed size (a member streamed with a data descriptor) reads
// the stream to its end and goes on at input offset Consumed().
//
// Input that ends before the stream does is a data error ("ends early"). A decoder
// never checks the CRC or the recorded size: its caller does.
//
// A decoder is used by one thread at a time; it may be made on one thread and used
// on another. Its memory is bounded: its buffers (at most kDecodedPiece for the
// output and kCompressedPiece for the input) plus the method's dictionary, which
// the decoder refuses (ENGINE_ERR_UNSUPPORTED, before any output) when the stream
// declares more than setup.dictionaryLimit.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/failure.h"

namespace engine {

constexpr std::uint64_t kUnknownSize = UINT64_MAX;
// The largest piece of plain data handed out at a time, and of compressed data read
// from the input at a time.
constexpr std::size_t kDecodedPiece = 1u << 20;
constexpr std::size_t kCompressedPiece = 256u << 10;
// The set limit on a method's declared dictionary (LZMA, XZ, Zstandard's window).
constexpr std::uint64_t kDictionaryLimit = 64u << 20;

// Where a decoder reads the compressed bytes, in order.
class CompressedInput {
  public:
    virtual ~CompressedInput() = default;
    // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of the
    // input, or -1 on a failure (then `failure` says what).
    virtual std::int64_t Read(unsigned char* buffer, std::size_t size, Failure& failure) = 0;
};

// What a decoder is told about the member.
struct DecoderSetup {
    std::uint64_t size = kUnknownSize;            // plain bytes, when known
    std::uint64_t compressedSize = kUnknownSize;  // a hint for buffer sizes only
    std::uint64_t dictionaryLimit = kDictionaryLimit;
};

class Decoder {
  public:
    virtual ~Decoder() = default;
    // The next piece of plain data, at most kDecodedPiece bytes, in the decoder's own
    // buffer (valid until the next call). Size 0 without a failure: the stream
    // ended (see above). A failure ends the decoding: ENGINE_ERR_DATA for damaged or
    // cut short data, ENGINE_ERR_UNSUPPORTED for a dictionary past the limit or a
    // variant of the method that is not read, ENGINE_ERR_MEMORY, or the input's own.
    virtual Failure Next(const unsigned char*& data, std::size_t& size) = 0;
    // After the end: compressed bytes that made up the stream.
    virtual std::uint64_t Consumed() const = 0;
    // After the end: bytes read from the input past the stream's end.
    virtual void Unread(const unsigned char*& data, std::size_t& size) const = 0;
};

// A buffer of compressed bytes filled from a CompressedInput, for decoders that
// take their input from a pointer and a count. The bytes taken are counted, and up
// to kBack bytes taken before `next` stay readable (a decoder that reads ahead into
// a bit buffer hands those back at the end).
class InputWindow {
  public:
    static constexpr std::size_t kBack = 16;
    // False when memory runs out.
    bool Allocate(const DecoderSetup& setup);
    // Reads until at least `want` bytes are not yet taken, or the input ended.
    Failure Fill(CompressedInput& input, std::size_t want = 1);
    // The input has ended (bytes may still be left).
    bool InputEnded() const { return m_ended; }
    const unsigned char* next = nullptr;  // the bytes not yet taken
    std::size_t left = 0;
    // Bytes taken by the decoder so far.
    std::uint64_t Taken() const { return m_read - left; }
    // The bytes not yet taken, with the last `heldBack` taken ones before them.
    void Unread(std::size_t heldBack, const unsigned char*& data, std::size_t& size) const;

  private:
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::uint64_t m_read = 0;
    bool m_ended = false;
};

// The size of a decoder's output buffer: a piece, or less for a small member.
std::size_t OutputCapacity(const DecoderSetup& setup);

// A data error of a decoder: `what` in plain words.
Failure DamagedStream(const char* method, const char* what);
// The input ended before the stream did.
Failure StreamEndsEarly(const char* method);
// A declared dictionary past the limit: `what` is "LZMA dictionary" or the like,
// `declared` 0 when not known.
Failure DictionaryTooLarge(const char* what, std::uint64_t declared, std::uint64_t limit);

}  // namespace engine
