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
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) throw EngineLoadError(loadMessage);
    m_entry = reinterpret_cast<EngineEntryFn>(dlsym(m_handle, entry));
    if (!m_entry) {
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
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return ".";
    std::string text(path, static_cast<std::size_t>(length));
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : text.substr(0, slash);
}

const char* EngineErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENGINE_OK: return "no error";
    case ENGINE_ERR_BAD_ACTION: return "unknown engine action";
    case ENGINE_ERR_VERSION: return "engine library of another version";
    case ENGINE_ERR_ARGUMENT: return "missing or malformed archive or item name";
    case ENGINE_ERR_OPEN_ARCHIVE: return "cannot open or read the archive";
    case ENGINE_ERR_NOT_ZIP: return "not a zip archive";
    case ENGINE_ERR_DAMAGED: return "the archive is damaged";
    case ENGINE_ERR_DATA: return "member CRC or data error";
    case ENGINE_ERR_UNSUPPORTED: return "unsupported compression or encryption method";
    case ENGINE_ERR_ENCRYPTED: return "encrypted member skipped: no password given";
    case ENGINE_ERR_WRITE: return "cannot write the destination";
    case ENGINE_ERR_DISK_FULL: return "disk full";
    case ENGINE_ERR_UNSAFE_NAME: return "refused an unsafe member name or link";
    case ENGINE_ERR_CANCELLED: return "cancelled";
    case ENGINE_ERR_END_OF_MEMBERS: return "end of members";
    case ENGINE_ERR_READ_SOURCE: return "cannot read a file to be zipped";
    case ENGINE_ERR_NO_MATCH: return "nothing matches";
    case ENGINE_ERR_TOO_MANY: return "too many members";
    case ENGINE_ERR_MEMORY: return "out of memory";
    case ENGINE_ERR_NAME_CONFLICT: return "a file and a folder of one name";
    case ENGINE_ERR_INTERNAL: return "internal engine error";
    case ENGINE_ERR_WRONG_PASSWORD: return "wrong password";
    default: return "unknown engine error";
    }
}
