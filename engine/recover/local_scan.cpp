#include "local_scan.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine_block.h"
#include "recover/stream_end.h"

namespace engine {
namespace {

// Written as Le32 reads them: the file bytes 50 4B 03 04 give 0x04034b50. Each one therefore
// begins with the byte 'P', which the search in StoredEnd relies on.
constexpr std::uint32_t kLocalSignature = 0x04034b50, kCentralSignature = 0x02014b50,
                        kEndSignature = 0x06054b50, kZip64EndSignature = 0x06064b50,
                        kZip64LocatorSignature = 0x07064b50, kDescriptorSignature = 0x08074b50,
                        kExtraDataSignature = 0x08064b50, kDigitalSignature = 0x05054b50;
constexpr std::uint16_t kFlagEncrypted = 0x0001, kFlagDescriptor = 0x0008,
                        kFlagStrongEncryption = 0x0040, kAesMethod = 99;
constexpr std::size_t kEncryptionHeader = 12;      // of the traditional encryption
constexpr std::size_t kDecryptPiece = 256u << 10;  // decrypted at a time
constexpr std::uint16_t kZip64Field = 0x0001;
// In a 32-bit size or offset this value is a marker: the real number is in the zip64 field.
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFFu;
constexpr std::size_t kLocalFixed = 30, kEndSize = 22;

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Le64(const unsigned char* p) {
    return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// Only the low 16 bits are written, and anything above is dropped without notice, so callers must
// bring the value into range first.
void Put16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
// Low half first, the reverse of Le32: 0x04034b50 goes out as 50 4B 03 04.
void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
void Put64(std::vector<unsigned char>& out, std::uint64_t value) {
    Put32(out, static_cast<std::uint32_t>(value));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Whether a record of the archive's own begins with `signature`: the next local
// header, or the remains of the central directory and the records after it.
bool IsDirectoryRecord(std::uint32_t signature) {
    return signature == kCentralSignature || signature == kEndSignature ||
           signature == kZip64EndSignature || signature == kZip64LocatorSignature ||
           signature == kExtraDataSignature || signature == kDigitalSignature;
}

// The traditional zip encryption's three keys, set from a password, decrypting
// byte after byte.
class TraditionalKeys {
  public:
    TraditionalKeys() = default;
    // The password must be a null-terminated string; its bytes are run through the keys in order,
    // and the terminator is not.
    explicit TraditionalKeys(const char* password) {
        for (const char* p = password; *p; ++p) Update(static_cast<unsigned char>(*p));
    }
    // The keys advance with the plain byte, so each byte must be decrypted exactly once and in
    // file order. Skipping or repeating one spoils everything after it.
    unsigned char Decrypt(unsigned char cipher) {
        // Cutting to 16 bits keeps the product within 32 bits: at most 65535 * 65534 = 4294770690.
        const std::uint32_t temp = (m_keys[2] | 2) & 0xFFFF;
        const unsigned char plain =
            static_cast<unsigned char>(cipher ^ static_cast<unsigned char>((temp * (temp ^ 1)) >> 8));
        Update(plain);
        return plain;
    }

  private:
    // One table step of CRC-32, without the inversion before and after that a whole checksum has.
    static std::uint32_t Crc(std::uint32_t crc, unsigned char byte) {
        static const z_crc_t* const table = get_crc_table();
        return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    void Update(unsigned char byte) {
        // The order matters: the second key takes the low byte of the new first key, and the third
        // takes the top byte of the new second key.
        m_keys[0] = Crc(m_keys[0], byte);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
        m_keys[2] = Crc(m_keys[2], static_cast<unsigned char>(m_keys[1] >> 24));
    }
    std::uint32_t m_keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// The file read forward through one window; a read further on moves the window
// there. Never reads backwards over what it passed, except the few bytes of a
// record that straddles the window's end.
class ScanReader {
  public:
    explicit ScanReader(const ArchiveFile& file) : m_file(file), m_size(file.Size()) {}
    bool Ready() const { return m_buffer != nullptr; }
    std::uint64_t Size() const { return m_size; }
    int Error() const { return m_error; }
    // Bytes read from the file so far (a byte read twice counts twice).
    std::uint64_t Loaded() const { return m_loaded; }

    // [at, at + count) (count at most kWindow), or null when the file ends first or
    // a read fails (Error() then says so).
    const unsigned char* Get(std::uint64_t at, std::size_t count) {
        // Compared by subtraction, so that a huge offset cannot wrap round. After this check at +
        // count is at most the file size, and the sum in the next test cannot wrap either.
        if (at > m_size || m_size - at < count) return nullptr;
        if (at < m_start || at + count > m_start + m_length) {
            if (!Load(at)) return nullptr;
        }
        // The pointer holds until a later Get or Piece moves the window. Anything needed beyond
        // that must be copied.
        return m_buffer.get() + (at - m_start);
    }

    // The bytes from `at` on that the window holds (at least a few unless the file
    // ends): for streaming through a member's data. 0 at the end of the file.
    std::size_t Piece(std::uint64_t at, const unsigned char*& data) {
        if (at >= m_size) return 0;
        const bool inside = at >= m_start && at < m_start + m_length;
        // A short rest of the window is not handed out while the file goes on. With the window at
        // 0 and `at` 1048570, only 6 bytes remain, so the window is reloaded from 1048570.
        if (!inside || (m_start + m_length - at < kMinPiece && m_start + m_length < m_size)) {
            // A failed read gives 0 as well, so callers must look at Error() before they take 0
            // for the end of the file.
            if (!Load(at)) return 0;
        }
        data = m_buffer.get() + (at - m_start);
        return static_cast<std::size_t>(m_start + m_length - at);
    }

    static constexpr std::size_t kWindow = 1u << 20;

  private:
    static constexpr std::size_t kMinPiece = 64;
    bool Load(std::uint64_t at) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_size - at));
        if (!m_file.ReadAt(at, m_buffer.get(), length)) {
            m_error = ENGINE_ERR_OPEN_ARCHIVE;
            m_length = 0;
            return false;
        }
        m_start = at;
        m_length = length;
        m_loaded += length;
        return true;
    }

    const ArchiveFile& m_file;
    const std::uint64_t m_size;
    std::unique_ptr<unsigned char[]> m_buffer{new (std::nothrow) unsigned char[kWindow]};
    std::uint64_t m_start = 0, m_length = 0, m_loaded = 0;
    int m_error = ENGINE_OK;
};

// One member as its local header (and descriptor) give it.
struct LocalMember {
    std::uint64_t offset = 0;  // of its local header
    std::uint16_t version = 0, flags = 0, method = 0, time = 0, date = 0;
    std::uint32_t crc = 0;
    // For an encrypted member compressedSize includes the 12-byte encryption header, so dataStart
    // + compressedSize is always where a descriptor would begin.
    std::uint64_t compressedSize = 0, size = 0;
    std::vector<unsigned char> name, extra;
    std::uint64_t dataStart = 0, end = 0;  // its data, and where its records end
};

// Truncated comes from MatchDescriptor alone; Next turns it into a CutShort stop, so its callers
// see the other four.
enum class Found { Yes, No, Truncated, Failed, Stopped };

class Scanner {
  public:
    Scanner(const ArchiveFile& file, const ScanHooks& hooks) : m_reader(file), m_hooks(hooks) {}
    bool Ready() const { return m_reader.Ready(); }

    // The next member from `m_at` on. Found::Yes with `member` filled and the scan
    // moved past it; otherwise the scan is over and `m_outcome.stop` says why
    // (Found::No), or a read failed (Failed), or it was cancelled (Stopped).
    Found Next(LocalMember& member) {
        m_streamRanOut = false;
        if ((++m_members & 0xFF) == 0 && !KeepGoing()) return Found::Stopped;
        const std::uint64_t at = m_at, size = m_reader.Size();
        m_outcome.stopAt = at;
        if (size - at < 4) return Stop(RecoveryOutcome::Stop::CutShort);
        const unsigned char* p = m_reader.Get(at, 4);
        if (!p) return ReadStop();
        const std::uint32_t signature = Le32(p);
        if (signature != kLocalSignature) {
            return Stop(IsDirectoryRecord(signature) ? RecoveryOutcome::Stop::Directory
                                                     : RecoveryOutcome::Stop::Damaged);
        }
        if (size - at < kLocalFixed) return Stop(RecoveryOutcome::Stop::CutShort);
        p = m_reader.Get(at, kLocalFixed);
        if (!p) return ReadStop();
        member.offset = at;
        member.version = Le16(p + 4);
        member.flags = Le16(p + 6);
        member.method = Le16(p + 8);
        member.time = Le16(p + 10);
        member.date = Le16(p + 12);
        member.crc = Le32(p + 14);
        const std::uint32_t compressed32 = Le32(p + 18), size32 = Le32(p + 22);
        const std::size_t nameLength = Le16(p + 26), extraLength = Le16(p + 28);
        const std::size_t header = kLocalFixed + nameLength + extraLength;
        if (size - at < header) return Stop(RecoveryOutcome::Stop::CutShort);
        p = m_reader.Get(at, header);
        if (!p) return ReadStop();
        member.name.assign(p + kLocalFixed, p + kLocalFixed + nameLength);
        member.extra.assign(p + kLocalFixed + nameLength, p + header);
        member.compressedSize = compressed32;
        member.size = size32;
        bool zip64 = false;
        if (compressed32 == kSaturated32 || size32 == kSaturated32) {
            // A local header's zip64 field holds both sizes, the original first.
            const unsigned char* field = FindField(member.extra, kZip64Field, 16);
            if (!field) return Stop(RecoveryOutcome::Stop::Damaged);
            member.size = Le64(field);
            member.compressedSize = Le64(field + 8);
            zip64 = true;
        }
        member.dataStart = at + header;
        m_outcome.stopMember.assign(member.name.begin(), member.name.end());

        const bool streamed = (member.flags & kFlagDescriptor) != 0;
        if (!streamed || member.compressedSize != 0) {
            // Sizes in the local header.
            if (size - member.dataStart < member.compressedSize)
                return Stop(RecoveryOutcome::Stop::CutShort);
            member.end = member.dataStart + member.compressedSize;
            if (streamed) {
                // Its descriptor, when one follows, has the CRC the header may lack.
                Descriptor descriptor;
                const Found found =
                    MatchDescriptor(member.end, member.compressedSize,
                                    member.size != 0 ? member.size : UINT64_MAX, descriptor);
                if (found == Found::Failed) return Found::Failed;
                if (found == Found::Truncated) return Stop(RecoveryOutcome::Stop::CutShort);
                if (found == Found::Yes) {
                    member.crc = descriptor.crc;
                    member.size = descriptor.size;
                    member.end += descriptor.length;
                }
            }
            return Took(member);
        }
        const bool encrypted = (member.flags & kFlagEncrypted) != 0;
        // Only the traditional encryption can be decrypted here (its 12-byte header in
        // front of the compressed stream). An AES member, and one of a method whose
        // stream this engine cannot follow, end where their descriptor says they do.
        if (encrypted && (member.flags & kFlagStrongEncryption))
            return Stop(RecoveryOutcome::Stop::EndUnknown);
        const StreamEndFinder finder = StreamEndFinderFor(member.method);
        if (member.method == kAesMethod || (member.method != 0 && !finder))
            return DescribedEnd(member);
        TraditionalKeys keys;
        std::uint64_t from = member.dataStart, pulled = 0;
        if (encrypted) {
            if (m_reader.Size() - from < kEncryptionHeader) return Stop(RecoveryOutcome::Stop::CutShort);
            const unsigned char* header = m_reader.Get(from, kEncryptionHeader);
            if (!header) return ReadStop();
            unsigned char saved[kEncryptionHeader];
            std::memcpy(saved, header, sizeof saved);
            const std::uint8_t check = static_cast<std::uint8_t>(member.time >> 8);
            const int found = m_hooks.password ? m_hooks.password(m_outcome.stopMember, [&](const char* password) {
                keys = TraditionalKeys(password);
                unsigned char plain[kEncryptionHeader];
                for (std::size_t i = 0; i < kEncryptionHeader; ++i) plain[i] = keys.Decrypt(saved[i]);
                return plain[kEncryptionHeader - 1] == check;
            })
                                               : ENGINE_ERR_ENCRYPTED;
            if (found == ENGINE_ERR_CANCELLED) return Found::Stopped;
            if (found != ENGINE_OK) return Stop(RecoveryOutcome::Stop::EndUnknown);
            from += kEncryptionHeader;
        }
        if (member.method == 0) return StoredEnd(member, encrypted ? &keys : nullptr);
        std::vector<unsigned char> plain;
        const StreamEnd end = finder([&](const unsigned char*& data) -> std::size_t {
            std::size_t got = m_reader.Piece(from, data);
            if (encrypted && got > kDecryptPiece) got = kDecryptPiece;
            from += got;
            pulled += got;
            if (pulled >= kPollBytes) {
                pulled = 0;
                if (!KeepGoing()) return kPullStopped;
            }
            if (encrypted && got > 0) {
                plain.resize(got);
                for (std::size_t i = 0; i < got; ++i) plain[i] = keys.Decrypt(data[i]);
                data = plain.data();
            }
            return got;
        });
        switch (end.result) {
            case StreamEnd::Result::Ended:
                break;
            case StreamEnd::Result::Truncated:
                if (m_reader.Error() != ENGINE_OK) return Found::Failed;
                m_streamRanOut = true;
                return Stop(RecoveryOutcome::Stop::CutShort);
            case StreamEnd::Result::Damaged:
                return Stop(RecoveryOutcome::Stop::Damaged);
            case StreamEnd::Result::Stopped:
                return Found::Stopped;
            case StreamEnd::Result::NoMemory:
                m_noMemory = true;
                return Found::Failed;
            case StreamEnd::Result::Unsupported:
                return Stop(RecoveryOutcome::Stop::EndUnknown);
        }
        (void)zip64;  // the descriptor's form is told by what follows it, zip64 or not
        const std::uint64_t compressed = end.consumed + (encrypted ? kEncryptionHeader : 0);
        Descriptor descriptor;
        const Found found =
            MatchDescriptor(member.dataStart + compressed, compressed, end.produced, descriptor);
        if (found == Found::Failed) return Found::Failed;
        if (found == Found::Truncated) return Stop(RecoveryOutcome::Stop::CutShort);
        if (found == Found::No) return Stop(RecoveryOutcome::Stop::Damaged);
        member.compressedSize = compressed;
        member.size = end.produced;
        member.crc = descriptor.crc;
        member.end = member.dataStart + compressed + descriptor.length;
        return Took(member);
    }

    RecoveryOutcome& Outcome() { return m_outcome; }
    int ReadError() const { return m_noMemory ? ENGINE_ERR_MEMORY : m_reader.Error(); }
    ScanReader& Reader() { return m_reader; }
    // The last member looked at was streamed, and its stream went on to the end of
    // the file: cut short there, or damaged so that its decoder never saw an end.
    bool StreamRanOut() const { return m_streamRanOut; }

    // After damage at `from` (bytes that are no record, or a member whose stream its
    // decoder refused): the next member past it whose local header reads whole and
    // whose records are followed by another record of the archive (or the end of the
    // file). Found::Yes with `member` taken as Next takes it; Found::No when none is
    // left (the outcome then stays as the damage left it).
    Found Resync(std::uint64_t from, LocalMember& member) {
        const RecoveryOutcome damaged = m_outcome;
        const std::uint64_t size = m_reader.Size();
        std::uint64_t at = from, pulled = 0;
        // Every candidate is read as a member, to its end: a file made of look-alike
        // headers could have each read to the file's end. The whole scan reads the
        // file a few times over at most; past that, no more candidates are tried.
        const std::uint64_t budget = size * 4 + kResyncSlack;
        while (size - at >= kLocalFixed && m_reader.Loaded() < budget) {
            const unsigned char* data = nullptr;
            const std::size_t got = m_reader.Piece(at, data);
            if (got < 4) break;
            const void* hit = std::memchr(data, 'P', got - 3);
            if (!hit) {
                pulled += got - 3;
                at += got - 3;
                if (pulled >= kPollBytes) {
                    pulled = 0;
                    if (!KeepGoing()) return Found::Stopped;
                }
                continue;
            }
            const std::uint64_t candidate = at + static_cast<std::uint64_t>(
                                                     static_cast<const unsigned char*>(hit) - data);
            at = candidate + 1;
            const unsigned char* p = m_reader.Get(candidate, 4);
            if (!p) break;
            if (Le32(p) != kLocalSignature) continue;
            m_at = candidate;
            const Found found = Next(member);
            if (found == Found::Stopped || found == Found::Failed) return found;
            if (found == Found::Yes && FollowedByRecord(m_at)) return Found::Yes;
            m_outcome = damaged;  // a chance match inside other data
        }
        m_outcome = damaged;
        return m_reader.Error() != ENGINE_OK ? Found::Failed : Found::No;
    }

  private:
    static constexpr std::uint64_t kPollBytes = 16u << 20;
    static constexpr std::uint64_t kResyncSlack = 256u << 20;

    struct Descriptor {
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        // Counts the signature when there is one: 12 or 16 bytes with 32-bit sizes, 20 or 24 with
        // 64-bit sizes.
        std::size_t length = 0;
    };

    // A hook that is not set means carry on; InsideStoredMember depends on this.
    bool KeepGoing() const { return !m_hooks.keepGoing || m_hooks.keepGoing(); }

    bool FollowedByRecord(std::uint64_t at) {
        if (at == m_reader.Size()) return true;
        const unsigned char* p = m_reader.Get(at, 4);
        if (!p) return m_reader.Size() - at < 4;
        return Le32(p) == kLocalSignature || IsDirectoryRecord(Le32(p));
    }

    Found Stop(RecoveryOutcome::Stop why) {
        m_outcome.stop = why;
        return Found::No;
    }
    // Get returns null both for a failed read and for a file that ends too soon; only the first is
    // an error, the second an ordinary stop.
    Found ReadStop() {
        return m_reader.Error() != ENGINE_OK ? Found::Failed
                                             : Stop(RecoveryOutcome::Stop::CutShort);
    }

    Found Took(LocalMember& member) {
        // The one place where the scan moves forward. A member that is not taken leaves m_at at
        // its header.
        m_at = member.end;
        ++m_outcome.found;
        return Found::Yes;
    }

    // The first field with this id decides: if it is shorter than `least`, no later one is tried.
    // The pointer leads into `extra` and holds only while that vector is unchanged.
    static const unsigned char* FindField(const std::vector<unsigned char>& extra, std::uint16_t id,
                                          std::size_t least) {
        std::size_t at = 0;
        // `at` never exceeds the size, as each field's length is checked before it is stepped
        // over, so the subtraction cannot wrap.
        while (extra.size() - at >= 4) {
            const std::uint16_t fieldId = Le16(&extra[at]), length = Le16(&extra[at + 2]);
            if (extra.size() - at - 4 < length) return nullptr;
            if (fieldId == id) return length >= least ? &extra[at + 4] : nullptr;
            at += 4 + length;
        }
        return nullptr;
    }

    // The data descriptor at `at` of a member of `compressed` bytes that decode to
    // `size` (UINT64_MAX: not known): with or without its signature, with 32-bit or
    // 64-bit sizes. Where several forms agree, the one followed by a record of the
    // archive (or the end of the file) is taken.
    //
    // A file that ends inside the descriptor, after its CRC, still gives the member
    // (its data is whole and its CRC known) when the bytes that are there agree.
    Found MatchDescriptor(std::uint64_t at, std::uint64_t compressed, std::uint64_t size,
                          Descriptor& out, bool signedOnly = false) {
        const std::uint64_t fileSize = m_reader.Size();
        if (at > fileSize) return Found::Truncated;
        const std::uint64_t left = fileSize - at;
        const std::size_t readable = static_cast<std::size_t>(std::min<std::uint64_t>(left, 28));
        const unsigned char* p = m_reader.Get(at, readable);
        if (!p) return m_reader.Error() != ENGINE_OK ? Found::Failed : Found::Truncated;
        unsigned char bytes[28];
        std::memcpy(bytes, p, readable);
        struct Form {
            bool signed_;
            bool wide;
        };
        static constexpr Form kForms[] = {
            {true, false}, {true, true}, {false, false}, {false, true}};
        bool any = false, tooShort = false;
        for (const Form& form : kForms) {
            if (signedOnly && !form.signed_) continue;
            const std::size_t length = (form.signed_ ? 4 : 0) + 4 + (form.wide ? 16 : 8);
            if (readable < length) {
                tooShort = true;
                continue;
            }
            const unsigned char* d = bytes;
            if (form.signed_) {
                if (Le32(d) != kDescriptorSignature) continue;
                d += 4;
            }
            const std::uint32_t crc = Le32(d);
            const std::uint64_t c = form.wide ? Le64(d + 4) : Le32(d + 4);
            const std::uint64_t u = form.wide ? Le64(d + 12) : Le32(d + 8);
            if (c != compressed || (size != UINT64_MAX && u != size)) continue;
            const bool followed = left == length || (readable >= length + 4 &&
                                                     (Le32(bytes + length) == kLocalSignature ||
                                                      IsDirectoryRecord(Le32(bytes + length))));
            if (!any || followed) {
                out = Descriptor{crc, u, length};
                any = true;
            }
            if (followed) return Found::Yes;
        }
        if (any) return Found::Yes;
        if (tooShort && readable == left && readable >= 8 && Le32(bytes) == kDescriptorSignature &&
            size != UINT64_MAX) {
            // Cut inside a signed descriptor: what is left of its sizes must agree with
            // either form, and it is the last thing in the file.
            unsigned char expected[20];
            for (int i = 0; i < 4; ++i) expected[i] = static_cast<unsigned char>(compressed >> (8 * i));
            for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<unsigned char>(size >> (8 * i));
            unsigned char wide[16];
            for (int i = 0; i < 8; ++i) wide[i] = static_cast<unsigned char>(compressed >> (8 * i));
            for (int i = 0; i < 8; ++i) wide[8 + i] = static_cast<unsigned char>(size >> (8 * i));
            const std::size_t sizes = readable - 8;
            const bool narrowAgrees =
                compressed < kSaturated32 && size < kSaturated32 && sizes < 8 &&
                std::memcmp(bytes + 8, expected, sizes) == 0;
            const bool wideAgrees = sizes < 16 && std::memcmp(bytes + 8, wide, sizes) == 0;
            if (narrowAgrees || wideAgrees) {
                out = Descriptor{Le32(bytes + 4), size, readable};
                return Found::Yes;
            }
        }
        return tooShort ? Found::Truncated : Found::No;
    }

    // The next bytes from `at` on, at least `least` of them, for a search through a
    // member's data without known end: Found::Yes with `data` and `got` set; else the
    // scan is over (the file ends first: cut short, or the member's end unknown when
    // an end record follows), a read failed, or a Cancel came (asked now and then, as
    // `pulled` grows).
    Found SearchPiece(std::uint64_t at, std::size_t least, const unsigned char*& data,
                      std::size_t& got, std::uint64_t& pulled) {
        got = m_reader.Piece(at, data);
        if (got < least) {
            if (m_reader.Error() != ENGINE_OK) return Found::Failed;
            return Stop(m_outcome.endRecord ? RecoveryOutcome::Stop::EndUnknown
                                            : RecoveryOutcome::Stop::CutShort);
        }
        pulled += got;
        if (pulled >= kPollBytes) {
            pulled = 0;
            if (!KeepGoing()) return Found::Stopped;
        }
        return Found::Yes;
    }

    // A member whose stream cannot be followed (AES-encrypted data, a method this
    // engine does not decode) ends at the first signed descriptor whose compressed
    // size is its distance from the data's start: in data of any kind, eight bytes
    // that say exactly where they lie are no chance, and an archive stored inside
    // cannot give them (its own descriptors count from its own members' data). The
    // member's own checks (the AES authentication code, the CRC) come when it is read.
    Found DescribedEnd(LocalMember& member) {
        const std::uint64_t start = member.dataStart, fileSize = m_reader.Size();
        std::uint64_t at = start, pulled = 0;
        for (;;) {
            const unsigned char* data = nullptr;
            std::size_t got = 0;
            if (const Found ended = SearchPiece(at, 4, data, got, pulled); ended != Found::Yes)
                return ended;
            std::size_t k = 0;
            while (k + 4 <= got) {
                const void* hit = std::memchr(data + k, 'P', got - 3 - k);
                if (!hit) {
                    k = got - 3;
                    break;
                }
                k = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data);
                if (Le32(data + k) != kDescriptorSignature) {
                    ++k;
                    continue;
                }
                const std::uint64_t where = at + k, distance = where - start;
                Descriptor descriptor;
                const Found found = MatchDescriptor(where, distance, UINT64_MAX, descriptor, true);
                if (found == Found::Failed) return Found::Failed;
                if (found == Found::Yes) {
                    member.compressedSize = distance;
                    member.size = descriptor.size;
                    member.crc = descriptor.crc;
                    member.end = where + descriptor.length;
                    return Took(member);
                }
                // Reading the descriptor moved the window: go on from the bytes after it.
                at = where + 1;
                k = 0;
                data = nullptr;
                break;
            }
            if (data) at += k;
            if (at >= fileSize) {
                return Stop(m_outcome.endRecord ? RecoveryOutcome::Stop::EndUnknown
                                                : RecoveryOutcome::Stop::CutShort);
            }
        }
    }

    // A stored member written without sizes ends at the first signed descriptor
    // whose CRC and sizes match the bytes before it; nothing less makes its end
    // certain.
    // Encrypted (`keys` set, past the encryption header), the CRC is the plain data's.
    Found StoredEnd(LocalMember& member, TraditionalKeys* keys) {
        const std::uint64_t header = keys ? kEncryptionHeader : 0;
        const std::uint64_t start = member.dataStart + header, fileSize = m_reader.Size();
        std::uint64_t crcAt = start, searchFrom = start, pulled = 0;
        std::uint32_t crc = 0;
        auto sum = [&](const unsigned char* data, std::size_t size) {
            if (!keys) {
                crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, data, size));
                return;
            }
            m_plain.resize(size);
            for (std::size_t i = 0; i < size; ++i) m_plain[i] = keys->Decrypt(data[i]);
            crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, m_plain.data(), size));
        };
        for (;;) {
            const unsigned char* data = nullptr;
            std::size_t got = 0;
            if (const Found ended = SearchPiece(crcAt, 1, data, got, pulled); ended != Found::Yes)
                return ended;
            std::size_t k = static_cast<std::size_t>(searchFrom - crcAt);
            const unsigned char* hit = nullptr;
            while (got >= 4 && k <= got - 4) {
                const void* p = std::memchr(data + k, 'P', got - 3 - k);
                if (!p) break;
                k = static_cast<std::size_t>(static_cast<const unsigned char*>(p) - data);
                if (Le32(data + k) == kDescriptorSignature) {
                    hit = data + k;
                    break;
                }
                ++k;
            }
            if (!hit) {
                if (crcAt + got == fileSize) {
                    return Stop(m_outcome.endRecord ? RecoveryOutcome::Stop::EndUnknown
                                                    : RecoveryOutcome::Stop::CutShort);
                }
                const std::size_t pass = got > 3 ? got - 3 : got;
                sum(data, pass);
                crcAt += pass;
                searchFrom = crcAt;
                continue;
            }
            sum(data, k);
            crcAt += k;
            const std::uint64_t length = crcAt - start;
            Descriptor descriptor;
            const Found found = MatchDescriptor(crcAt, length + header, length, descriptor, true);
            if (found == Found::Failed) return Found::Failed;
            if (found == Found::Truncated) return Stop(RecoveryOutcome::Stop::CutShort);
            if (found == Found::Yes && descriptor.crc == crc) {
                member.compressedSize = length + header;
                member.size = length;
                member.crc = crc;
                member.end = crcAt + descriptor.length;
                return Took(member);
            }
            searchFrom = crcAt + 1;
        }
    }

    ScanReader m_reader;
    const ScanHooks& m_hooks;
    RecoveryOutcome m_outcome;
    std::uint64_t m_at = 0, m_members = 0;
    bool m_noMemory = false, m_streamRanOut = false;
    std::vector<unsigned char> m_plain;  // decrypted bytes of a stored member
};

