// Deflate64 (method 9): deflate as its format description gives it, with the
// enhanced form's differences: a window of 64 KiB, length code 285 meaning 3 plus
// 16 extra bits (3 to 65538 bytes), and distance codes 30 and 31 (32769 and 49153,
// 14 extra bits each).
//
// Huffman codes are decoded through tables: a first-level table indexed by the next
// kLitRoot (kDistRoot) bits of the input, whose entries either give the symbol at
// once or point to a second-level table for the longer codes. An entry of a length
// or a distance also holds its base and the count of its extra bits, so that one
// lookup and one shift take the code and its extra bits together.
//
// The input is read through a 64-bit bit buffer. While plenty of input and output
// room remain, a fast loop refills it with whole words, without a check per bit,
// and copies matches in words; near either end a careful loop goes symbol by symbol.
// Output goes to a buffer that keeps the last 64 KiB before the piece being made,
// so matches copy within one buffer.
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
constexpr unsigned kLitRoot = 11, kDistRoot = 8, kPrecodeRoot = 7;
constexpr unsigned kLitSymbols = 288, kDistSymbols = 32, kPrecodeSymbols = 19;
// The fast loop runs while this much input is left (three refills of at most seven
// bytes, each reading eight) and this much room in the piece (three literals).
constexpr std::size_t kFastInput = 32, kFastOutput = 8;

// A table entry, 32 bits:
//   bits 0-7    the bits it takes: its code's bits (past the first level, for an entry
//               of a second-level table) and then its extra bits; for a pointer to a
//               second-level table, the first level's bits
//   bits 8-11   its code's bits alone (where the extra bits start); for a pointer, the
//               second-level table's index bits
//   bits 12-15  flags
//   bits 16-31  the value: literal byte, base length or distance, precode symbol, or
//               the start of the second-level table
constexpr std::uint32_t kLiteral = 1u << 15;     // a literal (or a precode symbol)
constexpr std::uint32_t kSpecial = 1u << 14;     // none of a literal, length or distance:
constexpr std::uint32_t kEndOfBlock = 1u << 13;  // with kSpecial: the end of the block
constexpr std::uint32_t kSubtable = 1u << 12;    // with kSpecial: a pointer
constexpr std::uint32_t kInvalid = kSpecial;     // a code that does not occur

constexpr std::uint32_t Entry(std::uint32_t flags, std::uint32_t extra, std::uint32_t value) {
    return value << 16 | flags | extra;
}

