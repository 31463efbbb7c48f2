#pragma once
// Why a member (or a file to be zipped) failed: the engine error number, the errno
// behind it, and a short plain-words text for the user's report.

#include <string>

namespace engine {

struct Failure {
    int error = 0;        // ENGINE_OK or an ENGINE_ERR_*
    int sysErrno = 0;     // the errno behind it, or 0
    std::string detail;   // "permission denied writing /x/y"; empty = the error's own words

    explicit operator bool() const { return error != 0; }
};

// A failure without a system error behind it.
Failure Fail(int error, std::string detail = {});

// A failed system call on `path`: "disk full" for ENOSPC/EDQUOT, "cannot write"
// otherwise. `doing` is the verb ("writing", "creating folder").
Failure SystemFailure(int sysErrno, const char* doing, const std::string& path);

// The plain words of an engine error number, used when a failure has no detail.
const char* ErrorWords(int error);

}  // namespace engine
