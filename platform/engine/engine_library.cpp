/*
 * Loads an engine library and looks up its entry point, clears a command block for a call, and
 * finds the folder the program runs from.
 */
#include "engine_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "engine_load_error.h"

EngineLibrary::EngineLibrary(const std::string& folder, const char* fileName, const char* entry,
                             const char* loadMessage, const char* entryMessage)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += fileName;
    // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, instead of
    // during a later call.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) throw EngineLoadError(loadMessage);
    m_entry = reinterpret_cast<EngineEntryFn>(dlsym(m_handle, entry));
    if (!m_entry) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        dlclose(m_handle);
        throw EngineLoadError(entryMessage);
    }
}

EngineLibrary::~EngineLibrary()
{
    if (m_handle) dlclose(m_handle);
}

void InitCommandBlock(EngineCommandBlock& block)
{
    std::memset(&block, 0, sizeof block);
    block.version = ENGINE_BLOCK_VERSION;
    block.size = sizeof block;
}

std::string ExecutableFolder()
{
    char path[PATH_MAX + 1];
    // readlink adds no NUL; the text is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return ".";
    std::string text(path, static_cast<std::size_t>(length));
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return ".";
    // /usr/bin/tool gives /usr/bin, while /tool gives / and not an empty string.
    return slash == 0 ? std::string("/") : text.substr(0, slash);
}

