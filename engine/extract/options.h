#pragma once
// What an extraction was asked to do, decoded once from the command block.

#include <cstdint>
#include <optional>
#include <string>

#include "core/code_page.h"
#include "engine_block.h"

namespace engine {

struct ExtractOptions {
    enum class Overwrite {
        Ask,   // ask the caller before an existing file is replaced
        All,   // replace existing files
        None,  // keep existing files
    };

    std::string archivePath;
    std::string destination;  // empty: the working folder
    std::string spec;         // the member pattern; empty, "*" or "*.*": every member
    bool recurse = true;      // recreate the members' folders
    Overwrite overwrite = Overwrite::None;
    bool reportProgress = false, mayCancel = false;
    // The code page of names without the UTF-8 flag (none: chosen from the names);
    // nameEncodingKnown is false when the block named none we know.
    std::optional<CodePage> nameEncoding;
    bool nameEncodingKnown = true;
    // Deflated members up to this size are inflated in one piece in memory, larger
    // ones in a stream (BINDLESTOW_ENGINE_MEMORY_LIMIT, in bytes, changes it). At most
    // three members are inflated at once (two workers and the calling thread), each
    // with its compressed data beside it: under 50 MiB of buffers whatever the archive.
    // Larger whole buffers were slower as well: every fresh page of them is cleared
    // by the kernel, which cost more system time than streaming through zlib costs in
    // user time.
    std::uint64_t inMemoryLimit = 8ull << 20;

    static ExtractOptions From(const EngineCommandBlock& block);

    bool MatchesAll() const;
    // Whether member `name` is asked for: the pattern matches the whole name or its
    // last component.
    bool Matches(const std::string& name) const;
};

}  // namespace engine
