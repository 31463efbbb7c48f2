#pragma once
// The archive a zip adds to, as a libzip source: read through the descriptor opened
// at the start, and written to an unnamed file (O_TMPFILE) in the archive's folder
// that takes the archive's name only when libzip commits the new archive (linked in
// under a temporary name and renamed over the old archive at once). An interrupted
// zip, even a killed one, leaves the old archive as it was and no partial file;
// only a kill between the link and the rename, a window of microseconds, leaves
// the finished new archive under a temporary name beside it.
//
// Where the file system has no unnamed files, a named temporary file is written
// instead, and removed when libzip rolls back.

#include <sys/stat.h>
#include <zip.h>

#include <string>

namespace engine {

// `path` is the archive (it need not exist). Null with `error` set (ZIP_ER_OPEN
// and its errno) when it exists and cannot be opened. `existing` is its stat
// when it exists (st_size 0 otherwise).
zip_source_t* MakeArchiveTarget(const std::string& path, struct stat& existing, zip_error_t* error);

}  // namespace engine
