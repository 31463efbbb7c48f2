// The decoders alone. Each archive's first member is read into memory once; then, in
// interleaved rounds (the order rotating each round), each member is decoded whole
// through its method's decoder, in the engine's pieces, and nothing else is done with
// the bytes. The table gives each member's median wall and thread processor time and
// its ratio to the first archive's median, after checking once that the member's CRC
// comes out.
//
//   bindlestow-decoder-bench [--rounds N] ARCHIVE...
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "methods/method_table.h"

namespace {

// One member held in memory with its timings: stream holds the packed bytes, size is the unpacked
// length, and wall and cpu gain one entry in seconds per round.
struct Member {
    std::string archive;
    int method = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string stream;
    std::vector<double> wall, cpu;
};

// Reads a little-endian number of up to 4 bytes, highest byte first: 34 12 (hex) gives 0x12, then
// 0x1234. A position past the end makes at() throw std::out_of_range.
std::uint32_t Le(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The first member of a zip without zip64 records, by its central directory.
bool ReadFirstMember(const std::string& path, Member& member) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // The end record lies behind the members and the directory, so the search runs backwards from
    // the end of the file. The directory's offset is 16 bytes into that record.
    const std::size_t end = bytes.rfind(std::string("PK\5\6", 4));
    if (end == std::string::npos) return false;
    const std::size_t central = Le(bytes, end + 16, 4);
    if (Le(bytes, central, 4) != 0x02014B50) return false;
    member.method = static_cast<int>(Le(bytes, central + 10, 2));
    member.crc = Le(bytes, central + 16, 4);
    const std::size_t packed = Le(bytes, central + 20, 4);
    member.size = Le(bytes, central + 24, 4);
    const std::size_t local = Le(bytes, central + 42, 4);
    // The local header is 30 fixed bytes, then a name and an extra field. Their lengths are read
    // from the local header itself because its extra field may differ from the directory's. With
    // local 0, a 5-byte name and 28 extra bytes, the data starts at 63.
    const std::size_t data = local + 30 + Le(bytes, local + 26, 2) + Le(bytes, local + 28, 2);
    member.stream = bytes.substr(data, packed);
    member.archive = path;
    // substr stops at the end of the file, so a cut-off member shows up here as a stream shorter
    // than its packed size.
    return member.stream.size() == packed;
}

class MemoryInput : public engine::CompressedInput {
  public:
    // Keeps a reference, not a copy, so the string must outlive this input.
    explicit MemoryInput(const std::string& bytes) : m_bytes(bytes) {}
    std::int64_t Read(unsigned char* buffer, std::size_t size, engine::Failure&) override {
        // Near the end the count shrinks to what is left, then to 0, which tells the reader that
        // the input is over.
        const std::size_t count = std::min(size, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, count);
        m_at += count;
        return static_cast<std::int64_t>(count);
    }

  private:
    const std::string& m_bytes;
    std::size_t m_at = 0;
};

// Decodes the member once; the CRC of what came out, or false on a failure.
bool Decode(const Member& member, std::uint32_t* crc) {
    MemoryInput input(member.stream);
    engine::DecoderSetup setup;
    setup.size = member.size;
    setup.compressedSize = member.stream.size();
    const engine::MethodRow* row = engine::FindMethod(member.method);
    if (!row) return false;
    // The decoder is made over input, which is declared earlier and therefore destroyed after it.
    std::unique_ptr<engine::Decoder> decoder = row->make(input, setup);
    uLong sum = crc32(0, nullptr, 0);
    for (;;) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (const engine::Failure failure = decoder->Next(data, size)) {
            std::fprintf(stderr, "%s: %s\n", member.archive.c_str(), failure.detail.c_str());
            return false;
        }
        // An empty piece without a failure marks the end of the member.
        if (size == 0) break;
        // A null crc skips the checksum, which keeps its cost out of the timed rounds.
        if (crc) sum = crc32(sum, data, static_cast<uInt>(size));
    }
    if (crc) *crc = static_cast<std::uint32_t>(sum);
    return true;
}

// Counts only the processor time of the calling thread, so time spent waiting while other programs
// run is left out.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Takes a copy, so sorting leaves the caller's values in round order. An even count averages the
// middle two: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. The list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    std::vector<Member> members;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            // At least one round is kept, since Median needs a value; text that is not a number
            // reads as 0 and so becomes 1.
            rounds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        Member member;
        if (!ReadFirstMember(argv[i], member)) {
            std::fprintf(stderr, "%s: no member read\n", argv[i]);
            return 2;
        }
        std::uint32_t crc = 0;
        if (!Decode(member, &crc) || crc != member.crc) {
            std::fprintf(stderr, "%s: the member does not decode to its CRC\n", argv[i]);
            return 1;
        }
        members.push_back(std::move(member));
    }
    if (members.empty()) {
        std::fprintf(stderr, "usage: bindlestow-decoder-bench [--rounds N] ARCHIVE...\n");
        return 2;
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < members.size(); ++k) {
            // With three members, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0, so no member
            // always has the same place and a slow drift of the machine is spread over them.
            Member& member = members[(k + round) % members.size()];
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadSeconds();
            if (!Decode(member, nullptr)) return 1;
            // The processor clock starts last and is read first, so the wall time encloses the
            // processor time.
            member.cpu.push_back(ThreadSeconds() - cpuStart);
            member.wall.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // The first archive on the command line is the baseline, so its own ratios print as 1.000.
    const double baseWall = Median(members[0].wall), baseCpu = Median(members[0].cpu);
    std::printf("%d rounds\n%-40s %8s %9s %8s %9s %8s\n", rounds, "archive (first member)",
                "wall ms", "ratio", "cpu ms", "ratio", "MB/s");
    for (const Member& member : members) {
        const double wall = Median(member.wall), cpu = Median(member.cpu);
        // The speed is unpacked bytes per second of processor time, in millions: 50,000,000 bytes
        // in 0.25 s prints 200.
        std::printf("%-40s %8.1f %9.3f %8.1f %9.3f %8.0f\n", member.archive.c_str(), wall * 1e3,
                    wall / baseWall, cpu * 1e3, cpu / baseCpu, member.size / cpu / 1e6);
    }
    return 0;
}
