/*
 * Walks the members of a zip archive and hands out each one's decoded bytes in pieces. A source
 * yields a member through Next, Open turns it into a data object, and the caller pulls pieces from
 * that until one comes back empty. One source walks the central directory and reads stored and
 * table-decoded members itself, passing the rest to libzip; the other uses libzip throughout. The
 * buffers live in a Scratch borrowed from a pool, so a piece holds good only until that scratch is
 * used again. Checksums are compared at the end, after the bytes have gone out, so output stays
 * provisional until then.
 */
#include "member_source.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/archive_password.h"
#include "core/central_directory.h"
#include "core/crc32.h"
#include "core/libzip_member.h"
#include "core/listing_date.h"
#include "engine_block.h"
#include "methods/method_table.h"

namespace engine {
namespace {

constexpr std::size_t kReadChunk = 1u << 20;   // archive bytes read at a time
constexpr std::size_t kWholePiece = 8u << 20;  // of a member inflated whole, handed out at a time
// Members whose stored bytes lie at most this far apart are read ahead with one
// pread (what lies between, their records, is read along): a system call costs
// about as much as copying this many bytes out of the page cache.
constexpr std::uint64_t kReadAheadGap = 8u << 10;

// A reusable buffer for whole members, mapped with huge pages where the system
// allows, so that a large member costs few page faults.
class LargeBuffer {
  public:
    ~LargeBuffer() { Release(); }
    // Returns at least `size` bytes, or null when mapping fails. The old contents are not carried
    // over, and a remap makes earlier pointers invalid. A buffer over 64 MiB is given back when
    // less than a quarter of it is wanted: with 100 MiB held, a request for 20 MiB remaps and one
    // for 30 MiB does not.
    unsigned char* Get(std::size_t size) {
        if (m_data && size <= m_capacity && !(m_capacity > (64u << 20) && size < m_capacity / 4))
            return m_data;
        Release();
        // Rounds up to whole 2 MiB units, so 3 MiB becomes 4 MiB. A size of zero counts as one
        // byte, because mmap refuses an empty mapping.
        const std::size_t rounded =
            (std::max<std::size_t>(size, 1) + (2u << 20) - 1) & ~((2u << 20) - 1);
        void* data =
            mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) return nullptr;
        // Only a hint: the result is ignored, since the mapping works with ordinary pages too.
        madvise(data, rounded, MADV_HUGEPAGE);
        m_data = static_cast<unsigned char*>(data);
        m_capacity = rounded;
        return m_data;
    }

  private:
    // Clears both fields, so that a mapping that fails afterwards leaves an empty buffer and the
    // destructor does not unmap the same range again.
    void Release() {
        if (m_data) munmap(m_data, m_capacity);
        m_data = nullptr;
        m_capacity = 0;
    }
    unsigned char* m_data = nullptr;
    std::size_t m_capacity = 0;
};

// libdeflate's objects must go back through its own function, not through delete.
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

Failure DataFailure(const char* what) {
    return Fail(ENGINE_ERR_DATA, std::string(what) + "; nothing of the member was left behind");
}

// A decoder's failure, told as the extraction tells every failed member.
Failure NothingLeft(Failure failure) {
    // Memory failures keep their text as it is, and a detail that already tells what became of the
    // member is not given the ending twice: "CRC mismatch; nothing of the member was left behind"
    // passes unchanged.
    if (failure.error != ENGINE_ERR_MEMORY &&
        failure.detail.find("nothing of the member") == std::string::npos &&
        failure.detail.find("not extracted") == std::string::npos)
        failure.detail += "; nothing of the member was left behind";
    return failure;
}

// By the time members are read the archive has already been opened, so this error code is worded
// here as a failed read of the file. Other codes go out without a detail.
Failure ReadFailure(int error) {
    if (error == ENGINE_ERR_OPEN_ARCHIVE)
        return Fail(
            error,
            "cut short: the archive could not be read (it may have been shortened or changed "
            "meanwhile); nothing of the member was left behind");
    return Fail(error);
}

}  // namespace

