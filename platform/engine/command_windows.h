#pragma once

#include <cstdint>
#include <string>

#include "engine_ui.h"

namespace engine {

// The engine's own windows for a command, handed in by the window (the cli hands in
// none). Calls come on the calling thread while the engine blocks.
class CommandWindows {
public:
    virtual ~CommandWindows() = default;
    // The overwrite question for the file at `path`.
    virtual OverwriteAnswer AskOverwrite(const std::string& path) = 0;
    // Progress of the running action (`done` of `total` bytes, the member worked
    // on, which may be empty between members); true when the user asked to cancel.
    virtual bool Progress(const std::string& archive, const std::string& member, std::uint64_t done,
                          std::uint64_t total) = 0;
    // The command is over: its windows close.
    virtual void CommandEnded() = 0;
};

}  // namespace engine