// The central record of `member`, its local header's fields and extra fields (its
// zip64 field made anew for the central record's form).
void AppendCentralRecord(std::vector<unsigned char>& out, const LocalMember& member) {
    // Equality counts as wide too, since 0xFFFFFFFF itself is the marker and cannot be stored as a
    // plain value.
    const bool wideSize = member.size >= kSaturated32,
               wideCompressed = member.compressedSize >= kSaturated32,
               wideOffset = member.offset >= kSaturated32;
    std::vector<unsigned char> extra;
    extra.reserve(member.extra.size() + 28);
    for (std::size_t at = 0; member.extra.size() - at >= 4;) {
        const std::uint16_t id = Le16(&member.extra[at]), length = Le16(&member.extra[at + 2]);
        // A field that claims more bytes than remain ends the copying, so only whole fields reach
        // the new record.
        if (member.extra.size() - at - 4 < length) break;
        // The local zip64 field is left out: it holds both sizes and no offset, whereas the
        // central one holds just the saturated values.
        if (id != kZip64Field)
            extra.insert(extra.end(), member.extra.begin() + at,
                         member.extra.begin() + at + 4 + length);
        at += 4 + length;
    }
    if (wideSize || wideCompressed || wideOffset) {
        std::vector<unsigned char> field;
        // Size, compressed size, offset is the order the format fixes, and each is present only if
        // its 32-bit place below is saturated. A 5 GiB member that packs to 1000 bytes at offset 0
        // gets an 8-byte field with the size alone.
        if (wideSize) Put64(field, member.size);
        if (wideCompressed) Put64(field, member.compressedSize);
        if (wideOffset) Put64(field, member.offset);
        // The length of the extra data is a 16-bit number. If the zip64 field would not fit beside
        // the others they are dropped, because the member cannot be read without its sizes.
        if (extra.size() + 4 + field.size() > 0xFFFF) extra.clear();  // the sizes come first
        Put16(extra, kZip64Field);
        Put16(extra, static_cast<std::uint32_t>(field.size()));
        extra.insert(extra.end(), field.begin(), field.end());
    }
    if (extra.size() > 0xFFFF) extra.clear();
    Put32(out, kCentralSignature);
    Put16(out, member.version & 0xFF);  // made by: MS-DOS, no attributes of another system
    Put16(out, member.version);
    Put16(out, member.flags);
    Put16(out, member.method);
    Put16(out, member.time);
    Put16(out, member.date);
    Put32(out, member.crc);
    Put32(out, wideCompressed ? kSaturated32 : static_cast<std::uint32_t>(member.compressedSize));
    Put32(out, wideSize ? kSaturated32 : static_cast<std::uint32_t>(member.size));
    Put16(out, static_cast<std::uint32_t>(member.name.size()));
    Put16(out, static_cast<std::uint32_t>(extra.size()));
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, wideOffset ? kSaturated32 : static_cast<std::uint32_t>(member.offset));
    out.insert(out.end(), member.name.begin(), member.name.end());
    out.insert(out.end(), extra.begin(), extra.end());
}

