#pragma once
// SIGINT, SIGTERM and SIGHUP while bindlestow-cli runs: the engine action under way
// is cancelled at its next progress report (it removes its temporary files and
// leaves the old files and archives as they were), no further action starts, and
// the program ends with 128 + the signal's number.
#include <cstdint>
#include <string>

#include "command_windows.h"

namespace cli {

// Installs the handlers. Call once, before the first engine action.
void CatchInterrupts();

// The signal that arrived, or 0.
int Interrupted();

// What the engine talks to: the progress bar's answers and drawing when there is
// a bar, and a cancel once a signal arrived.
class InterruptibleUi : public engine::CommandWindows {
public:
    explicit InterruptibleUi(engine::CommandWindows* inner) : m_inner(inner) {}

    OverwriteAnswer AskOverwrite(const OverwriteQuery& query) override;
    bool Progress(const std::string& archive, const std::string& member, std::uint64_t bytesDone,
                  std::uint64_t bytesTotal) override;
    void CommandEnded() override;

private:
    engine::CommandWindows* m_inner;
};

}  // namespace cli
