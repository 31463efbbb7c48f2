#pragma once
// What both engine entry points do around their action: refuse a block of another
// version or size (never writing to it, since its fields may lie elsewhere), turn the
// action's Failure (or any escaping exception) into the block's error number, and
// store it in the block.

#include <new>

#include "engine_block.h"
#include "failure.h"

namespace engine {

template <typename Action>
int GuardedEntry(EngineCommandBlock* block, Action run)
{
    if (!block) return ENGINE_ERR_ARGUMENT;
    if (block->version != ENGINE_BLOCK_VERSION || block->size != sizeof(EngineCommandBlock))
        return ENGINE_ERR_VERSION;
    int result;
    try {
        const Failure failure = run(block);
        result = failure.error;
    } catch (const std::bad_alloc&) {
        result = ENGINE_ERR_MEMORY;
    } catch (...) {
        result = ENGINE_ERR_INTERNAL;
    }
    block->errorCode = result;
    return result;
}

}  // namespace engine
