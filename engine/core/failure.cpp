/*
 * Builds Failure values and picks the text told with them: the detail when there is one, else the
 * table's words for the number.
 */
#include "failure.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine_block.h"

namespace engine {

const char* Failure::Words() const { return detail.empty() ? ErrorWords(error) : detail.c_str(); }

Failure Fail(int error, std::string detail) { return Failure{error, 0, std::move(detail)}; }

Failure FailErrno(int error, int sysErrno, std::string detail) {
    return Failure{error, sysErrno, std::move(detail)};
}

// The errno chooses both number and words; a used-up quota counts as a full disk but keeps its own
// wording.
Failure SystemFailure(int sysErrno, const char* doing, const std::string& path) {
    Failure failure;
    failure.sysErrno = sysErrno;
    const bool full = sysErrno == ENOSPC || sysErrno == EDQUOT;
    failure.error = full ? ENGINE_ERR_DISK_FULL : ENGINE_ERR_WRITE;
    std::string words = full ? std::string(sysErrno == EDQUOT ? "disk quota exceeded" : "disk full")
                             : std::string(std::strerror(sysErrno));
    // Lowercased to start a phrase, "Permission denied" becoming "permission denied"; a second
    // capital marks an abbreviation, which stays.
    if (!words.empty() && !(words.size() > 1 && std::isupper(static_cast<unsigned char>(words[1]))))
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    failure.detail = words + " " + doing + " " + path;
    return failure;
}

const char* ErrorWords(int error) { return EngineErrorWords(error); }

}  // namespace engine
