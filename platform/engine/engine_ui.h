#pragma once

#include <cstdint>
#include <string>

// What the window (or the cli, or a test) hands to a component so that the engine
// can ask and report while an action runs. Every call is made on the thread that
// called Execute, while Execute is blocked; the engine never calls it afterwards.
class EngineUi {
public:
    virtual ~EngineUi() = default;

    enum class OverwriteAnswer { Yes, No, YesToAll, NoToAll };

    // Asked before an existing file is replaced when the overwrite flag is not set.
    // "to All" answers hold for the rest of that engine action. `path` is the full
    // path of the file that would be replaced.
    virtual OverwriteAnswer AskOverwrite(const std::string& path) = 0;

    // Progress of the running engine action (only while the external progress
    // sub-option is set): bytes done of bytes to do over the whole action, and the
    // member (or file) being worked on. Return true to cancel; the action then
    // stops cleanly with the "cancelled" error number, leaving no partial file.
    virtual bool Progress(const std::string& archive, const std::string& member,
                          std::uint64_t bytesDone, std::uint64_t bytesTotal) = 0;

    // Called once when an engine action that reported progress ends, whatever
    // its result (so a progress window can close).
    virtual void Finished() {}
};
