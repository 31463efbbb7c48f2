// Deflate64 (method 9): deflate as its format description gives it, with the
// enhanced form's differences: a window of 64 KiB, length code 285 meaning 3 plus
// 16 extra bits (3 to 65538 bytes), and distance codes 30 and 31 (32769 and 49153,
// 14 extra bits each).
//
// Huffman codes are decoded through tables: a first-level table indexed by the next
// kLitRoot (kDistRoot) bits of the input, whose entries either give the symbol at
// once or point to a second-level table for the longer codes. The input is read
// through a 64-bit bit buffer, refilled eight bytes at a time. Output goes to a
// buffer that keeps the last 64 KiB before the piece being made, so matches copy
// within one buffer.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "engine_block.h"
#include "method_table.h"

namespace engine {
namespace {

constexpr std::size_t kWindow = 1u << 16;
constexpr std::size_t kSlack = 64;  // room for copies that write a few bytes too many
constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLitRoot = 10, kDistRoot = 8, kPrecodeRoot = 7;
constexpr unsigned kLitSymbols = 288, kDistSymbols = 32, kPrecodeSymbols = 19;

// A table entry, 32 bits: bits 0-4 the code bits it takes (for a pointer to a
// second-level table: the first level's bits), bits 5-7 its kind, bits 8-12 the
// extra bits that follow (for a pointer: the second-level table's bits), bits 16-31
// the value (literal, base length or distance, precode symbol, second-level start).
enum Kind : std::uint32_t {
    kLiteral = 0 << 5,
    kBase = 1 << 5,  // a length or distance: value + extra bits
    kEndOfBlock = 2 << 5,
    kSubtable = 3 << 5,
    kInvalid = 4 << 5,
};
constexpr std::uint32_t kKindMask = 7 << 5;

constexpr std::uint32_t Entry(std::uint32_t kind, std::uint32_t bits, std::uint32_t extra,
                              std::uint32_t value) {
    return value << 16 | extra << 8 | kind | bits;
}

// Lengths for symbols 257 to 285, and distances for codes 0 to 31.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::uint16_t kDistanceBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                             17,   25,   33,   49,    65,    97,    129,   193,
                                             257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                             4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistanceExtra[32] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                             4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                             10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which the code lengths of the precode are given.
constexpr std::uint8_t kPrecodeOrder[kPrecodeSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

std::uint32_t LiteralEntry(unsigned symbol) {
    if (symbol < 256) return Entry(kLiteral, 0, 0, symbol);
    if (symbol == 256) return Entry(kEndOfBlock, 0, 0, 0);
    if (symbol <= 285)
        return Entry(kBase, 0, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
    return Entry(kInvalid, 0, 0, 0);  // 286 and 287 take part in the code but never occur
}

std::uint32_t DistanceEntry(unsigned symbol) {
    return Entry(kBase, 0, kDistanceExtra[symbol], kDistanceBase[symbol]);
}

std::uint32_t PrecodeEntry(unsigned symbol) { return Entry(kLiteral, 0, 0, symbol); }

// The table of the canonical Huffman code with these code lengths. Every
// second-level table has the same size, 2^(longest - root). A code that is
// incomplete leaves entries kInvalid; an over-subscribed one is refused.
template <std::size_t Capacity>
bool BuildTable(const std::uint8_t* lengths, unsigned count, unsigned root,
                std::uint32_t (*entry)(unsigned), std::array<std::uint32_t, Capacity>& table) {
    unsigned perLength[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    int open = 1;
    unsigned longest = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        open = open * 2 - static_cast<int>(perLength[length]);
        if (open < 0) return false;
        if (perLength[length]) longest = length;
    }
    const unsigned subBits = longest > root ? longest - root : 0;
    const std::size_t rootSize = std::size_t{1} << root;
    std::fill(table.begin(), table.begin() + rootSize, Entry(kInvalid, 0, 0, 0));
    std::size_t used = rootSize;

    // The first canonical code of each length.
    unsigned next[kMaxCodeLength + 2] = {};
    unsigned code = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        code = (code + perLength[length - 1]) << 1;
        next[length] = code;
    }
    for (unsigned s = 0; s < count; ++s) {
        const unsigned length = lengths[s];
        if (length == 0) continue;
        const unsigned assigned = next[length]++;
        // The code is read from the input lowest bit first: reverse it.
        unsigned reversed = 0;
        for (unsigned i = 0; i < length; ++i)
            reversed |= ((assigned >> i) & 1u) << (length - 1 - i);
        const std::uint32_t value = entry(s);
        if (length <= root) {
            for (std::size_t i = reversed; i < rootSize; i += std::size_t{1} << length)
                table[i] = value | length;
            continue;
        }
        const std::size_t first = reversed & (rootSize - 1);
        if ((table[first] & kKindMask) != kSubtable) {
            if (used + (std::size_t{1} << subBits) > Capacity) return false;
            table[first] = Entry(kSubtable, root, subBits, static_cast<std::uint32_t>(used));
            std::fill(table.begin() + used, table.begin() + used + (std::size_t{1} << subBits),
                      Entry(kInvalid, 0, 0, 0));
            used += std::size_t{1} << subBits;
        }
        const std::size_t start = table[first] >> 16;
        const unsigned rest = length - root;
        for (std::size_t i = reversed >> root; i < (std::size_t{1} << subBits);
             i += std::size_t{1} << rest)
            table[start + i] = value | rest;
    }
    return true;
}

inline std::uint64_t Load64(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;  // little-endian machines only, as the engine is built for
}

class Deflate64Decoder : public Decoder {
  public:
    Deflate64Decoder(CompressedInput& input, const DecoderSetup& setup)
        : m_input(input), m_setup(setup) {}

    Failure Next(const unsigned char*& data, std::size_t& size) override {
        size = 0;
        if (m_state == State::Done) return Failure{};
        if (!m_buffer) {
            m_capacity = OutputCapacity(m_setup);
            m_buffer.reset(new (std::nothrow) unsigned char[kWindow + m_capacity + kSlack]);
            if (!m_buffer || !m_in.Allocate(m_setup)) return Fail(ENGINE_ERR_MEMORY);
        }
        // Only the last 64 KiB handed out are kept for matches.
        if (m_pos > kWindow) {
            std::memmove(m_buffer.get(), m_buffer.get() + m_pos - kWindow, kWindow);
            m_pos = kWindow;
        }
        const std::size_t start = m_pos;
        m_end = m_pos + m_capacity;
        if (Failure failure = Run()) {
            m_state = State::Failed;
            return failure;
        }
        data = m_buffer.get() + start;
        size = m_pos - start;
        return Failure{};
    }

    std::uint64_t Consumed() const override { return m_in.Taken() - HeldBack(); }
    void Unread(const unsigned char*& data, std::size_t& size) const override {
        m_in.Unread(HeldBack(), data, size);
    }

  private:
    enum class State { Header, Stored, Huffman, Done, Failed };

    // Whole input bytes in the bit buffer that the stream did not take.
    std::size_t HeldBack() const {
        return m_bitCount / 8 > m_overrun ? m_bitCount / 8 - m_overrun : 0;
    }

    // Decodes until the piece is full or the stream ends.
    Failure Run() {
        if (m_state == State::Failed) return DamagedStream("Deflate64", "decoding failed before");
        if (m_copyLeft > 0 && !CopyPending()) return Failure{};
        for (;;) {
            switch (m_state) {
                case State::Header:
                    if (m_final) {
                        if (m_overrun > m_bitCount / 8) return StreamEndsEarly("Deflate64");
                        m_state = State::Done;
                        return Failure{};
                    }
                    if (Failure failure = ReadBlockHeader()) return failure;
                    break;
                case State::Stored:
                    if (Failure failure = CopyStored()) return failure;
                    if (m_state == State::Stored) return Failure{};  // the piece is full
                    break;
                case State::Huffman:
                    if (Failure failure = DecodeHuffman()) return failure;
                    if (m_state == State::Huffman) return Failure{};  // the piece is full
                    break;
                case State::Done:
                case State::Failed:
                    return Failure{};
            }
        }
    }

    // ---- bits ------------------------------------------------------------------

    // Fills the bit buffer to at least 56 bits. At the end of the input zero bytes
    // are taken in (counted in m_overrun): reading them is only an error once the
    // stream's bits reach into them. False with m_failure set on a failure.
    bool RefillSlow() {
        if (m_in.left < 8 && !m_in.InputEnded()) {
            if (Failure failure = m_in.Fill(m_input, 8)) {
                m_failure = std::move(failure);
                return false;
            }
        }
        if (m_bitCount < 64) m_bits &= (std::uint64_t{1} << m_bitCount) - 1;
        while (m_bitCount <= 56) {
            if (m_in.left > 0) {
                m_bits |= static_cast<std::uint64_t>(*m_in.next++) << m_bitCount;
                --m_in.left;
            } else if (++m_overrun > 8) {
                m_failure = StreamEndsEarly("Deflate64");
                return false;
            }
            m_bitCount += 8;
        }
        return true;
    }

    // At least `count` (up to 56) bits in the buffer.
    bool Need(unsigned count) {
        if (m_bitCount >= count) return true;
        if (m_in.left >= 8) {
            m_bits |= Load64(m_in.next) << m_bitCount;
            const std::size_t taken = (63 - m_bitCount) >> 3;
            m_in.next += taken;
            m_in.left -= taken;
            m_bitCount |= 56;
            return true;
        }
        return RefillSlow();
    }

    std::uint32_t Take(unsigned count) {
        const std::uint32_t value =
            static_cast<std::uint32_t>(m_bits & ((std::uint64_t{1} << count) - 1));
        m_bits >>= count;
        m_bitCount -= count;
        return value;
    }

    // A symbol of a table whose codes are at most 15 bits; the buffer must hold 15.
    template <std::size_t Capacity>
    std::uint32_t DecodeSymbol(const std::array<std::uint32_t, Capacity>& table, unsigned root) {
        std::uint32_t entry = table[m_bits & ((1u << root) - 1)];
        if ((entry & kKindMask) == kSubtable) {
            Take(root);
            entry = table[(entry >> 16) + (m_bits & ((1u << ((entry >> 8) & 31)) - 1))];
        }
        Take(entry & 31);
        return entry;
    }

    // ---- blocks ----------------------------------------------------------------

    Failure ReadBlockHeader() {
        if (!Need(3)) return m_failure;
        m_final = Take(1) != 0;
        switch (Take(2)) {
            case 0: {
                Take(m_bitCount % 8);
                if (!Need(32)) return m_failure;
                const std::uint32_t length = Take(16), complement = Take(16);
                if (length != (~complement & 0xFFFF))
                    return DamagedStream("Deflate64", "a stored block's length check fails");
                m_storedLeft = length;
                m_state = State::Stored;
                return Failure{};
            }
            case 1:
                if (!m_fixedBuilt) {
                    std::uint8_t lengths[kLitSymbols + kDistSymbols];
                    std::fill(lengths, lengths + 144, 8);
                    std::fill(lengths + 144, lengths + 256, 9);
                    std::fill(lengths + 256, lengths + 280, 7);
                    std::fill(lengths + 280, lengths + 288, 8);
                    std::fill(lengths + 288, lengths + 320, 5);
                    if (!BuildTable(lengths, kLitSymbols, kLitRoot, LiteralEntry, m_fixedLit) ||
                        !BuildTable(lengths + kLitSymbols, kDistSymbols, kDistRoot, DistanceEntry,
                                    m_fixedDist))
                        return Fail(ENGINE_ERR_INTERNAL);
                    m_fixedBuilt = true;
                }
                m_useFixed = true;
                m_state = State::Huffman;
                return Failure{};
            case 2:
                if (Failure failure = ReadDynamicTables()) return failure;
                m_useFixed = false;
                m_state = State::Huffman;
                return Failure{};
            default:
                return DamagedStream("Deflate64", "a block of the reserved type");
        }
    }

    Failure ReadDynamicTables() {
        if (!Need(14)) return m_failure;
        const unsigned literals = Take(5) + 257, distances = Take(5) + 1, precodes = Take(4) + 4;
        if (literals > 286) return DamagedStream("Deflate64", "too many literal and length codes");
        std::uint8_t precodeLengths[kPrecodeSymbols] = {};
        for (unsigned i = 0; i < precodes; ++i) {
            if (!Need(3)) return m_failure;
            precodeLengths[kPrecodeOrder[i]] = static_cast<std::uint8_t>(Take(3));
        }
        if (!BuildTable(precodeLengths, kPrecodeSymbols, kPrecodeRoot, PrecodeEntry, m_precode))
            return DamagedStream("Deflate64", "its code length code is over-subscribed");
        std::uint8_t lengths[kLitSymbols + kDistSymbols] = {};
        const unsigned total = literals + distances;
        for (unsigned i = 0; i < total;) {
            if (!Need(7 + 7)) return m_failure;
            const std::uint32_t entry = DecodeSymbol(m_precode, kPrecodeRoot);
            if ((entry & kKindMask) != kLiteral)
                return DamagedStream("Deflate64", "an invalid code length code");
            const unsigned symbol = entry >> 16;
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            unsigned repeat;
            std::uint8_t value = 0;
            if (symbol == 16) {
                if (i == 0) return DamagedStream("Deflate64", "a repeat with nothing before it");
                value = lengths[i - 1];
                repeat = 3 + Take(2);
            } else if (symbol == 17) {
                repeat = 3 + Take(3);
            } else {
                repeat = 11 + Take(7);
            }
            if (repeat > total - i)
                return DamagedStream("Deflate64", "code lengths run past their count");
            std::fill(lengths + i, lengths + i + repeat, value);
            i += repeat;
        }
        if (lengths[256] == 0) return DamagedStream("Deflate64", "a block without an end code");
        // The distance lengths follow the literal ones directly: move them to their place.
        std::uint8_t distanceLengths[kDistSymbols] = {};
        std::copy(lengths + literals, lengths + total, distanceLengths);
        std::fill(lengths + literals, lengths + kLitSymbols, 0);
        if (!BuildTable(lengths, kLitSymbols, kLitRoot, LiteralEntry, m_lit))
            return DamagedStream("Deflate64", "its literal and length code is over-subscribed");
        if (!BuildTable(distanceLengths, kDistSymbols, kDistRoot, DistanceEntry, m_dist))
            return DamagedStream("Deflate64", "its distance code is over-subscribed");
        return Failure{};
    }

    Failure CopyStored() {
        // Whole input bytes still in the bit buffer come first (it is byte-aligned here).
        while (m_storedLeft > 0 && m_bitCount / 8 > m_overrun && m_pos < m_end) {
            m_buffer[m_pos++] = static_cast<unsigned char>(Take(8));
            --m_storedLeft;
        }
        if (m_storedLeft == 0 || m_pos == m_end) {
            if (m_storedLeft == 0) m_state = State::Header;
            return Failure{};
        }
        if (m_overrun > 0) return StreamEndsEarly("Deflate64");
        // The bit buffer is empty; what the fast refill read ahead into it is read
        // again from the input, after the block.
        m_bits = 0;
        m_bitCount = 0;
        while (m_storedLeft > 0 && m_pos < m_end) {
            if (m_in.left == 0) {
                if (Failure failure = m_in.Fill(m_input)) return failure;
                if (m_in.left == 0) return StreamEndsEarly("Deflate64");
            }
            const std::size_t piece = std::min({m_storedLeft, m_end - m_pos, m_in.left});
            std::memcpy(m_buffer.get() + m_pos, m_in.next, piece);
            m_pos += piece;
            m_in.next += piece;
            m_in.left -= piece;
            m_storedLeft -= piece;
        }
        if (m_storedLeft == 0) m_state = State::Header;
        return Failure{};
    }

    // Copies what is left of a match cut at the end of the last piece; false when
    // the piece is full again.
    bool CopyPending() {
        const std::size_t length = std::min(m_copyLeft, m_end - m_pos);
        unsigned char* out = m_buffer.get() + m_pos;
        const unsigned char* from = out - m_copyDist;
        for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
        m_pos += length;
        m_copyLeft -= length;
        return m_copyLeft == 0;
    }

    // The hot loop: literals and matches of a Huffman block, until the block ends or
    // the piece is full. The bit buffer, input and output positions live in locals
    // here (stores through the output pointer could otherwise alias them).
    Failure DecodeHuffman() {
        const std::uint32_t* const lit = m_useFixed ? m_fixedLit.data() : m_lit.data();
        const std::uint32_t* const dist = m_useFixed ? m_fixedDist.data() : m_dist.data();
        unsigned char* const base = m_buffer.get();
        unsigned char* out = base + m_pos;
        unsigned char* const end = base + m_end;
        std::uint64_t bits = m_bits;
        unsigned count = m_bitCount;
        const unsigned char* in = m_in.next;
        std::size_t inLeft = m_in.left;

        const auto save = [&] {
            m_bits = bits;
            m_bitCount = count;
            m_in.next = in;
            m_in.left = inLeft;
            m_pos = static_cast<std::size_t>(out - base);
        };
        const auto load = [&] {
            bits = m_bits;
            count = m_bitCount;
            in = m_in.next;
            inLeft = m_in.left;
        };
        // At least 32 bits in the buffer, for a whole literal/length code and its
        // extra bits (15 + 16), or a whole distance code and its extra bits (15 + 14).
        const auto refill = [&]() -> bool {
            if (count >= 32) return true;
            if (inLeft >= 8) {
                bits |= Load64(in) << count;
                const std::size_t taken = (63 - count) >> 3;
                in += taken;
                inLeft -= taken;
                count |= 56;
                return true;
            }
            save();
            if (!RefillSlow()) return false;
            load();
            return true;
        };

        while (out < end) {
            if (!refill()) return m_failure;
            std::uint32_t entry = lit[bits & ((1u << kLitRoot) - 1)];
            if ((entry & kKindMask) == kSubtable) {
                bits >>= kLitRoot;
                count -= kLitRoot;
                entry = lit[(entry >> 16) + (bits & ((1u << ((entry >> 8) & 31)) - 1))];
            }
            bits >>= entry & 31;
            count -= entry & 31;
            const std::uint32_t kind = entry & kKindMask;
            if (kind == kLiteral) {
                *out++ = static_cast<unsigned char>(entry >> 16);
                // Runs of literals are common: up to two more while the buffer still
                // holds a whole code.
                entry = lit[bits & ((1u << kLitRoot) - 1)];
                if ((entry & kKindMask) != kLiteral || out == end || count < 15) continue;
                bits >>= entry & 31;
                count -= entry & 31;
                *out++ = static_cast<unsigned char>(entry >> 16);
                entry = lit[bits & ((1u << kLitRoot) - 1)];
                if ((entry & kKindMask) != kLiteral || out == end || count < 15) continue;
                bits >>= entry & 31;
                count -= entry & 31;
                *out++ = static_cast<unsigned char>(entry >> 16);
                continue;
            }
            if (kind != kBase) {
                if (kind == kEndOfBlock) {
                    save();
                    m_state = State::Header;
                    return Failure{};
                }
                save();
                return DamagedStream("Deflate64", "an invalid literal or length code");
            }
            unsigned extra = (entry >> 8) & 31;
            std::size_t length =
                (entry >> 16) + static_cast<std::size_t>(bits & ((std::uint64_t{1} << extra) - 1));
            bits >>= extra;
            count -= extra;

            if (!refill()) return m_failure;
            entry = dist[bits & ((1u << kDistRoot) - 1)];
            if ((entry & kKindMask) == kSubtable) {
                bits >>= kDistRoot;
                count -= kDistRoot;
                entry = dist[(entry >> 16) + (bits & ((1u << ((entry >> 8) & 31)) - 1))];
            }
            bits >>= entry & 31;
            count -= entry & 31;
            if ((entry & kKindMask) != kBase) {
                save();
                return DamagedStream("Deflate64", "an invalid distance code");
            }
            extra = (entry >> 8) & 31;
            const std::size_t distance =
                (entry >> 16) + static_cast<std::size_t>(bits & ((std::uint64_t{1} << extra) - 1));
            bits >>= extra;
            count -= extra;
            if (distance > static_cast<std::size_t>(out - base)) {
                save();
                return DamagedStream("Deflate64", "a match reaches before the start of the data");
            }

            const std::size_t room = static_cast<std::size_t>(end - out);
            if (length > room) {
                m_copyLeft = length - room;
                m_copyDist = distance;
                length = room;
            }
            const unsigned char* from = out - distance;
            if (distance >= 8) {
                // Eight bytes at a time; the last step may write up to seven bytes
                // past the match, into the slack or what comes next.
                unsigned char* const stop = out + length;
                do {
                    std::memcpy(out, from, 8);
                    out += 8;
                    from += 8;
                } while (out < stop);
                out = stop;
            } else if (distance == 1) {
                std::memset(out, *from, length);
                out += length;
            } else {
                for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
                out += length;
            }
        }
        save();
        return Failure{};
    }

    CompressedInput& m_input;
    const DecoderSetup m_setup;
    InputWindow m_in;
    std::unique_ptr<unsigned char[]> m_buffer;  // 64 KiB of history, then the piece
    std::size_t m_capacity = 0, m_pos = 0, m_end = 0;
    std::uint64_t m_bits = 0;
    unsigned m_bitCount = 0;
    std::size_t m_overrun = 0;  // zero bytes taken in past the end of the input
    Failure m_failure;
    State m_state = State::Header;
    bool m_final = false, m_useFixed = false, m_fixedBuilt = false;
    std::size_t m_storedLeft = 0;
    std::size_t m_copyLeft = 0, m_copyDist = 0;
    std::array<std::uint32_t, (1u << kLitRoot) + 288 * 32> m_lit{}, m_fixedLit{};
    std::array<std::uint32_t, (1u << kDistRoot) + 32 * 128> m_dist{}, m_fixedDist{};
    std::array<std::uint32_t, 1u << kPrecodeRoot> m_precode{};
};

}  // namespace

std::unique_ptr<Decoder> MakeDeflate64Decoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::unique_ptr<Decoder>(new (std::nothrow) Deflate64Decoder(input, setup));
}

}  // namespace engine
