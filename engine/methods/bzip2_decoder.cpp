// BZip2 (method 12) through libbz2. Streams that follow each other directly (as
// parallel compressors write them) are read as one.
//
// A member whose compressed size is known and moderate is decoded two blocks at a
// time: bzip2 blocks are independent, so each block is cut out bit for bit into a
// stream of its own (header, the block, an end marker whose combined CRC is the
// block's CRC) and libbz2 decodes those on the calling thread and one helper. A
// block's output is handed out only once libbz2 decoded its stand-alone stream to
// the very end, so each block is known to end where the next marker was found and
// the blocks handed out are exactly those a plain decoding would give. Anything
// else (a marker that was not one, a damaged block, a block that expands past the
// buffer, input past the limit) switches to the plain decoding from the member's
// start, which skips the bytes already handed out.
#include <bzlib.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "engine_block.h"
#include "method_table.h"

namespace engine {
namespace {

// Reads four bytes, so the caller must have that many left: the BZh signature and a block size
// digit from 1 to 9.
bool StreamFollows(const unsigned char* bytes) {
    return bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' &&
           bytes[3] <= '9';
}

// Processors this process may run on, BZip2 decoders at work and helpers decoding
// a block, over all decoders: a helper decodes only while a processor would idle.
int Processors() {
    static const int count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
        return CPU_COUNT(&set);
    }();
    return count;
}
std::atomic<int> g_decoding{0}, g_helping{0};
bool StartHelping() {
    int now = g_helping.load();
    while (now + g_decoding.load() < Processors())
        if (g_helping.compare_exchange_weak(now, now + 1)) return true;
    return false;
}

// Counts a decoder at work from its first piece to its end.
class AtWork {
  public:
    ~AtWork() { Stop(); }
    void Start() {
        if (!m_counted) g_decoding.fetch_add(1);
        m_counted = true;
    }
    void Stop() {
        if (m_counted) g_decoding.fetch_sub(1);
        m_counted = false;
    }

  private:
    bool m_counted = false;
};

class Bzip2Decoder : public Decoder {
  public:
    Bzip2Decoder(CompressedInput& input, const DecoderSetup& setup)
        : m_input(input), m_setup(setup) {}
    ~Bzip2Decoder() override {
        if (m_started) BZ2_bzDecompressEnd(&m_stream);
    }

    Failure Next(const unsigned char*& data, std::size_t& size) override {
        size = 0;
        if (m_ended) return Failure{};
        if (!m_out) {
            m_atWork.Start();
            m_capacity = OutputCapacity(m_setup);
            m_out.reset(new (std::nothrow) unsigned char[m_capacity]);
            if (!m_out || !m_in.Allocate(m_setup)) return Fail(ENGINE_ERR_MEMORY);
        }
        for (;;) {
            if (!m_started) {
                // A stream begins here, or (after the first) the data has ended.
                if (Failure failure = m_in.Fill(m_input, 4)) return failure;
                if (m_any && (m_in.left < 4 || !StreamFollows(m_in.next))) {
                    m_atWork.Stop();
                    m_ended = true;
                    return Failure{};
                }
                std::memset(&m_stream, 0, sizeof m_stream);
                const int status = BZ2_bzDecompressInit(&m_stream, 0, 0);
                if (status == BZ_MEM_ERROR) return Fail(ENGINE_ERR_MEMORY);
                if (status != BZ_OK) return Fail(ENGINE_ERR_INTERNAL);
                m_started = m_any = true;
            }
            if (Failure failure = m_in.Fill(m_input, m_want)) return failure;
            const std::size_t before = m_in.left;
            m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(m_in.next));
            m_stream.avail_in = static_cast<unsigned>(m_in.left);
            m_stream.next_out = reinterpret_cast<char*>(m_out.get());
            m_stream.avail_out = static_cast<unsigned>(m_capacity);
            const int status = BZ2_bzDecompress(&m_stream);
            m_in.left = m_stream.avail_in;
            m_in.next = reinterpret_cast<const unsigned char*>(m_stream.next_in);
            size = m_capacity - m_stream.avail_out;
            if (status == BZ_STREAM_END) {
                BZ2_bzDecompressEnd(&m_stream);
                m_started = false;
            } else if (status == BZ_MEM_ERROR) {
                return Fail(ENGINE_ERR_MEMORY);
            } else if (status != BZ_OK) {
                return DamagedStream("BZip2", "not a valid stream");
            }
            if (size > 0) {
                data = m_out.get();
                return Failure{};
            }
            m_want = 1;
            if (m_started && m_in.left == before) {
                if (m_in.InputEnded()) return StreamEndsEarly("BZip2");
                m_want = m_in.left + 1;
            }
        }
    }

