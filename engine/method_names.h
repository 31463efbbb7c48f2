#pragma once
// The real names of the zip format's compression method codes, for listings and
// messages ("Deflate64", "Zstandard"). Shared by the engines and the cli; the
// window's method column keeps its own names.

#include <cstdint>

namespace engine {

// The method's name, or null for a code the zip format does not assign.
constexpr const char* MethodRealName(std::int32_t code) {
    switch (code) {
        case 0:
            return "Store";
        case 1:
            return "Shrink";
        case 2:
            return "Reduce1";
        case 3:
            return "Reduce2";
        case 4:
            return "Reduce3";
        case 5:
            return "Reduce4";
        case 6:
            return "Implode";
        case 7:
            return "Tokenize";
        case 8:
            return "Deflate";
        case 9:
            return "Deflate64";
        case 10:
            return "DCL Implode";
        case 12:
            return "BZip2";
        case 14:
            return "LZMA";
        case 16:
            return "CMPSC";
        case 18:
            return "TERSE";
        case 19:
            return "LZ77";
        case 20:
            return "Zstandard";  // the code first given to it, since replaced by 93
        case 93:
            return "Zstandard";
        case 94:
            return "MP3";
        case 95:
            return "XZ";
        case 96:
            return "JPEG";
        case 97:
            return "WavPack";
        case 98:
            return "PPMd";
        case 99:
            return "AES";
        default:
            return nullptr;
    }
}

}  // namespace engine
