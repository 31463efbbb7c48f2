#pragma once
// UnzipExtract: writes the members of an archive below a destination.
//
// The members come from a member source (extract/member_source.h): our own
// reader of the central directory, whose stored and deflated members are written
// by the worker pool, or libzip's, read on the calling thread. One loop decides,
// on the calling thread and in member order, where each member goes and whether it
// may be written (its name, the file and folder names met so far, what is already
// at the destination, the overwrite question, progress and cancel); one writer
// (extract/member_writer.h) writes it.

#include "core/failure.h"
#include "engine_block.h"

namespace engine {

Failure ExtractArchive(EngineCommandBlock* block);

}  // namespace engine
