/*
 * Finds the decoder factory for a zip method code by scanning one constant table, and words the
 * refusal for codes without a row.
 */
#include "method_table.h"

#include "method_names.h"

namespace engine {
namespace {

// Codes 20 and 93 lead to the same Zstandard decoder. Rows are static, so pointers to them stay
// valid.
constexpr MethodRow kMethods[] = {
    {8, "Deflate", MakeInflateDecoder, true}, {9, "Deflate64", MakeDeflate64Decoder, true},
    {12, "BZip2", MakeBzip2Decoder, true},    {14, "LZMA", MakeLzmaDecoder, true},
    {20, "Zstandard", MakeZstdDecoder, true}, {93, "Zstandard", MakeZstdDecoder, true},
    {95, "XZ", MakeXzDecoder, true},
};

}  // namespace

const MethodRow* FindMethod(std::int32_t code) {
    for (const MethodRow& row : kMethods)
        if (row.code == code) return &row;
    return nullptr;
}

std::string UnsupportedMethodText(std::int32_t code) {
    const char* name = MethodRealName(code);
    return "method " + (name ? std::string(name) : std::to_string(code)) + " is not supported";
}

}  // namespace engine