    std::uint64_t Consumed() const override { return m_in.Taken(); }
    void Unread(const unsigned char*& data, std::size_t& size) const override {
        // Bytes libbz2 did not take are already back in the window, so none before next need
        // handing back.
        m_in.Unread(0, data, size);
    }

  private:
    CompressedInput& m_input;
    const DecoderSetup m_setup;
    InputWindow m_in;
    bz_stream m_stream{};
    AtWork m_atWork;
    std::unique_ptr<unsigned char[]> m_out;
    std::size_t m_capacity = 0;
    bool m_started = false, m_any = false, m_ended = false;
    std::size_t m_want = 1;
};

// The compressed bytes kept from the member's start first, then the input.
class KeptThenInput : public CompressedInput {
  public:
    KeptThenInput(std::vector<unsigned char> kept, CompressedInput& input)
        : m_kept(std::move(kept)), m_input(input) {}
    std::int64_t Read(unsigned char* buffer, std::size_t size, Failure& failure) override {
        if (m_at < m_kept.size()) {
            const std::size_t count = std::min(size, m_kept.size() - m_at);
            std::memcpy(buffer, m_kept.data() + m_at, count);
            m_at += count;
            if (m_at == m_kept.size()) std::vector<unsigned char>().swap(m_kept), m_at = 0;
            return static_cast<std::int64_t>(count);
        }
        return m_input.Read(buffer, size, failure);
    }

  private:
    std::vector<unsigned char> m_kept;
    std::size_t m_at = 0;
    CompressedInput& m_input;
};

// libbz2's allocations for one thread's blocks, one after the other: what a block
// freed (its state and its block-sized table) is given to the next block, which
// asks for the same sizes, in place of fresh memory from the system each time.
class KeptMemory {
  public:
    KeptMemory() = default;
    KeptMemory(const KeptMemory&) = delete;
    KeptMemory& operator=(const KeptMemory&) = delete;
    ~KeptMemory() {
        for (Kept& kept : m_kept) std::free(kept.memory);
    }
    static void* Allocate(void* opaque, int items, int size) {
        auto& self = *static_cast<KeptMemory*>(opaque);
        const std::size_t bytes = static_cast<std::size_t>(items) * static_cast<std::size_t>(size);
        for (Kept& kept : self.m_kept)
            if (kept.memory && kept.bytes == bytes && !kept.inUse) {
                kept.inUse = true;
                return kept.memory;
            }
        for (Kept& kept : self.m_kept)
            if (!kept.inUse) {
                std::free(kept.memory);
                kept = {std::malloc(bytes), bytes, true};
                return kept.memory;
            }
        return std::malloc(bytes);
    }
    static void Free(void* opaque, void* memory) {
        auto& self = *static_cast<KeptMemory*>(opaque);
        for (Kept& kept : self.m_kept)
            if (kept.memory == memory) {
                kept.inUse = false;
                return;
            }
        std::free(memory);
    }

  private:
    struct Kept {
        void* memory = nullptr;
        std::size_t bytes = 0;
        bool inUse = false;
    };
    Kept m_kept[4];
};

std::uint64_t LoadBig(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return __builtin_bswap64(word);
}
void StoreBig(unsigned char* bytes, std::uint64_t word) {
    word = __builtin_bswap64(word);
    std::memcpy(bytes, &word, 8);
}

constexpr std::uint64_t kBlockMagic = 0x314159265359ull;
constexpr std::uint64_t kEndMagic = 0x177245385090ull;
constexpr std::uint64_t kMagicMask = (1ull << 48) - 1;

// For the two bytes after byte i: bit s set when the block marker may begin at bit
// s of byte i, bit 8 + s when the end marker may (those two bytes lie wholly inside
// a marker at any of the eight shifts).
struct MarkerTable {
    std::uint16_t entry[65536] = {};
    MarkerTable() {
        for (int shift = 0; shift < 8; ++shift) {
            entry[(kBlockMagic >> (24 + shift)) & 0xFFFF] |=
                static_cast<std::uint16_t>(1u << shift);
            entry[(kEndMagic >> (24 + shift)) & 0xFFFF] |=
                static_cast<std::uint16_t>(1u << (8 + shift));
        }
    }
};
const MarkerTable& Markers() {
    static const MarkerTable table;
    return table;
}

