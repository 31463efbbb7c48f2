#pragma once
// Where an extraction takes its members from: our own reader of the central
// directory (stored and deflated members inflated here, on worker threads), or
// libzip (encrypted members, other methods, and archives our reader refuses; on
// the calling thread). Both read the archive opened once for the action.
//
// The extraction walks a source's members in order, decides for each on the
// calling thread, and reads the chosen member's bytes through a MemberData.

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/failure.h"

namespace engine {

class ArchivePassword;

struct SourceMember {
    std::uint64_t index = 0;
    MemberFacts facts;  // facts.mtime is the time to give the file
    std::string
        rawName;  // the name as stored, when facts.name was read from other bytes; else empty
    bool parallel = false;         // its data may be read on a worker thread
    std::uint64_t dataOffset = 0;  // for our own reader: where its stored bytes begin
    bool sizeMended =
        false;  // stored, its size was off by a multiple of 4 GiB: read by its compressed size
};

// What a reader needs for one member at a time: buffers and a decompressor, kept
// between members (and handed out to one thread at a time).
struct Scratch;
struct ScratchDelete {
    void operator()(Scratch* scratch) const;
};
using ScratchPtr = std::unique_ptr<Scratch, ScratchDelete>;
class ScratchPool {
  public:
    ScratchPool();
    ~ScratchPool();
    ScratchPtr Take();  // null when memory runs out
    void Give(ScratchPtr scratch);

  private:
    std::mutex m_lock;
    std::vector<ScratchPtr> m_free;
};

// The bytes of one member, in order. Next hands out the next piece; a piece of
// size 0 marks the end, given only once every check of the data (CRC and the like)
// has passed. A failure ends the member.
class MemberData {
  public:
    virtual ~MemberData() = default;
    virtual Failure Next(Scratch& scratch, const unsigned char*& data, std::size_t& size) = 0;
    // Called when the member was written whole.
    virtual void Passed() {}

    // Where the member's stored bytes lie in the archive file, for ReadAhead; false
    // when they are not read from the file by the engine itself.
    virtual bool StoredRange(std::uint64_t& at, std::uint64_t& length) const;
    // ReadAhead put the member's stored bytes at `bytes` in `scratch`.
    void ReadInto(const Scratch& scratch, const unsigned char* bytes);

  protected:
    // The stored bytes ReadAhead put in `scratch` for this member, while the
    // scratch still holds them; else null (the member then reads them itself).
    const unsigned char* ReadAheadBytes(const Scratch& scratch) const;

  private:
    const Scratch* m_aheadScratch = nullptr;
    std::uint64_t m_aheadRound = 0;
    const unsigned char* m_ahead = nullptr;
};

// Reads the stored bytes of `count` members that are about to be read one after
// the other with `scratch` in as few reads as it can: members whose bytes lie close
// together in the archive (as consecutive members' do) are read with one pread, up
// to kReadAhead bytes in all, and each member then takes its bytes from the
// scratch. A member left out (too large, not read by the engine, or a read that
// failed) reads its bytes itself, so that a failure is its own and told as ever.
// The bytes stay in the scratch until its next ReadAhead.
constexpr std::size_t kReadAhead = 2u << 20;
void ReadAhead(const ArchiveFile& file, Scratch& scratch, MemberData* const* members,
               std::size_t count);

class MemberSource {
  public:
    virtual ~MemberSource() = default;
    // Starts the walk over the members again.
    virtual void Rewind() = 0;
    // The next member; false after the last. A member that cannot be described
    // comes back with `failure` set (and is then passed over).
    virtual bool Next(SourceMember& member, Failure& failure) = 0;
    // Checks what must hold before anything is written (members sharing their
    // data are refused here).
    virtual Failure BeforeWriting() { return Failure{}; }
    // Prepares the member's data for reading; on the calling thread.
    virtual Failure Open(SourceMember& member, std::unique_ptr<MemberData>& data) = 0;
};

// Our own reader over `archive`'s directory, or libzip's over the same archive.
// `archive.Directory()` must be set. Members our reader does not read go through libzip.
std::unique_ptr<MemberSource> MakeDirectorySource(OpenedArchive& archive,
                                                  ArchivePassword& passwords,
                                                  std::uint64_t inMemoryLimit);
// Null with `failure` set when libzip cannot read the archive.
std::unique_ptr<MemberSource> MakeLibzipSource(OpenedArchive& archive, ArchivePassword& passwords,
                                               Failure& failure);
// For members our reader lists but does not read (encrypted, other methods).
std::unique_ptr<MemberData> OpenWithLibzip(OpenedArchive& archive, ArchivePassword& passwords,
                                           const SourceMember& member, Failure& failure);

}  // namespace engine