// The working memory for decoding one member at a time. The large buffers take no memory until
// their first Get, while the decompressor and the two chunks are allocated at once. These report
// failure as null pointers, which Ready turns into one answer.
struct Scratch {
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor{
        libdeflate_alloc_decompressor()};
    LargeBuffer input, output;     // a member inflated whole
    LargeBuffer ahead;             // the stored bytes of the members ReadAhead read
    std::uint64_t aheadRound = 0;  // which ReadAhead filled `ahead` (unique across scratches)
    std::unique_ptr<unsigned char[]> in{new (std::nothrow) unsigned char[kReadChunk]};
    std::unique_ptr<unsigned char[]> out{new (std::nothrow) unsigned char[kReadChunk]};
    bool Ready() const { return decompressor && in && out; }
};

// Deleting needs the complete type, which is defined in this file, so the deleter's body stands
// here.
void ScratchDelete::operator()(Scratch* scratch) const { delete scratch; }

ScratchPool::ScratchPool() = default;
ScratchPool::~ScratchPool() = default;

// Reuses the scratch given back last, else makes a new one. Null means that memory ran out.
ScratchPtr ScratchPool::Take() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_free.empty()) {
            ScratchPtr scratch = std::move(m_free.back());
            m_free.pop_back();
            return scratch;
        }
    }
    // Allocated outside the lock, so that other threads need not wait for it. If only part of a
    // scratch could be allocated, ScratchPtr frees that part on return.
    ScratchPtr scratch(new (std::nothrow) Scratch);
    if (!scratch || !scratch->Ready()) return nullptr;
    return scratch;
}

// Null is accepted, so the result of a failed Take may be handed back. A scratch returns with its
// mapped buffers, ready for the next user.
void ScratchPool::Give(ScratchPtr scratch) {
    if (!scratch) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_free.push_back(std::move(scratch));
}

// By default a member has no byte range to offer, and ReadAhead passes it over. LibzipData relies
// on this.
bool MemberData::StoredRange(std::uint64_t&, std::uint64_t&) const { return false; }

// Remembers where the bytes lie and also which scratch and which round put them there. The bytes
// belong to the scratch, and ReadAheadBytes uses the other two to tell whether they are still
// current.
void MemberData::ReadInto(const Scratch& scratch, const unsigned char* bytes) {
    m_aheadScratch = &scratch;
    m_aheadRound = scratch.aheadRound;
    m_ahead = bytes;
}

// Gives null once the bytes may have been replaced, and the member then reads the file itself. If
// round 7 filled the buffer and the same scratch starts round 8, a member marked in 7 no longer
// matches. The address alone would not do, as a new scratch may be allocated where a freed one
// stood; round numbers are not shared between scratches.
const unsigned char* MemberData::ReadAheadBytes(const Scratch& scratch) const {
    return m_ahead && m_aheadScratch == &scratch && m_aheadRound == scratch.aheadRound ? m_ahead
                                                                                       : nullptr;
}