// The bits an entry takes, and its value with the extra bits read from `bits` (the
// bit buffer as it was before the entry's bits were taken).
inline unsigned BitsOf(std::uint32_t entry) { return entry & 0xFF; }
inline std::uint32_t ValueOf(std::uint32_t entry, std::uint64_t bits) {
    const std::uint64_t taken = bits & ((std::uint64_t{1} << (entry & 0xFF)) - 1);
    return (entry >> 16) + static_cast<std::uint32_t>(taken >> ((entry >> 8) & 0xF));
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

// Each symbol's entry before its code length is added in.
struct SymbolEntries {
    std::uint32_t literal[kLitSymbols], distance[kDistSymbols], precode[kPrecodeSymbols];
    std::uint8_t reversed[256];  // each byte with its bits in the opposite order
    constexpr SymbolEntries() : literal(), distance(), precode(), reversed() {
        for (unsigned s = 0; s < 256; ++s) literal[s] = Entry(kLiteral, 0, s);
        literal[256] = Entry(kSpecial | kEndOfBlock, 0, 0);
        for (unsigned s = 257; s <= 285; ++s)
            literal[s] = Entry(0, kLengthExtra[s - 257], kLengthBase[s - 257]);
        // 286 and 287 take part in the fixed code but never occur.
        literal[286] = literal[287] = kInvalid;
        for (unsigned s = 0; s < kDistSymbols; ++s)
            distance[s] = Entry(0, kDistanceExtra[s], kDistanceBase[s]);
        for (unsigned s = 0; s < kPrecodeSymbols; ++s) precode[s] = Entry(kLiteral, 0, s);
        for (unsigned b = 0; b < 256; ++b) {
            unsigned r = 0;
            for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
            reversed[b] = static_cast<std::uint8_t>(r);
        }
    }
};
constexpr SymbolEntries kSymbols;

// The lowest `length` bits of `code` in the opposite order.
inline unsigned Reversed(unsigned code, unsigned length) {
    const unsigned r = static_cast<unsigned>(kSymbols.reversed[code & 0xFF]) << 8 |
                       kSymbols.reversed[(code >> 8) & 0xFF];
    return r >> (16 - length);
}

// The table of the canonical Huffman code with these code lengths, from each
// symbol's entry in `entries`. Every second-level table has the same size,
// 2^(longest - root). A code that is incomplete leaves entries kInvalid; an
// over-subscribed one is refused.
template <std::size_t Capacity>
bool BuildTable(const std::uint8_t* lengths, unsigned count, unsigned root,
                const std::uint32_t* entries, std::array<std::uint32_t, Capacity>& table) {
    unsigned perLength[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    int open = 1;
    unsigned longest = 0;
    unsigned start[kMaxCodeLength + 2] = {};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        open = open * 2 - static_cast<int>(perLength[length]);
        if (open < 0) return false;
        if (perLength[length]) longest = length;
        start[length + 1] = start[length] + perLength[length];
    }
    // The symbols in the code's order: by length, then by symbol.
    std::uint16_t sorted[kLitSymbols];
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s]) sorted[start[lengths[s]]++] = static_cast<std::uint16_t>(s);
    const unsigned total = start[kMaxCodeLength];  // every start moved on by its count

    const unsigned subBits = longest > root ? longest - root : 0;
    const std::size_t rootSize = std::size_t{1} << root, subSize = std::size_t{1} << subBits;
    // The first level is filled length by length: the codes of one length are each
    // written once into the first 2^length entries, which are then doubled (the copy
    // serves the codes' longer continuations) until they are 2^root. Entries that no
    // code reaches (in an incomplete code) stay kInvalid.
    table[0] = table[1] = kInvalid;
    unsigned filled = 1;  // the first 2^filled entries are made
    const auto growTo = [&](unsigned bits) {
        for (; filled < bits; ++filled)
            std::copy_n(table.begin(), std::size_t{1} << filled,
                        table.begin() + (std::size_t{1} << filled));
    };
    std::size_t used = rootSize;
    std::size_t prefix = rootSize;  // the first-level entry of the second-level table in use
    std::size_t subStart = 0;
    unsigned code = 0, previous = 0;
    for (unsigned i = 0; i < total; ++i) {
        const unsigned symbol = sorted[i], length = lengths[symbol];
        code <<= length - previous;
        previous = length;
        // The code is read from the input lowest bit first.
        const unsigned reversed = Reversed(code++, length);
        if (length <= root) {
            growTo(length);
            table[reversed] = entries[symbol] + length * 0x101u;
            continue;
        }
        growTo(root);
        if ((reversed & (rootSize - 1)) != prefix) {
            prefix = reversed & (rootSize - 1);
            if (used + subSize > Capacity) return false;
            subStart = used;
            used += subSize;
            table[prefix] = Entry(kSpecial | kSubtable, subBits << 8 | root,
                                  static_cast<std::uint32_t>(subStart));
            if (open != 0)  // a complete code fills every entry
                std::fill(table.begin() + subStart, table.begin() + subStart + subSize, kInvalid);
        }
        const unsigned rest = length - root;
        const std::uint32_t entry = entries[symbol] + rest * 0x101u;
        for (std::size_t at = reversed >> root; at < subSize; at += std::size_t{1} << rest)
            table[subStart + at] = entry;
    }
    growTo(root);
    return true;
}

inline std::uint64_t Load64(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;  // little-endian machines only, as the engine is built for
}

using LitTable = std::array<std::uint32_t, (1u << kLitRoot) + kLitSymbols * 16>;
using DistTable = std::array<std::uint32_t, (1u << kDistRoot) + kDistSymbols * 128>;

