#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine_ui.h"

namespace engine {

// The engine's own windows for a command, handed in by the window (the cli hands in
// none). Calls come on the calling thread while the engine blocks.
class CommandWindows {
public:
    virtual ~CommandWindows() = default;
    // The overwrite question about an existing file; Cancel ends the command.
    virtual OverwriteAnswer AskOverwrite(const OverwriteQuery& query) = 0;
    // Progress of the running action (`done` of `total` bytes, the member worked
    // on, which may be empty between members); true when the user asked to cancel.
    virtual bool Progress(const std::string& archive, const std::string& member, std::uint64_t done,
                          std::uint64_t total) = 0;
    // The password question for `member` of `archive` (`wrong`: the password typed for
    // this archive was refused). On Ok the password is written into `buffer` (`size`
    // bytes, NUL-terminated UTF-8). Without a question to ask: Skip.
    virtual PasswordAnswer AskPassword(const std::string& archive, const std::string& member, bool wrong,
                                       char* buffer, std::size_t size) {
        (void)archive, (void)member, (void)wrong, (void)buffer, (void)size;
        return PasswordAnswer::Skip;
    }
    // The password a zip command encrypts every new member with (AES-256), or null
    // for none; it must stay valid until the command ends. Asked before each archive.
    virtual const char* ZipPassword() { return nullptr; }
    // The command is over: its windows close.
    virtual void CommandEnded() = 0;
};

}  // namespace engine
