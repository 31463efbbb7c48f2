#pragma once
// UnzipTest: reads every member of an archive through its decoder and writes
// nothing, to tell whether the archive is intact.
//
// The members come from the same member sources as an extraction's
// (extract/member_source.h), so every method and encryption that extracts is tested
// by the very code that would extract it. Before any data is read, every local
// header is compared with its directory entry. Members our own reader reads go to
// the worker pool in batches; the others (libzip's) are read on the calling thread,
// which asks for passwords and reports progress. A bad member does not stop the
// test: each is told to the block's `notice` with the reason in plain words ("CRC
// mismatch", "data error: ...", "cut short: ...", "wrong password", "headers
// disagree: ...", an unsupported method), in member order, at the end.

#include "core/failure.h"
#include "engine_block.h"

namespace engine {

Failure TestArchive(EngineCommandBlock* block);

}  // namespace engine