// Loads the stored bytes of neighbouring members with as few reads as it can and marks each member
// it covered. It is purely a help: a member left out for any reason stays unmarked and reads its
// own bytes, so no failure is reported from here.
void ReadAhead(const ArchiveFile& file, Scratch& scratch, MemberData* const* members,
               std::size_t count) {
    static std::atomic<std::uint64_t> rounds{0};
    // Must come before the early returns, so that old marks lapse even when this call reads
    // nothing. The counter is atomic because threads with their own scratches share it.
    scratch.aheadRound = ++rounds;  // what an earlier ReadAhead put in this scratch is gone
    if (count < 2) return;          // one member reads as well by itself
    unsigned char* buffer = scratch.ahead.Get(kReadAhead);
    if (!buffer) return;
    std::size_t used = 0;
    for (std::size_t first = 0; first < count;) {
        std::uint64_t start = 0, length = 0;
        // Skips members without a range, empty ones and those too long for the room left. `used`
        // grows only by runs that fit, so the subtraction stays at zero or above.
        if (!members[first]->StoredRange(start, length) || length == 0 ||
            length > kReadAhead - used) {
            ++first;
            continue;
        }
        // The run of members from `first` whose bytes follow closely, as far as the
        // buffer holds them.
        std::uint64_t end = start + length;
        std::size_t last = first;
        for (std::size_t next = first + 1; next < count; ++next) {
            std::uint64_t at = 0, size = 0;
            // Testing `at < end` first ends the run at an overlapping or backward member and keeps
            // the unsigned gap below from wrapping. Take members at 1000 (500 bytes), 1600 (300
            // bytes) and 12000: the gap of 100 joins the second, but 10100 exceeds 8192, so the
            // third starts a run of its own.
            if (!members[next]->StoredRange(at, size) || size == 0 || at < end ||
                at - end > kReadAheadGap || at + size - start > kReadAhead - used)
                break;
            end = at + size;
            last = next;
        }
        // In that example one read fetches 900 bytes from 1000, and the second member's bytes
        // begin 600 into the run. If the read fails, `used` stays put, the space serves the next
        // run, and these members report the trouble when they read for themselves.
        if (file.ReadAt(start, buffer + used, static_cast<std::size_t>(end - start))) {
            for (std::size_t member = first; member <= last; ++member) {
                std::uint64_t at = 0, size = 0;
                members[member]->StoredRange(at, size);
                members[member]->ReadInto(scratch, buffer + used + (at - start));
            }
            used += static_cast<std::size_t>(end - start);
        }
        // Moves past the run whether or not it was read, so the loop ends and no member is tried
        // twice.
        first = last + 1;
    }
}

namespace {

// ---- our own reader: stored and deflated members ---------------------------------

class StoredData : public MemberData {
  public:
    StoredData(const ArchiveFile& file, std::uint64_t at, const MemberFacts& facts)
        : m_file(file),
          m_start(at),
          m_length(facts.compressedSize),
          m_left(facts.compressedSize),
          m_crc(facts.crc) {}
    bool StoredRange(std::uint64_t& at, std::uint64_t& length) const override {
        at = m_start;
        length = m_length;
        return true;
    }
    Failure Next(Scratch& scratch, const unsigned char*& data, std::size_t& size) override {
        // The end is also where the checksum is judged. An empty member gets here on its first
        // call with a sum of 0, which is the CRC-32 of no bytes.
        if (m_left == 0) {
            size = 0;
            return m_sum == m_crc ? Failure{} : DataFailure("CRC mismatch");
        }
        size = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, kReadChunk));
        // The position within the member, valid for both the file and the bytes read ahead. The
        // scratch is asked anew for each piece, so a member whose read-ahead bytes are replaced
        // midway carries on from the file at the same place. A member of 2,500,000 bytes comes out
        // as 1,048,576 twice and then 402,848.
        const std::uint64_t done = m_length - m_left;
        if (const unsigned char* ahead = ReadAheadBytes(scratch)) {
            data = ahead + done;
        } else {
            if (!m_file.ReadAt(m_start + done, scratch.in.get(), size))
                return ReadFailure(ENGINE_ERR_OPEN_ARCHIVE);
            data = scratch.in.get();
        }
        m_sum = Crc32(m_sum, data, size);
        m_left -= size;
        return Failure{};
    }

  private:
    const ArchiveFile& m_file;
    const std::uint64_t m_start, m_length;
    std::uint64_t m_left;
    std::uint32_t m_crc, m_sum = 0;
};