// The fixed code's tables, made once.
struct FixedTables {
    LitTable lit{};
    DistTable dist{};
    bool built = false;
    FixedTables() {
        std::uint8_t lengths[kLitSymbols + kDistSymbols];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
        built = BuildTable(lengths, kLitSymbols, kLitRoot, kSymbols.literal, lit) &&
                BuildTable(lengths + kLitSymbols, kDistSymbols, kDistRoot, kSymbols.distance, dist);
    }
};

const FixedTables& Fixed() {
    static const FixedTables tables;
    return tables;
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
    //
    // The bit buffer holds m_bitCount bits of the input, lowest first. Bits above
    // them may hold the input's next bits too (a refill reads a whole word), never
    // anything else, so that a refill may OR the same bits in again.

    // Fills the bit buffer to 56 bits or more, never 64 (the word refills shift a
    // word by the count of bits held). At the end of the input zero bytes
    // are taken in (counted in m_overrun): reading them is only an error once the
    // stream's bits reach into them. False with m_failure set on a failure.
    bool RefillSlow() {
        if (m_in.left < 8 && !m_in.InputEnded()) {
            if (Failure failure = m_in.Fill(m_input, 8)) {
                m_failure = std::move(failure);
                return false;
            }
        }
        m_bits &= (std::uint64_t{1} << m_bitCount) - 1;
        while (m_bitCount < 56) {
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
            case 1: {
                const FixedTables& fixed = Fixed();
                if (!fixed.built) return Fail(ENGINE_ERR_INTERNAL);
                m_litTable = fixed.lit.data();
                m_distTable = fixed.dist.data();
                m_state = State::Huffman;
                return Failure{};
            }
            case 2:
                if (Failure failure = ReadDynamicTables()) return failure;
                m_litTable = m_lit.data();
                m_distTable = m_dist.data();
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
        if (!BuildTable(precodeLengths, kPrecodeSymbols, kPrecodeRoot, kSymbols.precode, m_precode))
            return DamagedStream("Deflate64", "its code length code is over-subscribed");
        std::uint8_t lengths[kLitSymbols + kDistSymbols] = {};
        const unsigned total = literals + distances;
        for (unsigned i = 0; i < total;) {
            if (!Need(7 + 7)) return m_failure;
            const std::uint32_t entry = m_precode[m_bits & ((1u << kPrecodeRoot) - 1)];
            if (!(entry & kLiteral))
                return DamagedStream("Deflate64", "an invalid code length code");
            Take(BitsOf(entry));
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
        if (!BuildTable(lengths, kLitSymbols, kLitRoot, kSymbols.literal, m_lit))
            return DamagedStream("Deflate64", "its literal and length code is over-subscribed");
        if (!BuildTable(distanceLengths, kDistSymbols, kDistRoot, kSymbols.distance, m_dist))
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

    // Copies what is left of a match, up to the end of the piece; false when the
    // piece is full before the match is.
    bool CopyPending() {
        const std::size_t length = std::min(m_copyLeft, m_end - m_pos);
        unsigned char* out = m_buffer.get() + m_pos;
        const unsigned char* from = out - m_copyDist;
        for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
        m_pos += length;
        m_copyLeft -= length;
        return m_copyLeft == 0;
    }

    // Literals and matches of a Huffman block, until the block ends or the piece is
    // full: by the fast loop while there is room for it, else one by one.
    Failure DecodeHuffman() {
        const std::uint32_t* const lit = m_litTable;
        const std::uint32_t* const dist = m_distTable;
        while (m_pos < m_end) {
            if (m_in.left >= kFastInput && m_end - m_pos > kFastOutput) {
                switch (FastLoop()) {
                    case Stop::Margin:
                        continue;
                    case Stop::EndOfBlock:
                        m_state = State::Header;
                        return Failure{};
                    case Stop::Full:
                        return Failure{};
                    case Stop::BadLiteral:
                        return DamagedStream("Deflate64", "an invalid literal or length code");
                    case Stop::BadDistance:
                        return DamagedStream("Deflate64", "an invalid distance code");
                    case Stop::TooFar:
                        return DamagedStream("Deflate64",
                                             "a match reaches before the start of the data");
                }
            }
            // A literal/length code and its extra bits take at most 15 + 16 bits.
            if (!Need(31)) return m_failure;
            std::uint32_t entry = lit[m_bits & ((1u << kLitRoot) - 1)];
            if (entry & kSubtable) {
                Take(kLitRoot);
                entry = lit[(entry >> 16) + (m_bits & ((1u << ((entry >> 8) & 0xF)) - 1))];
            }
            if (entry & kLiteral) {
                Take(BitsOf(entry));
                m_buffer[m_pos++] = static_cast<unsigned char>(entry >> 16);
                continue;
            }
            if (entry & kSpecial) {
                if (!(entry & kEndOfBlock))
                    return DamagedStream("Deflate64", "an invalid literal or length code");
                Take(BitsOf(entry));
                m_state = State::Header;
                return Failure{};
            }
            const std::size_t length = ValueOf(entry, m_bits);
            Take(BitsOf(entry));
            // A distance code and its extra bits take at most 15 + 14 bits.
            if (!Need(29)) return m_failure;
            entry = dist[m_bits & ((1u << kDistRoot) - 1)];
            if (entry & kSubtable) {
                Take(kDistRoot);
                entry = dist[(entry >> 16) + (m_bits & ((1u << ((entry >> 8) & 0xF)) - 1))];
            }
            if (entry & kSpecial) return DamagedStream("Deflate64", "an invalid distance code");
            const std::size_t distance = ValueOf(entry, m_bits);
            Take(BitsOf(entry));
            if (distance > m_pos)
                return DamagedStream("Deflate64", "a match reaches before the start of the data");
            m_copyLeft = length;
            m_copyDist = distance;
            if (!CopyPending()) return Failure{};
        }
        return Failure{};
    }

    enum class Stop { Margin, EndOfBlock, Full, BadLiteral, BadDistance, TooFar };

    // The hot loop: runs while at least kFastInput input bytes and more than
    // kFastOutput bytes of room are left, so that it checks neither per bit nor per
    // literal. The bit buffer, input and output positions live in locals here
    // (stores through the output pointer could otherwise alias them).
    Stop FastLoop() {
        const std::uint32_t* const lit = m_litTable;
        const std::uint32_t* const dist = m_distTable;
        unsigned char* const base = m_buffer.get();
        unsigned char* out = base + m_pos;
        unsigned char* const end = base + m_end;
        unsigned char* const outLimit = end - kFastOutput;
        const unsigned char* in = m_in.next;
        const unsigned char* const inLimit = m_in.next + m_in.left - kFastInput;
        std::uint64_t bits = m_bits;
        unsigned count = m_bitCount;
        Stop stop = Stop::Margin;

        // To 56 bits or more; reads eight bytes, takes at most seven.
        const auto refill = [&] {
            bits |= Load64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
        };
        const auto take = [&](unsigned n) {
            bits >>= n;
            count -= n;
        };
        constexpr std::uint32_t kLitMask = (1u << kLitRoot) - 1, kDistMask = (1u << kDistRoot) - 1;

        // Each turn starts with 56 bits or more and the next entry looked up.
        refill();
        std::uint32_t entry = lit[bits & kLitMask];
        do {
            if (entry & kLiteral) {
                // Up to three literals of the first level (11 bits at most each) from
                // the 56 bits.
                take(BitsOf(entry));
                *out++ = static_cast<unsigned char>(entry >> 16);
                entry = lit[bits & kLitMask];
                if (entry & kLiteral) {
                    take(BitsOf(entry));
                    *out++ = static_cast<unsigned char>(entry >> 16);
                    entry = lit[bits & kLitMask];
                    if (entry & kLiteral) {
                        take(BitsOf(entry));
                        *out++ = static_cast<unsigned char>(entry >> 16);
                        refill();
                        entry = lit[bits & kLitMask];
                        continue;
                    }
                }
                refill();
            }
            if (entry & kSpecial) {
                if (entry & kSubtable) {
                    take(kLitRoot);
                    entry = lit[(entry >> 16) + (bits & ((1u << ((entry >> 8) & 0xF)) - 1))];
                    if (entry & kLiteral) {
                        take(BitsOf(entry));
                        *out++ = static_cast<unsigned char>(entry >> 16);
                        refill();
                        entry = lit[bits & kLitMask];
                        continue;
                    }
                }
                if (entry & kSpecial) {
                    if (entry & kEndOfBlock) {
                        take(BitsOf(entry));
                        stop = Stop::EndOfBlock;
                    } else {
                        stop = Stop::BadLiteral;
                    }
                    break;
                }
            }
            // A length: its code and extra bits are at most 31 of the 56 bits.
            std::size_t length = ValueOf(entry, bits);
            take(BitsOf(entry));
            refill();
            entry = dist[bits & kDistMask];
            if (entry & kSpecial) {
                if (!(entry & kSubtable)) {
                    stop = Stop::BadDistance;
                    break;
                }
                take(kDistRoot);
                entry = dist[(entry >> 16) + (bits & ((1u << ((entry >> 8) & 0xF)) - 1))];
                if (entry & kSpecial) {
                    stop = Stop::BadDistance;
                    break;
                }
            }
            const std::size_t distance = ValueOf(entry, bits);
            take(BitsOf(entry));
            if (distance > static_cast<std::size_t>(out - base)) {
                stop = Stop::TooFar;
                break;
            }
            const unsigned char* from = out - distance;
            if (length > static_cast<std::size_t>(end - out)) {
                // The piece ends inside the match: the rest is copied into the next.
                const std::size_t room = static_cast<std::size_t>(end - out);
                for (std::size_t i = 0; i < room; ++i) out[i] = from[i];
                out = end;
                m_copyLeft = length - room;
                m_copyDist = distance;
                stop = Stop::Full;
                break;
            }
            // The next entry is looked up before the copy, which does not depend on it.
            refill();
            const std::uint32_t next = lit[bits & kLitMask];
            // Matches are copied by words, the first 32 bytes whatever the length:
            // up to 31 bytes past the match may be written, into the slack or what
            // comes next. Every word read lies before the one written.
            unsigned char* const matchEnd = out + length;
            if (distance >= 8) {
                std::memcpy(out, from, 8);
                std::memcpy(out + 8, from + 8, 8);
                std::memcpy(out + 16, from + 16, 8);
                std::memcpy(out + 24, from + 24, 8);
                if (length > 32) {
                    out += 32;
                    from += 32;
                    if (distance >= 16) {
                        do {
                            std::memcpy(out, from, 16);
                            out += 16;
                            from += 16;
                        } while (out < matchEnd);
                    } else {
                        do {
                            std::memcpy(out, from, 8);
                            out += 8;
                            from += 8;
                        } while (out < matchEnd);
                    }
                }
            } else if (distance == 1) {
                const std::uint64_t word = *from * std::uint64_t{0x0101010101010101};
                do {
                    std::memcpy(out, &word, 8);
                    std::memcpy(out + 8, &word, 8);
                    std::memcpy(out + 16, &word, 8);
                    std::memcpy(out + 24, &word, 8);
                    out += 32;
                } while (out < matchEnd);
            } else {
                for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
            }
            out = matchEnd;
            entry = next;
        } while (in < inLimit && out < outLimit);

        m_bits = bits;
        m_bitCount = count;
        m_in.left -= static_cast<std::size_t>(in - m_in.next);
        m_in.next = in;
        m_pos = static_cast<std::size_t>(out - base);
        return stop;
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
    bool m_final = false;
    std::size_t m_storedLeft = 0;
    std::size_t m_copyLeft = 0, m_copyDist = 0;
    const std::uint32_t* m_litTable = nullptr;  // the current block's tables
    const std::uint32_t* m_distTable = nullptr;
    // The dynamic blocks' tables, left uncleared: BuildTable writes every entry a
    // lookup can reach before the first lookup.
    LitTable m_lit;
    DistTable m_dist;
    std::array<std::uint32_t, 1u << kPrecodeRoot> m_precode;
};

}  // namespace

std::unique_ptr<Decoder> MakeDeflate64Decoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::unique_ptr<Decoder>(new (std::nothrow) Deflate64Decoder(input, setup));
}

}  // namespace engine
