#pragma once
// The archive a zip adds to, as a libzip source: read through the descriptor opened
// at the start, and written through UnnamedFile (file_system.h) in the archive's
// folder: the new archive takes the archive's name only when libzip commits it,
// flushed to disk first when it replaces an old archive (and its folder after the
// rename). An interrupted zip, even
// a killed one, leaves the old archive as it was and no partial file; only a kill
// between the link and the rename, a window of microseconds, leaves the finished
// new archive under a temporary name beside it. A failed commit leaves the old
// archive as it was and nothing of the new one.

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <string>

#include "file_system.h"

namespace engine {

// `path` is the archive (it need not exist). Null with `error` set (ZIP_ER_OPEN
// and its errno) when it exists and cannot be opened. `existing` is its stat
// when it exists (st_size 0 otherwise). The new archive begins with the old one's
// first `keptFront` bytes (a self-extracting stub its offsets count) and is written
// through `fs`. Where it replaces an old archive, the folder is flushed after the
// rename too; `folderSyncError`, when given, receives 0 or the errno of that flush
// failing once the new archive is in place (the commit still succeeds: see
// UnnamedFile).
zip_source_t* MakeArchiveTarget(const std::string& path, struct stat& existing, zip_error_t* error,
                                std::uint64_t keptFront = 0, FileSystem& fs = RealFileSystem(),
                                int* folderSyncError = nullptr);

}  // namespace engine
