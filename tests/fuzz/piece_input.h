#pragma once
// A decoder's compressed input handed out from a buffer in pieces of at most `piece`
// bytes, for the fuzz targets that compare readings in pieces of different sizes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "methods/decoder.h"

class PieceInput : public engine::CompressedInput {
  public:
    PieceInput(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : m_data(data), m_size(size), m_piece(piece) {}
    std::int64_t Read(unsigned char* buffer, std::size_t size, engine::Failure&) override {
        const std::size_t count = std::min({size, m_piece, m_size - m_at});
        std::copy(m_data + m_at, m_data + m_at + count, buffer);
        m_at += count;
        return static_cast<std::int64_t>(count);
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size, m_piece, m_at = 0;
};
