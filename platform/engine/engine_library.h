#pragma once
// One engine library loaded with dlopen, with its entry point.

#include <string>

#include "engine_block.h"

class EngineLibrary {
public:
    // Loads `fileName` from `folder` and finds `entry`; throws EngineLoadError with
    // `loadMessage` or `entryMessage`.
    EngineLibrary(const std::string& folder, const char* fileName, const char* entry,
                  const char* loadMessage, const char* entryMessage);
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    int Call(EngineCommandBlock& block) const { return m_entry(&block); }

private:
    void* m_handle = nullptr;
    EngineEntryFn m_entry = nullptr;
};

// A command block at its version, with no state.
void InitCommandBlock(EngineCommandBlock& block);