// A deflated member that fits in memory, inflated in one piece by libdeflate.
class WholeDeflatedData : public MemberData {
  public:
    WholeDeflatedData(const ArchiveFile& file, std::uint64_t at, const MemberFacts& facts)
        : m_file(file),
          m_offset(at),
          m_size(static_cast<std::size_t>(facts.size)),
          m_compressedSize(static_cast<std::size_t>(facts.compressedSize)),
          m_crc(facts.crc) {}
    bool StoredRange(std::uint64_t& at, std::uint64_t& length) const override {
        at = m_offset;
        length = m_compressedSize;
        return true;
    }
    // The first call inflates the member, and later calls only hand out slices of the result. The
    // slices lie in the scratch's output buffer, so the same scratch must be passed until the end
    // and must not inflate another member in between.
    Failure Next(Scratch& scratch, const unsigned char*& data, std::size_t& size) override {
        const std::size_t total = m_size;
        if (!m_inflated) {
            m_inflated = true;
            unsigned char* out = scratch.output.Get(total);
            if (!out) return Fail(ENGINE_ERR_MEMORY);
            // The output is mapped first, yet the compressed bytes stay intact, because `ahead`,
            // `input` and `output` are separate buffers.
            const unsigned char* raw = ReadAheadBytes(scratch);
            if (!raw) {
                unsigned char* input = scratch.input.Get(m_compressedSize);
                if (!input) return Fail(ENGINE_ERR_MEMORY);
                if (!m_file.ReadAt(m_offset, input, m_compressedSize))
                    return ReadFailure(ENGINE_ERR_OPEN_ARCHIVE);
                raw = input;
            }
            // With a null length pointer libdeflate succeeds only if the stream yields exactly
            // `total` bytes. Shorter and longer data therefore both end here, and no separate size
            // check is needed.
            if (libdeflate_deflate_decompress(scratch.decompressor.get(), raw, m_compressedSize,
                                              out, total, nullptr) != LIBDEFLATE_SUCCESS)
                return DataFailure("damaged compressed data");
            m_data = out;
        }
        if (m_at == total) {
            size = 0;
            return m_sum == m_crc ? Failure{} : DataFailure("CRC mismatch");
        }
        // A member of 20 MiB goes out as 8, 8 and 4 MiB, each summed just before it is handed
        // over.
        size = std::min(total - m_at, kWholePiece);
        data = m_data + m_at;
        m_sum = Crc32(m_sum, data, size);
        m_at += size;
        return Failure{};
    }

  private:
    const ArchiveFile& m_file;
    const std::uint64_t m_offset;
    const std::size_t m_size, m_compressedSize;
    const std::uint32_t m_crc;
    bool m_inflated = false;
    const unsigned char* m_data = nullptr;
    std::size_t m_at = 0;
    std::uint32_t m_sum = 0;
};

// The compressed bytes of a member in the archive file, read in pieces (or copied
// from where ReadAhead put them).
class FileRangeInput : public CompressedInput {
  public:
    FileRangeInput(const ArchiveFile& file, std::uint64_t at, std::uint64_t length)
        : m_file(file), m_start(at), m_length(length), m_left(length) {}
    // Returns the number of bytes placed in `buffer`, 0 at the end of the member's range, or -1
    // with `failure` set. It stops at the compressed size, so a decoder cannot run on into the
    // record that follows.
    std::int64_t Read(unsigned char* buffer, std::size_t size, Failure& failure) override {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, size));
        if (piece == 0) return 0;
        const std::uint64_t done = m_length - m_left;
        if (ahead) {
            std::memcpy(buffer, ahead + done, piece);
        } else if (!m_file.ReadAt(m_start + done, buffer, piece)) {
            failure = ReadFailure(ENGINE_ERR_OPEN_ARCHIVE);
            return -1;
        }
        m_left -= piece;
        return static_cast<std::int64_t>(piece);
    }
    void Range(std::uint64_t& at, std::uint64_t& length) const {
        at = m_start;
        length = m_length;
    }
    const unsigned char* ahead = nullptr;  // all of its bytes, read ahead; else null

  private:
    const ArchiveFile& m_file;
    const std::uint64_t m_start, m_length;
    std::uint64_t m_left;
};