// The end records after a directory of `size` bytes and `count` entries at `at`.
std::vector<unsigned char> ClosingRecords(std::uint64_t at, std::uint64_t size,
                                          std::uint64_t count) {
    std::vector<unsigned char> out;
    // The limits themselves already need zip64, as 0xFFFF and 0xFFFFFFFF are the markers in the
    // plain end record.
    const bool zip64 = count >= 0xFFFF || size >= kSaturated32 || at >= kSaturated32;
    if (zip64) {
        // The zip64 end record comes straight after the directory, and the locator below must
        // point to it: a directory of 4000000 bytes at 1000 gives 4001000.
        const std::uint64_t endAt = at + size;
        Put32(out, kZip64EndSignature);
        // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8
        // = 44. It must change if a field is added below.
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count);
        Put64(out, count);
        Put64(out, size);
        Put64(out, at);
        Put32(out, kZip64LocatorSignature);
        Put32(out, 0);
        Put64(out, endAt);
        Put32(out, 1);
    }
    Put32(out, kEndSignature);
    Put16(out, 0);
    Put16(out, 0);
    // Once zip64 is needed, count, size and offset are all saturated, even those that would fit,
    // so a reader takes all of them from the zip64 record.
    Put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
    Put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
    Put32(out, zip64 ? kSaturated32 : static_cast<std::uint32_t>(size));
    Put32(out, zip64 ? kSaturated32 : static_cast<std::uint32_t>(at));
    Put16(out, 0);
    return out;
}

