#pragma once

#include <cstdint>
#include <string>

// The answer to "Replace existing file ...?": the one answer type of the program,
// from the question window through the engine session to the command block.
enum class OverwriteAnswer { Yes, No, YesToAll, NoToAll };

// What a component calls while one Execute runs, so that the engine can ask and
// report. Every call is made on the thread that called Execute, while Execute is
// blocked; the engine never calls it afterwards. The engine session is the
// program's one implementation; engine tests hand in their own.
class EngineUi {
public:
    virtual ~EngineUi() = default;

    using OverwriteAnswer = ::OverwriteAnswer;

    // Asked before an existing file is replaced when the overwrite flag is not set.
    // The engine itself keeps a "to All" answer for the rest of that engine action.
    // `path` is the full path of the file that would be replaced.
    virtual OverwriteAnswer AskOverwrite(const std::string& path) = 0;

    // Progress of the running engine action (only while the external progress
    // sub-option is set): bytes done of bytes to do over the whole action, and the
    // member (or file) being worked on. Return true to cancel; the action then
    // stops cleanly with the "cancelled" error number, leaving no partial file.
    virtual bool Progress(const std::string& archive, const std::string& member,
                          std::uint64_t bytesDone, std::uint64_t bytesTotal) = 0;

    // Told of every member (or file) that failed or was refused, and of every
    // inconsistency of the archive that the engine read past (`errorCode` 0: a
    // warning). `member` is empty for the archive (or the zip's input) as a whole;
    // `sysErrno` is the errno behind it or 0; `detail` a short plain-words text or
    // empty.
    virtual void Notice(const std::string& archive, const std::string& member, int errorCode, int sysErrno,
                        const std::string& detail) {
        (void)archive, (void)member, (void)errorCode, (void)sysErrno, (void)detail;
    }

    // Called once when an extraction or zip with the external progress sub-option
    // ends, whatever its result (so a progress window can close).
    virtual void Finished() {}
};