// A member decoded in pieces by its method's decoder (deflate members too large to
// inflate whole, and every other method of the table).
class DecodedData : public MemberData {
  public:
    DecodedData(const ArchiveFile& file, std::uint64_t at, const MemberFacts& facts,
                const MethodRow& method)
        : m_input(file, at, facts.compressedSize), m_size(facts.size), m_crc(facts.crc) {
        DecoderSetup setup;
        setup.size = facts.size;
        setup.compressedSize = facts.compressedSize;
        // A constructor cannot return a failure, so a decoder that could not be made stays null
        // and the first Next reports it as lack of memory.
        m_decoder = method.make(m_input, setup);
    }
    bool StoredRange(std::uint64_t& at, std::uint64_t& length) const override {
        m_input.Range(at, length);
        return true;
    }
    Failure Next(Scratch& scratch, const unsigned char*& data, std::size_t& size) override {
        if (!m_decoder) return Fail(ENGINE_ERR_MEMORY);
        // Renewed on every call, since the scratch may have been filled for other members since
        // the last piece. FileRangeInput keeps its own position and can change from memory to the
        // file between reads.
        m_input.ahead = ReadAheadBytes(scratch);
        if (Failure failure = m_decoder->Next(data, size)) return NothingLeft(std::move(failure));
        if (size == 0) {
            // The compressed stream ended; bytes after it, within the member, are
            // ignored, as other readers do.
            if (m_written != m_size)
                return DataFailure("its data is shorter than its recorded size");
            return m_sum == m_crc ? Failure{} : DataFailure("CRC mismatch");
        }
        // Sum and count cover the decoded bytes, and both are compared with the recorded values
        // once the decoder yields an empty piece.
        m_sum = Crc32(m_sum, data, size);
        m_written += size;
        return Failure{};
    }

  private:
    // Declared before the decoder that reads from it, so that it is built first and destroyed
    // last.
    FileRangeInput m_input;
    std::unique_ptr<Decoder> m_decoder;
    std::uint64_t m_size, m_written = 0;
    std::uint32_t m_crc, m_sum = 0;
};

// ---- libzip: encrypted members, other methods ---------------------------------

class LibzipData : public MemberData {
  public:
    LibzipData(ArchivePassword& passwords, bool encrypted)
        : m_passwords(passwords), m_encrypted(encrypted) {}
    // Public because OpenWithLibzip opens it in place, after this object has been made.
    LibzipMember member;
    Failure Next(Scratch& scratch, const unsigned char*& data, std::size_t& size) override {
        const std::int64_t got = member.Read(scratch.in.get(), kReadChunk);
        if (got < 0) {
            const int error = member.Error();
            // The most specific account wins: the member's own detail, then the named cause of a
            // data error, then the general text for the error code.
            if (!member.Detail().empty()) return NothingLeft(Fail(error, member.Detail()));
            if (error == ENGINE_ERR_DATA)
                return DataFailure(member.Cause() ? member.Cause()
                                                  : "CRC mismatch or damaged data");
            return ReadFailure(error);
        }
        size = static_cast<std::size_t>(got);
        data = scratch.in.get();
        return Failure{};
    }
    // Called by the consumer once the member has gone through completely, as PlaceLinkMember does
    // after placing the link. Only an encrypted member says anything about a password.
    void Passed() override {
        if (m_encrypted) m_passwords.MemberPassed();
    }

  private:
    ArchivePassword& m_passwords;
    bool m_encrypted;
};