// The last end record in the file's last 64 KiB, if any: where it lies, and where
// it puts the directory (UINT64_MAX when it does not say).
bool FindEndRecord(const ArchiveFile& file, std::uint64_t& endAt, std::uint64_t& directoryAt) {
    const std::uint64_t size = file.Size();
    // The record is 22 bytes and its comment at most 65535, so an end record that closes the file
    // begins within this tail.
    const std::size_t tail =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, 0xFFFF + kEndSize));
    if (tail < kEndSize) return false;
    std::vector<unsigned char> bytes(tail);
    // A failed read counts as no end record; it does not fail the scan.
    if (!file.ReadAt(size - tail, bytes.data(), tail)) return false;
    // Goes backwards from the last place where 22 bytes fit. With a tail of 22, `at` starts at 1
    // and the body sees just 0.
    for (std::size_t at = tail - kEndSize + 1; at-- > 0;) {
        if (bytes[at] != 0x50 || Le32(&bytes[at]) != kEndSignature) continue;
        const std::uint32_t offset = Le32(&bytes[at + 16]);
        endAt = size - tail + at;
        directoryAt = offset == kSaturated32 ? UINT64_MAX : offset;
        return true;
    }
    return false;
}

// Where the central directory (and its end records) beginning at `at` ends, walking
// its records; 0 when they do not read whole.
std::uint64_t DirectoryEnd(ScanReader& reader, std::uint64_t at) {
    const std::uint64_t size = reader.Size();
    for (;;) {
        const unsigned char* p = reader.Get(at, 4);
        if (!p) return 0;
        const std::uint32_t signature = Le32(p);
        if (signature == kCentralSignature) {
            p = reader.Get(at, 46);
            if (!p) return 0;
            at += 46 + static_cast<std::uint64_t>(Le16(p + 28)) + Le16(p + 30) + Le16(p + 32);
        } else if (signature == kZip64EndSignature) {
            p = reader.Get(at, 12);
            if (!p || Le64(p + 4) > size) return 0;
            at += 12 + Le64(p + 4);
        } else if (signature == kZip64LocatorSignature) {
            at += 20;
        } else if (signature == kEndSignature) {
            p = reader.Get(at, kEndSize);
            if (!p) return 0;
            at += kEndSize + Le16(p + 20);
            return at <= size ? at : 0;
        } else {
            return 0;
        }
        if (at > size) return 0;
    }
}

}  // namespace