class ParallelBzip2Decoder : public Decoder {
  public:
    // The largest compressed member decoded this way (its bytes are kept until the
    // end), the output buffer of one block, and the blocks in flight.
    static constexpr std::size_t kKeptLimit = 24u << 20;
    static constexpr std::size_t kBlockOutput = 4u << 20;
    static constexpr std::size_t kInFlight = 4;
    // A stand-alone block of more compressed bytes than this is no block.
    static constexpr std::uint64_t kBlockBitsLimit = 8ull * (2u << 20);

    ParallelBzip2Decoder(CompressedInput& input, const DecoderSetup& setup)
        : m_input(input), m_setup(setup) {}
    ~ParallelBzip2Decoder() override { StopHelper(); }

    Failure Next(const unsigned char*& data, std::size_t& size) override {
        try {
            return NextPiece(data, size);
        } catch (const std::bad_alloc&) {
            size = 0;
            return Fail(ENGINE_ERR_MEMORY);
        }
    }

  private:
    Failure NextPiece(const unsigned char*& data, std::size_t& size) {
        size = 0;
        if (m_plain) return PlainNext(data, size);
        if (m_ended) return Failure{};
        if (!m_started) {
            m_started = true;
            // No processor to spare (other members are being decoded on them all):
            // the plain decoding.
            m_atWork.Start();
            if (g_decoding.load() + g_helping.load() >= Processors()) return ToPlain(data, size);
            m_kept.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(m_setup.compressedSize + 64, kKeptLimit)));
        }
        for (;;) {
            if (m_current) {
                if (m_currentAt < m_current->size) {
                    size = std::min(kDecodedPiece, m_current->size - m_currentAt);
                    data = m_current->out.get() + m_currentAt;
                    m_currentAt += size;
                    m_handedOut += size;
                    return Failure{};
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_current->out) m_spare.push_back(std::move(m_current->out));
                m_jobs.pop_front();
                m_current = nullptr;
            }
            while (!m_scanEnded && m_jobs.size() < kInFlight) {
                const Scan scan = ScanBlock();
                if (scan == Scan::Failed) return m_failure;
                if (scan == Scan::Plain) return ToPlain(data, size);
            }
            if (!m_helperStarted) {
                // Once the first blocks are found, and before any is decoded, the
                // processors are looked at again: the other workers have had time to
                // begin their members (a member of several in parallel gains nothing
                // from a helper), and the plain decoding loses nothing yet.
                m_helperStarted = true;
                if (g_decoding.load() + g_helping.load() >= Processors())
                    return ToPlain(data, size);
                try {
                    m_helper = std::thread([this] { HelperLoop(); });
                } catch (...) {
                    return ToPlain(data, size);
                }
            }
            if (m_jobs.empty()) {
                StopHelper();
                m_atWork.Stop();
                m_ended = true;
                return Failure{};
            }
            Job* front = m_jobs.front().get();
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                while (front->state != Job::Done) {
                    if (Job* job = FirstPending()) {
                        job->state = Job::Running;
                        lock.unlock();
                        Decode(*job, m_callerMemory);
                        lock.lock();
                        job->state = Job::Done;
                    } else {
                        m_done.wait(lock);
                    }
                }
            }
            if (front->memory) return Fail(ENGINE_ERR_MEMORY);
            if (!front->ok) return ToPlain(data, size);
            m_current = front;
            m_currentAt = 0;
        }
    }

  public:
    std::uint64_t Consumed() const override { return m_plain ? m_plain->Consumed() : m_end; }
    void Unread(const unsigned char*& data, std::size_t& size) const override {
        if (m_plain) return m_plain->Unread(data, size);
        data = m_kept.data() + std::min<std::size_t>(m_end, m_kept.size());
        size = m_kept.size() - std::min<std::size_t>(m_end, m_kept.size());
    }

  private:
    struct Job {
        enum State { Pending, Running, Done } state = Pending;
        std::vector<unsigned char> stream;  // the block as a stream of its own
        std::unique_ptr<unsigned char[]> out;
        std::size_t size = 0;
        bool ok = false, memory = false;
    };
    enum class Scan { Block, Plain, Failed };

    // ---- the plain decoding, from the member's start ----
    Failure ToPlain(const unsigned char*& data, std::size_t& size) {
        StopHelper();
        m_atWork.Stop();  // the plain decoder counts itself
        m_jobs.clear();
        m_spare.clear();
        m_current = nullptr;
        m_keptThenInput = std::make_unique<KeptThenInput>(std::move(m_kept), m_input);
        m_kept = {};
        m_plain = std::make_unique<Bzip2Decoder>(*m_keptThenInput, m_setup);
        m_skip = m_handedOut;
        return PlainNext(data, size);
    }
    Failure PlainNext(const unsigned char*& data, std::size_t& size) {
        for (;;) {
            if (Failure failure = m_plain->Next(data, size)) return failure;
            if (size == 0 || m_skip < size) {
                data += m_skip;
                size -= m_skip;
                m_skip = 0;
                return Failure{};
            }
            m_skip -= size;
        }
    }

    // ---- the helper ----
    void HelperLoop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            Job* job = nullptr;
            m_wake.wait(lock, [&] { return m_stop || (job = FirstPending()) != nullptr; });
            if (m_stop) return;
            // With every processor at work the calling thread decodes alone; the
            // next block added looks again.
            if (!StartHelping()) {
                m_wake.wait(lock);
                continue;
            }
            job->state = Job::Running;
            lock.unlock();
            Decode(*job, m_helperMemory);
            g_helping.fetch_sub(1);
            lock.lock();
            job->state = Job::Done;
            m_done.notify_one();
        }
    }
    void StopHelper() {
        if (m_helper.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            m_wake.notify_one();
            m_helper.join();
        }
    }
    Job* FirstPending() {
        for (const auto& job : m_jobs)
            if (job->state == Job::Pending) return job.get();
        return nullptr;
    }

    // Decodes a job's stream whole into its buffer: ok when libbz2 reached the
    // stream's end exactly at the end of its bytes.
    static void Decode(Job& job, KeptMemory& memory) {
        bz_stream stream;
        std::memset(&stream, 0, sizeof stream);
        stream.bzalloc = KeptMemory::Allocate;
        stream.bzfree = KeptMemory::Free;
        stream.opaque = &memory;
        const int init = BZ2_bzDecompressInit(&stream, 0, 0);
        if (init != BZ_OK) {
            job.memory = init == BZ_MEM_ERROR;
            return;
        }
        stream.next_in = reinterpret_cast<char*>(job.stream.data());
        stream.avail_in = static_cast<unsigned>(job.stream.size());
        stream.next_out = reinterpret_cast<char*>(job.out.get());
        stream.avail_out = static_cast<unsigned>(kBlockOutput);
        const int status = BZ2_bzDecompress(&stream);
        job.size = kBlockOutput - stream.avail_out;
        job.ok = status == BZ_STREAM_END && stream.avail_in == 0;
        job.memory = status == BZ_MEM_ERROR;
        BZ2_bzDecompressEnd(&stream);
        std::vector<unsigned char>().swap(job.stream);
    }

    // ---- finding the blocks ----
    // Reads until byte `want` is kept or the input ended; false on a failure or
    // past the limit (m_failure says which).
    bool Keep(std::uint64_t want) {
        while (m_kept.size() < want && !m_inputEnded) {
            if (m_kept.size() >= kKeptLimit) return false;
            const std::size_t at = m_kept.size();
            const std::size_t piece = std::min(kCompressedPiece, kKeptLimit - at);
            m_kept.resize(at + piece);
            Failure failure;
            const std::int64_t got = m_input.Read(m_kept.data() + at, piece, failure);
            m_kept.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
            if (got < 0) {
                m_failure = failure ? failure : Fail(ENGINE_ERR_OPEN_ARCHIVE);
                return false;
            }
            if (got == 0) m_inputEnded = true;
        }
        return true;
    }
    // The 64 bits from byte `at`, zeros past the kept bytes.
    std::uint64_t Word(std::uint64_t at) const {
        std::uint64_t word = 0;
        if (at + 8 <= m_kept.size()) return LoadBig(m_kept.data() + at);
        for (std::uint64_t i = at; i < at + 8; ++i)
            word = word << 8 | (i < m_kept.size() ? m_kept[i] : 0u);
        return word;
    }
    // `count` (at most 48) bits from bit `at`.
    std::uint64_t Bits(std::uint64_t at, int count) const {
        return (Word(at >> 3) << (at & 7)) >> (64 - count);
    }
    Scan Failed() { return m_failure ? Scan::Failed : Scan::Plain; }

    // Adds the next block as a job, or ends the scan at the member's end.
    Scan ScanBlock() {
        for (;;) {
            if (!m_inStream) {
                if (!Keep(m_end + 4)) return Failed();
                if (m_kept.size() < m_end + 4 || !StreamFollows(m_kept.data() + m_end)) {
                    if (!m_anyStream) return Scan::Plain;
                    m_scanEnded = true;
                    return Scan::Block;
                }
                m_level = m_kept[m_end + 3];
                m_at = (m_end + 4) * 8;
                m_combined = 0;
                m_inStream = m_anyStream = true;
                if (!Keep(m_end + 14)) return Failed();
                const std::uint64_t magic = Bits(m_at, 48);
                if (magic == kBlockMagic)
                    m_atEnd = false;
                else if (magic == kEndMagic)
                    m_atEnd = true;
                else
                    return Scan::Plain;
            }
            if (m_atEnd) {
                // The end marker and the combined CRC of the stream's blocks.
                if (!Keep((m_at + 80 + 7) / 8)) return Failed();
                if (m_kept.size() * 8 < m_at + 80) return Scan::Plain;
                if (Bits(m_at + 48, 32) != m_combined) return Scan::Plain;
                m_end = (m_at + 80 + 7) / 8;
                m_inStream = false;
                continue;
            }
            // A block at m_at: it runs to the next marker.
            std::uint64_t next = 0;
            bool nextIsEnd = false;
            if (!FindMarker(m_at + 80, next, nextIsEnd)) return Failed();
            AddJob(m_at, next);
            m_at = next;
            m_atEnd = nextIsEnd;
            return Scan::Block;
        }
    }

    // The first marker at or after bit `from`; false when there is none within a
    // block's reach, or the input failed.
    bool FindMarker(std::uint64_t from, std::uint64_t& found, bool& isEnd) {
        const MarkerTable& table = Markers();
        std::uint64_t byte = from >> 3;
        for (;;) {
            const std::uint64_t limit = (from + kBlockBitsLimit) / 8;
            // Bytes whose markers can be checked with the bytes kept.
            const std::uint64_t stop =
                std::min<std::uint64_t>(limit, m_kept.size() >= 8 ? m_kept.size() - 8 : 0);
            const unsigned char* kept = m_kept.data();
            for (; byte < stop; ++byte) {
                const unsigned shifts = table.entry[kept[byte + 1] << 8 | kept[byte + 2]];
                if (shifts == 0) continue;
                const std::uint64_t word = Word(byte);
                for (int shift = 0; shift < 8; ++shift) {
                    if (!(shifts & (0x101u << shift))) continue;
                    const std::uint64_t bit = byte * 8 + shift;
                    if (bit < from) continue;
                    const std::uint64_t magic = (word >> (16 - shift)) & kMagicMask;
                    if (magic == kBlockMagic || magic == kEndMagic) {
                        found = bit;
                        isEnd = magic == kEndMagic;
                        return true;
                    }
                }
            }
            if (byte >= limit || m_inputEnded) {
                // The last few bytes of ended input, with zeros past them.
                for (; byte < limit && byte * 8 < m_kept.size() * 8; ++byte) {
                    const std::uint64_t word = Word(byte);
                    for (int shift = 0; shift < 8; ++shift) {
                        const std::uint64_t bit = byte * 8 + shift;
                        if (bit < from || bit + 48 > m_kept.size() * 8) continue;
                        const std::uint64_t magic = (word >> (16 - shift)) & kMagicMask;
                        if (magic == kBlockMagic || magic == kEndMagic) {
                            found = bit;
                            isEnd = magic == kEndMagic;
                            return true;
                        }
                    }
                }
                return false;
            }
            if (!Keep(m_kept.size() + 1)) return false;
        }
    }

    // The bits [begin, end) as a stream of their own.
    void AddJob(std::uint64_t begin, std::uint64_t end) {
        auto job = std::make_unique<Job>();
        const std::uint64_t bits = end - begin;
        std::vector<unsigned char>& out = job->stream;
        out.reserve(static_cast<std::size_t>(4 + bits / 8 + 12));
        out.insert(out.end(), {'B', 'Z', 'h', m_level});
        const unsigned char* kept = m_kept.data() + (begin >> 3);
        const unsigned shift = begin & 7;
        const std::size_t whole = static_cast<std::size_t>(bits / 8);
        if (shift == 0) {
            out.insert(out.end(), kept, kept + whole);
        } else {
            // Eight bytes at a time, then byte by byte; the byte after each group is
            // read (it is at most the one holding the next marker's first bit).
            out.resize(4 + whole);
            unsigned char* to = out.data() + 4;
            std::size_t i = 0;
            for (; i + 8 <= whole; i += 8) {
                const std::uint64_t word = LoadBig(kept + i) << shift |
                                           static_cast<std::uint64_t>(kept[i + 8]) >> (8 - shift);
                StoreBig(to + i, word);
            }
            for (; i < whole; ++i)
                to[i] = static_cast<unsigned char>(kept[i] << shift | kept[i + 1] >> (8 - shift));
        }
        // The block's last bits, the end marker and the CRC, then padding.
        const std::uint32_t crc = static_cast<std::uint32_t>(Bits(begin + 48, 32));
        m_combined = (m_combined << 1 | m_combined >> 31) ^ crc;
        const int rest = static_cast<int>(bits & 7);
        std::uint64_t tail = rest ? Bits(begin + whole * 8, rest) : 0;
        unsigned pending = 0;
        int pendingBits = 0;
        const auto put = [&](std::uint64_t value, int count) {
            for (int i = count - 1; i >= 0; --i) {
                pending = pending << 1 | ((value >> i) & 1);
                if (++pendingBits == 8) {
                    out.push_back(static_cast<unsigned char>(pending));
                    pending = 0;
                    pendingBits = 0;
                }
            }
        };
        put(tail, rest);
        put(kEndMagic, 48);
        put(crc, 32);
        if (pendingBits) out.push_back(static_cast<unsigned char>(pending << (8 - pendingBits)));

        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spare.empty()) {
            job->out = std::move(m_spare.back());
            m_spare.pop_back();
        } else {
            job->out.reset(new (std::nothrow) unsigned char[kBlockOutput]);
        }
        if (!job->out) {
            job->state = Job::Done;
            job->memory = true;
        }
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    CompressedInput& m_input;
    const DecoderSetup m_setup;
    bool m_started = false, m_ended = false;
    // The plain decoding, once switched to it.
    std::unique_ptr<KeptThenInput> m_keptThenInput;
    std::unique_ptr<Bzip2Decoder> m_plain;
    std::uint64_t m_skip = 0, m_handedOut = 0;
    // The compressed bytes from the member's start, and where the scan is.
    std::vector<unsigned char> m_kept;
    bool m_inputEnded = false, m_scanEnded = false;
    Failure m_failure;
    bool m_inStream = false, m_anyStream = false, m_atEnd = false;
    unsigned char m_level = '9';
    std::uint64_t m_at = 0;   // bit of the next marker in the stream
    std::uint64_t m_end = 0;  // byte after the last stream's end
    std::uint32_t m_combined = 0;
    // The blocks in order, the one being handed out first.
    std::deque<std::unique_ptr<Job>> m_jobs;
    std::vector<std::unique_ptr<unsigned char[]>> m_spare;
    Job* m_current = nullptr;
    std::size_t m_currentAt = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::thread m_helper;
    bool m_stop = false, m_helperStarted = false;
    AtWork m_atWork;
    KeptMemory m_callerMemory, m_helperMemory;
};

}  // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(CompressedInput& input, const DecoderSetup& setup) {
    // Two blocks or more, and few enough compressed bytes to keep.
    if (setup.compressedSize != kUnknownSize && setup.compressedSize > (1u << 20) &&
        setup.compressedSize <= ParallelBzip2Decoder::kKeptLimit)
        return MakeBzip2BlockDecoder(input, setup);
    return std::make_unique<Bzip2Decoder>(input, setup);
}

std::unique_ptr<Decoder> MakeBzip2BlockDecoder(CompressedInput& input, const DecoderSetup& setup) {
    return std::make_unique<ParallelBzip2Decoder>(input, setup);
}

}  // namespace engine
