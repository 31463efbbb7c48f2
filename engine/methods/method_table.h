#pragma once
// The compression methods the unzip engine reads itself: one row per method code,
// one file per decoder (see decoder.h for what a decoder promises, and how it
// reports the end of its compressed stream). Adding a method is one row here and
// one file beside this one.
//
// Stored members (method 0) have no decoder: their bytes are the data.

#include <cstdint>
#include <memory>
#include <string>

#include "decoder.h"

namespace engine {

using DecoderFactory = std::unique_ptr<Decoder> (*)(CompressedInput& input,
                                                    const DecoderSetup& setup);

struct MethodRow {
    std::int32_t code;
    const char* name;
    DecoderFactory make;  // cheap: the decoder takes its memory on its first Next
    // The decoder hands out bounded pieces from bounded memory, so its members are
    // decoded on the worker pool whatever their size. A method without it would be
    // read on the calling thread.
    bool streamsInPieces;
};

// The row of `code`, or null when the engine does not read that method.
const MethodRow* FindMethod(std::int32_t code);

// "method PPMd is not supported" (or "method 77 ...") for a code without a row.
std::string UnsupportedMethodText(std::int32_t code);

// The decoders, one per file.
std::unique_ptr<Decoder> MakeInflateDecoder(CompressedInput& input, const DecoderSetup& setup);
std::unique_ptr<Decoder> MakeDeflate64Decoder(CompressedInput& input, const DecoderSetup& setup);
std::unique_ptr<Decoder> MakeBzip2Decoder(CompressedInput& input, const DecoderSetup& setup);
// BZip2 decoded a block or two at a time whatever the member's size (the BZip2
// decoder takes it for members of a known, large enough compressed size).
std::unique_ptr<Decoder> MakeBzip2BlockDecoder(CompressedInput& input, const DecoderSetup& setup);
std::unique_ptr<Decoder> MakeLzmaDecoder(CompressedInput& input, const DecoderSetup& setup);
std::unique_ptr<Decoder> MakeXzDecoder(CompressedInput& input, const DecoderSetup& setup);
std::unique_ptr<Decoder> MakeZstdDecoder(CompressedInput& input, const DecoderSetup& setup);

}  // namespace engine
