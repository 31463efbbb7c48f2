#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The answer to "Replace existing file ...?": the one answer type of the program,
// from the question window through the engine session to the command block. Cancel
// ends the whole command, as the progress window's Cancel does.
enum class OverwriteAnswer { Yes, No, YesToAll, NoToAll, Cancel };

// What the overwrite question is about: the file that exists (its full path, as the
// engine names it) and the member that would replace it. Times are seconds since the
// epoch.
struct OverwriteQuery {
    std::string path;
    std::uint64_t existingSize = 0;
    std::int64_t existingTime = 0;
    std::uint64_t newSize = 0;
    std::int64_t newTime = 0;
};

// The answer to the password question: try the password given, skip the rest of this
// archive's encrypted members, or cancel the whole command.
enum class PasswordAnswer { Ok, Skip, Cancel };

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
    virtual OverwriteAnswer AskOverwrite(const OverwriteQuery& query) = 0;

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

    // Asked when an encrypted member of `archive` needs a password (first for the
    // archive, then again while the password given is wrong: `wrong` says that a
    // password given here for this archive was refused by this member's check). On
    // Ok the password is written into `buffer` (the engine's, `size` bytes, wiped by
    // the engine after use) as NUL-terminated UTF-8. Without an answerer the member is
    // skipped.
    virtual PasswordAnswer AskPassword(const std::string& archive, const std::string& member, bool wrong,
                                       char* buffer, std::size_t size) {
        (void)archive, (void)member, (void)wrong, (void)buffer, (void)size;
        return PasswordAnswer::Skip;
    }
    // The password last given for `archive` opened a member that passed every check.
    virtual void PasswordWorked(const std::string& archive) { (void)archive; }

    // Called once when an extraction or zip with the external progress sub-option
    // ends, whatever its result (so a progress window can close).
    virtual void Finished() {}
};
