#pragma once
// UnzipExtract: writes the members of an archive below a destination.
//
// Archives whose central directory the fast reader understands are extracted from
// a mapping of the file: stored and deflated members are checked (CRC) and written
// by two worker threads, deflate inflated by libdeflate when the member fits in
// memory and by zlib in a stream when it does not. Every decision that needs the
// caller (the overwrite question, progress, cancel) is taken on the calling
// thread, in member order, before the member is handed to a worker. Encrypted
// members, other methods, and archives the fast reader refuses go through libzip.

#include "engine_block.h"

namespace engine {

int ExtractArchive(EngineCommandBlock* block);

}  // namespace engine