// Lists members from the central directory and picks the cheapest way to read each. Open for a
// parallel member works on the entry Next read last, so the two calls must alternate; the data
// object it returns no longer needs that entry.
class DirectorySource : public MemberSource {
  public:
    // The archive's directory is dereferenced at once, so it must exist before this source is
    // made.
    DirectorySource(OpenedArchive& archive, ArchivePassword& passwords, std::uint64_t inMemoryLimit)
        : m_archive(archive),
          m_directory(*archive.Directory()),
          m_passwords(passwords),
          m_inMemoryLimit(inMemoryLimit) {}
    void Rewind() override { m_directory.Rewind(); }
    bool Next(SourceMember& member, Failure& failure) override {
        failure = Failure{};
        // Read into the entry kept for Open, whose name's buffer is reused.
        CentralEntry& entry = m_entry;
        if (!m_directory.Next(entry)) return false;
        member.index = entry.index;
        member.facts = entry.facts;
        if (entry.nameIsRaw)
            member.rawName.clear();
        else
            member.rawName.assign(reinterpret_cast<const char*>(entry.rawName),
                                  entry.rawNameLength);
        // The DOS date and time serve only where the entry carries no extended time.
        if (!entry.hasExtendedTime) member.facts.mtime = DosToTime(entry.dosDate, entry.dosTime);
        const MethodRow* method = FindMethod(member.facts.method);
        // Marks the members this file can read without libzip: unencrypted, and either stored or
        // of a table method that decodes in pieces. Open takes the others to libzip.
        member.parallel = !member.facts.encrypted &&
                          (member.facts.method == 0 || (method && method->streamsInPieces));
        member.dataOffset = entry.localHeaderOffset;
        // A stored member whose two sizes differ by a multiple of 4 GiB: a known
        // fault of zip64 writers, which kept one of them to 32 bits. It is read by
        // its compressed size, as other readers do; its CRC decides.
        MemberFacts& facts = member.facts;
        // With sizes of 5 GiB and 1 GiB the difference is 4 GiB, whose low 32 bits are zero, so
        // the member is mended. Unsigned wrapping leaves those bits zero when the compressed size
        // is the larger one too. Sizes of 100 and 90 differ by 10 and stay as they are, for Open
        // to refuse.
        member.sizeMended = facts.method == 0 && !facts.encrypted &&
                            facts.size != facts.compressedSize &&
                            ((facts.size - facts.compressedSize) & 0xFFFFFFFFu) == 0;
        if (member.sizeMended) facts.size = facts.compressedSize;
        return true;
    }
    Failure BeforeWriting() override { return m_archive.CheckLayout(); }
    Failure Open(SourceMember& member, std::unique_ptr<MemberData>& data) override {
        if (!member.parallel) {
            Failure failure;
            data = OpenWithLibzip(m_archive, m_passwords, member, failure);
            return failure;
        }
        std::uint64_t offset = 0;  // the member is the entry read last
        // Only the last entry's position is kept, so another member's index means the calls came
        // out of order. Going on would read the wrong bytes.
        if (m_entry.index != member.index) return Fail(ENGINE_ERR_INTERNAL);
        if (!m_directory.DataOffset(m_archive.File(), m_entry, offset))
            return DataFailure(
                "its local header is missing or its data runs past the end of the archive");
        const MemberFacts& facts = member.facts;
        if (member.sizeMended)
            m_archive.Notify(
                facts.name.c_str(), ENGINE_OK, 0,
                "its sizes differ by a multiple of 4 GiB (a known zip64 writer fault); read by its "
                "stored size of " +
                    std::to_string(facts.compressedSize) + " bytes, checked by its CRC");
        if (facts.method == 0) {
            if (facts.compressedSize != facts.size) return DataFailure("its stored sizes disagree");
            data = std::make_unique<StoredData>(m_archive.File(), offset, facts);
        } else if (facts.method == 8 && facts.size <= m_inMemoryLimit &&
                   !(facts.size > kReadChunk && facts.compressedSize / 10 * 11 >= facts.size)) {
            // Inflated whole by libdeflate; data that hardly shrank (stored blocks,
            // mostly) streams through a small buffer instead: copying it out needs
            // no speed, and a large fresh buffer costs more than it saves.
            data = std::make_unique<WholeDeflatedData>(m_archive.File(), offset, facts);
        } else {
            // FindMethod cannot return null here: a parallel member is either stored, which was
            // dealt with above, or has a row in the table.
            data = std::make_unique<DecodedData>(m_archive.File(), offset, facts,
                                                 *FindMethod(facts.method));
        }
        return Failure{};
    }

