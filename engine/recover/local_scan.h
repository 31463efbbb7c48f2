#pragma once
// Recovery of an archive whose end record or central directory is missing, cut
// short or unreadable: its members are found from their local headers, in file
// order, reading the file once from its first byte.
//
// A member is taken when its end is certain: sizes in its local header, or a
// compressed stream that ends by itself (stream_end.h) followed by a data
// descriptor that agrees with it, or stored data followed by a signed descriptor
// whose CRC and sizes match the bytes before it. The scan never looks for headers
// inside a member's data: an archive stored inside the archive stays one member.
// It stops at the first member cut by the end of the file, at the first bytes that
// are no local header, and at a member whose end cannot be found; nothing from
// there on is taken.
//
// What it finds becomes a central directory of its own (central records made from
// the local headers), which the usual readers then read: every member is checked
// (CRC, sizes, layout, names) as in a whole archive.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/central_directory.h"

namespace engine {

// How a scan ended, for the report.
struct RecoveryOutcome {
    enum class Stop {
        Directory,  // reached the remains of the central directory: every member before it was read
        CutShort,   // the file ends inside a member (or right after one, with no directory)
        Damaged,    // bytes that are no local header where the next member should begin
        EndUnknown,  // a member written without sizes whose end cannot be found for certain
    };
    Stop stop = Stop::CutShort;
    bool endRecord = false;         // an end record is still in the file's last 64 KiB
    bool directoryDamaged = false;  // the scan stopped where that end record puts the directory
    std::uint64_t found = 0;        // members found whole
    std::uint64_t passedDamage = 0;  // damaged parts passed over, the scan going on past each
    std::uint64_t stopAt = 0;       // where the scan stopped
    std::string stopMember;         // EndUnknown: the member's name as stored

    // The report's words, with `recovered` members recovered: "the archive is cut
    // short (an incomplete download?): 12,718 members recovered, the rest is missing".
    std::string Words(std::uint64_t recovered) const;
};

struct RecoveredDirectory {
    DirectoryBytes directory;            // central records of the members found, in file order
    std::vector<unsigned char> closing;  // end records placing `directory` at `dataEnd`
    std::uint64_t dataEnd = 0;           // where the last member found (with its descriptor) ends
    RecoveryOutcome outcome;
};

// What a scan may ask for: `keepGoing` now and then (false stops the scan), and
// `password` for a member encrypted with the traditional encryption and written
// without sizes, whose end is found by decrypting it: it offers passwords to `fits`
// until one fits and returns ENGINE_OK, or ENGINE_ERR_CANCELLED, or any other
// number when none does (the scan then stops at that member). Either may be empty.
struct ScanHooks {
    std::function<bool()> keepGoing;
    std::function<int(const std::string& member, const std::function<bool(const char* password)>& fits)>
        password;
};

// Scans `file` from its first byte. ENGINE_OK when it begins with a local header
// (`out.outcome.found` may be 0: the first member is cut); ENGINE_ERR_NOT_ZIP when
// it does not; ENGINE_ERR_OPEN_ARCHIVE when a read fails; ENGINE_ERR_CANCELLED when
// a hook stopped it; ENGINE_ERR_MEMORY.
int ScanLocalHeaders(const ArchiveFile& file, RecoveredDirectory& out, const ScanHooks& hooks);

// Whether the file's first member, read by the sizes in the local headers from the
// file's first byte on, holds `offset` inside its data: then a directory found to
// begin there belongs to an archive stored inside this one. Reads headers only,
// up to `offset`; false when that cannot be told.
bool InsideStoredMember(const ArchiveFile& file, std::uint64_t offset);

// Whether the `offset` bytes in front of a directory found in the file's tail are
// members of an archive whose own directory is lost (the file begins with a local
// header, and no end record closes those bytes as an archive of their own): the
// directory found then belongs to an archive stored inside one of them, and this
// archive is recovered from its local headers instead. Self-extracting stubs
// (which begin otherwise) and archives one after the other are not.
bool MembersInFront(const ArchiveFile& file, std::uint64_t offset);

// "12,718": a count with thousands separated by commas.
std::string CountText(std::uint64_t count);

}  // namespace engine
