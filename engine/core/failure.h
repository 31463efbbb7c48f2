#pragma once
// The engine's one error return: why an action, a member or a file to be zipped
// failed. Every engine function that can fail returns a Failure (or fills one);
// only the entry points turn it into the block's error number. The plain words of
// each number are the one table beside the numbers (EngineErrorWords in
// engine_block.h); `detail` says more where the engine knows more.

#include <string>

namespace engine {

struct Failure {
    int error = 0;       // ENGINE_OK or an ENGINE_ERR_*
    int sysErrno = 0;    // the errno behind it, or 0
    std::string detail;  // "permission denied writing /x/y"; empty = the error's own words

    explicit operator bool() const { return error != 0; }
    // The text told with it: its detail, else the words of its number.
    const char* Words() const;
};

// A failure without a system error behind it.
Failure Fail(int error, std::string detail = {});

// A failure with the errno behind it and the table's words as its detail.
Failure FailErrno(int error, int sysErrno, std::string detail = {});

// A failed system call on `path` while writing: "disk full" for ENOSPC/EDQUOT,
// "cannot write" otherwise. `doing` is the verb ("writing", "creating folder").
Failure SystemFailure(int sysErrno, const char* doing, const std::string& path);

// The plain words of an engine error number.
const char* ErrorWords(int error);

}  // namespace engine