  private:
    OpenedArchive& m_archive;
    CentralDirectory& m_directory;
    ArchivePassword& m_passwords;
    const std::uint64_t m_inMemoryLimit;
    CentralEntry m_entry;  // the entry last read, for locating its data
};

// Lists and opens members by libzip's index alone. Start must succeed first; until then the count
// is zero and Next ends at once.
class LibzipSource : public MemberSource {
  public:
    LibzipSource(OpenedArchive& archive, ArchivePassword& passwords)
        : m_archive(archive), m_passwords(passwords) {}
    Failure Start() {
        Failure failure;
        // The handle is borrowed from the archive and is not closed here.
        m_zip = m_archive.Libzip(failure);
        if (!m_zip) return failure;
        const zip_int64_t count = zip_get_num_entries(m_zip, 0);
        if (count < 0) return Fail(ENGINE_ERR_DAMAGED);
        m_count = static_cast<std::uint64_t>(count);
        return Failure{};
    }
    void Rewind() override { m_next = 0; }
    // False means the end of the list. An entry that cannot be described still returns true, with
    // `failure` set and the index already advanced, so the caller can report it and go on to the
    // next.
    bool Next(SourceMember& member, Failure& failure) override {
        failure = Failure{};
        if (m_next >= m_count) return false;
        // Cleared so that nothing of the previous member remains if describing this one fails.
        member = SourceMember{};
        member.index = m_next++;
        if (const Failure described =
                m_archive.DescribeLibzipMember(member.index, member.facts, &member.rawName))
            failure =
                Fail(described.error, "entry " + std::to_string(member.index) + " cannot be read");
        return true;
    }
    Failure BeforeWriting() override { return m_archive.CheckLayout(); }
    Failure Open(SourceMember& member, std::unique_ptr<MemberData>& data) override {
        Failure failure;
        data = OpenWithLibzip(m_archive, m_passwords, member, failure);
        return failure;
    }

  private:
    OpenedArchive& m_archive;
    ArchivePassword& m_passwords;
    zip_t* m_zip = nullptr;
    std::uint64_t m_count = 0, m_next = 0;
};

}  // namespace

// Returns null with `failure` set when the member cannot be opened. Both sources come through
// here, and neither needs the member to be the one listed last, as it is found by its index.
std::unique_ptr<MemberData> OpenWithLibzip(OpenedArchive& archive, ArchivePassword& passwords,
                                           const SourceMember& member, Failure& failure) {
    // Checked before libzip is involved, so the failure can name the method. Stored members pass
    // without a table row.
    if (member.facts.method != 0 && !FindMethod(member.facts.method)) {
        failure = Fail(ENGINE_ERR_UNSUPPORTED, UnsupportedMethodText(member.facts.method));
        return nullptr;
    }
    zip_t* zip = archive.Libzip(failure);
    if (!zip) return nullptr;
    auto data = std::make_unique<LibzipData>(passwords, member.facts.encrypted);
    // Encrypted members are opened through the password keeper, plain ones directly and without a
    // password.
    failure = member.facts.encrypted ? passwords.Open(zip, member.index, member.facts, data->member)
                                     : data->member.Open(zip, member.index, member.facts, nullptr);
    if (failure) return nullptr;
    return data;
}

std::unique_ptr<MemberSource> MakeDirectorySource(OpenedArchive& archive,
                                                  ArchivePassword& passwords,
                                                  std::uint64_t inMemoryLimit) {
    return std::make_unique<DirectorySource>(archive, passwords, inMemoryLimit);
}

// Runs Start itself, so a caller gets either a source ready for Next or null with the reason.
std::unique_ptr<MemberSource> MakeLibzipSource(OpenedArchive& archive, ArchivePassword& passwords,
                                               Failure& failure) {
    auto source = std::make_unique<LibzipSource>(archive, passwords);
    failure = source->Start();
    if (failure) return nullptr;
    return source;
}

}  // namespace engine
