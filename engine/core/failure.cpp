#include "failure.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine_block.h"

namespace engine {

Failure Fail(int error, std::string detail)
{
    return Failure{error, 0, std::move(detail)};
}

Failure SystemFailure(int sysErrno, const char* doing, const std::string& path)
{
    Failure failure;
    failure.sysErrno = sysErrno;
    const bool full = sysErrno == ENOSPC || sysErrno == EDQUOT;
    failure.error = full ? ENGINE_ERR_DISK_FULL : ENGINE_ERR_WRITE;
    std::string words = full ? std::string(sysErrno == EDQUOT ? "disk quota exceeded" : "disk full")
                             : std::string(std::strerror(sysErrno));
    if (!words.empty() && !(words.size() > 1 && std::isupper(static_cast<unsigned char>(words[1]))))
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    failure.detail = words + " " + doing + " " + path;
    return failure;
}

const char* ErrorWords(int error)
{
    switch (error) {
    case ENGINE_OK: return "";
    case ENGINE_ERR_OPEN_ARCHIVE: return "cannot open or read the archive";
    case ENGINE_ERR_NOT_ZIP: return "not a zip archive";
    case ENGINE_ERR_DAMAGED: return "the archive's directory is damaged";
    case ENGINE_ERR_DATA: return "damaged data (wrong CRC or compressed data); nothing of the member was left behind";
    case ENGINE_ERR_UNSUPPORTED: return "compression or encryption method not supported";
    case ENGINE_ERR_ENCRYPTED: return "encrypted: skipped, no password given";
    case ENGINE_ERR_WRONG_PASSWORD: return "encrypted: skipped, wrong password";
    case ENGINE_ERR_WRITE: return "cannot write the destination";
    case ENGINE_ERR_DISK_FULL: return "disk full; nothing of the member was left behind";
    case ENGINE_ERR_UNSAFE_NAME: return "unsafe name: leaves the destination";
    case ENGINE_ERR_CANCELLED: return "cancelled";
    case ENGINE_ERR_READ_SOURCE: return "cannot read the file";
    case ENGINE_ERR_MEMORY: return "out of memory";
    case ENGINE_ERR_NAME_CONFLICT: return "a file and a folder of one name: the member cannot be placed";
    default: return "failed";
    }
}

}  // namespace engine