std::string CountText(std::uint64_t count) {
    std::string digits = std::to_string(count), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
        // before the 2 and one before the 5, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string RecoveryOutcome::Words(std::uint64_t recovered) const {
    const std::string members = CountText(recovered) + (recovered == 1 ? " member" : " members");
    if (passedDamage > 0) {
        const bool cut = stop == Stop::CutShort || stop == Stop::EndUnknown;
        return std::string("the archive is damaged") +
               (stop == Stop::CutShort ? " and cut short (an incomplete download?)" : "") +
               ", and its central directory is unreadable: " + members +
               " recovered from their local headers; those in the damaged part" +
               (passedDamage > 1 ? "s" : "") + " are missing" + (cut ? ", and so is the rest" : "");
    }
    switch (stop) {
        case Stop::Directory:
            if (endRecord)
                return "the archive's central directory is damaged: " + members +
                       " recovered from their local headers";
            return "the archive is cut short (an incomplete download?) inside its central "
                   "directory: " +
                   members + " recovered from their local headers";
        case Stop::CutShort:
            return "the archive is cut short (an incomplete download?): " + members +
                   " recovered, the rest is missing";
        case Stop::Damaged:
            if (directoryDamaged)
                return "the archive's central directory is damaged: " + members +
                       " recovered from their local headers";
            return "the archive is damaged and its central directory is unreadable: " + members +
                   " recovered, those after the damage are missing";
        case Stop::EndUnknown:
            return "the archive's central directory is unreadable, and without it the end of the "
                   "member \"" +
                   stopMember + "\" cannot be found: " + members +
                   " recovered, the rest is missing";
    }
    return {};
}

