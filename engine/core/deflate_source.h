#pragma once
// A libzip source that deflates a file on the engine's worker pool: the file is cut
// into independent chunks of kDeflateChunk bytes, each deflated by libdeflate at the
// given level and ended on a byte boundary with a non-final empty stored block (as a
// sync flush ends it), so that the chunks joined in order are one valid deflate
// stream (the technique of parallel gzip). A chunk whose stream cannot be joined so
// is deflated by zlib instead, with the previous 32 KiB as its dictionary. A bounded
// number of chunks is deflated ahead of the one libzip reads. libzip copies the
// result as already compressed data; the CRC is combined from the chunks' CRCs.
//
// Data that does not compress (judged on samples) is handed over stored instead.

#include <zip.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "failure.h"

namespace engine {

struct DeflateSourceResult {
    zip_source_t* source = nullptr;  // null on failure
    bool stored = false;             // the entry must be set to ZIP_CM_STORE
    Failure failure;                 // set when source is null
};

class WorkerPool;

// Told, on the thread that reads the source, how many bytes of the file have been
// handed to libzip; returns true to stop (libzip then fails with "cancelled").
using ReadReport = std::function<bool(std::uint64_t done)>;

// `st` is the file's stat. The source reads `path` when libzip opens it, and
// deflates on `pool`, which must outlive it.
DeflateSourceResult MakeDeflateSource(zip_t* archive, const std::string& path, const struct stat& st, int level,
                                      WorkerPool& pool, ReadReport report = {});

// For tests and benchmarks: the chunk size, and the number of threads of the zip
// engine's pool.
constexpr std::size_t kDeflateChunk = 1u << 20;
constexpr int kDeflateThreads = 2;

}  // namespace engine