int ScanLocalHeaders(const ArchiveFile& file, RecoveredDirectory& out, const ScanHooks& hooks) {
    Scanner scanner(file, hooks);
    if (!scanner.Ready()) return ENGINE_ERR_MEMORY;
    // Other data in front of the members (a self-extracting program's stub): the
    // first member is the first local header past it whose records read whole.
    bool dataInFront = false;
    {
        const unsigned char* first = scanner.Reader().Get(0, 4);
        if (!first)
            return scanner.ReadError() != ENGINE_OK ? scanner.ReadError() : ENGINE_ERR_NOT_ZIP;
        dataInFront = Le32(first) != kLocalSignature;
    }
    std::uint64_t endAt = 0, directoryAt = UINT64_MAX;
    scanner.Outcome().endRecord = FindEndRecord(file, endAt, directoryAt);

    std::vector<unsigned char> records;
    LocalMember member;
    std::uint64_t dataEnd = 0;
    // The scan before its last passage over damage: members found past damage that
    // turn out to lie inside another member (an archive stored inside, whose own
    // directory and end record the scan then meets with more of this archive after
    // them) are given back.
    struct Mark {
        bool set = false;
        std::size_t records = 0;
        std::uint64_t found = 0, dataEnd = 0;
    } mark;
    for (bool first = true;; first = false) {
        Found found = first && dataInFront ? scanner.Resync(1, member) : scanner.Next(member);
        if (first && dataInFront && found == Found::No) return ENGINE_ERR_NOT_ZIP;
        if (found == Found::No) {
            RecoveryOutcome& outcome = scanner.Outcome();
            if (outcome.stop == RecoveryOutcome::Stop::Directory && mark.set) {
                const std::uint64_t end = DirectoryEnd(scanner.Reader(), outcome.stopAt);
                const unsigned char* next =
                    end != 0 && file.Size() - end >= 4 ? scanner.Reader().Get(end, 4) : nullptr;
                if (next && (Le32(next) == kLocalSignature || Le32(next) == kDescriptorSignature)) {
                    records.resize(mark.records);
                    outcome.found = mark.found;
                    dataEnd = mark.dataEnd;
                    outcome.stop = RecoveryOutcome::Stop::Damaged;
                    found = scanner.Resync(end, member);
                }
            } else if (outcome.stop == RecoveryOutcome::Stop::Damaged ||
                       (outcome.stop == RecoveryOutcome::Stop::CutShort && scanner.StreamRanOut())) {
                mark = Mark{true, records.size(), outcome.found, dataEnd};
                found = scanner.Resync(outcome.stopAt + 1, member);
                if (found == Found::Yes) ++outcome.passedDamage;
            }
        }
        if (found == Found::Stopped) return ENGINE_ERR_CANCELLED;
        if (found == Found::Failed)
            return scanner.ReadError() != ENGINE_OK ? scanner.ReadError() : ENGINE_ERR_MEMORY;
        if (found == Found::No) break;
        try {
            AppendCentralRecord(records, member);
        } catch (const std::bad_alloc&) {
            return ENGINE_ERR_MEMORY;
        }
        dataEnd = member.end;
    }
    RecoveryOutcome& outcome = scanner.Outcome();
    // An end record inside a member read is that member's (an archive stored inside).
    outcome.endRecord = outcome.endRecord && endAt >= dataEnd;
    if (outcome.stop != RecoveryOutcome::Stop::EndUnknown) outcome.stopMember.clear();
    outcome.directoryDamaged =
        outcome.endRecord && (directoryAt == UINT64_MAX || outcome.stopAt >= directoryAt);
    try {
        out.directory.assign(records.begin(), records.end());
        out.closing = ClosingRecords(dataEnd, records.size(), outcome.found);
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    }
    out.dataEnd = dataEnd;
    out.outcome = outcome;
    return ENGINE_OK;
}

// True if `offset` falls in the data of a member the scan can reach, whatever its method. An
// offset in a header or descriptor, or past the point where the scan stops, gives false.
bool InsideStoredMember(const ArchiveFile& file, std::uint64_t offset) {
    // Without hooks there is no password, so an encrypted member whose end would have to be found
    // stops the scan. The object must stay alive as long as the scanner that refers to it.
    const ScanHooks none;
    Scanner scanner(file, none);
    if (!scanner.Ready()) return false;
    const unsigned char* first = scanner.Reader().Get(0, 4);
    if (!first || Le32(first) != kLocalSignature) return false;
    LocalMember member;
    while (scanner.Next(member) == Found::Yes) {
        // Members come in rising order, so once the data starts beyond the offset no later member
        // can hold it.
        if (member.dataStart > offset) return false;
        if (offset < member.dataStart + member.compressedSize) return true;
    }
    return false;
}

bool MembersInFront(const ArchiveFile& file, std::uint64_t offset) {
    if (offset < kLocalFixed || offset > file.Size()) return false;
    unsigned char first[4];
    if (!file.ReadAt(0, first, 4) || Le32(first) != kLocalSignature) return false;
    // Archives one after the other, or one in the comment of the one in front: the
    // bytes in front end with an end record, or inside its comment.
    const std::size_t tail =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset, 0xFFFF + kEndSize));
    std::vector<unsigned char> bytes(tail);
    if (!file.ReadAt(offset - tail, bytes.data(), tail)) return false;
    for (std::size_t at = tail - kEndSize + 1; at-- > 0;) {
        if (bytes[at] == 0x50 && Le32(&bytes[at]) == kEndSignature &&
            at + kEndSize + Le16(&bytes[at + 20]) >= tail)
            return false;
    }
    return true;
}

// Replaces the directory with one made from a scan. Its offsets count from the start of the file,
// hence the prefix of 0, and both positions are dataEnd because the rebuilt records do not exist
// in the file.
void CentralDirectory::Adopt(DirectoryBytes bytes, std::uint64_t count, std::uint64_t dataEnd) {
    m_bytes = std::move(bytes);
    m_start = m_endRecords = dataEnd;
    m_prefix = 0;
    m_count = count;
    // Reading starts over at the first entry, and the lists filled for the former directory are
    // emptied so that none of their values is applied to the new entries.
    m_index = 0;
    m_cursor = 0;
    m_dataOffsets.clear();
    m_storedSizes.clear();
}

}  // namespace engine
