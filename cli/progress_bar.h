#pragma once
// The progress bar of bindlestow-cli's long jobs (unzip, zip): one line on standard
// error, redrawn in place, shown only when standard error is a terminal and only
// once a job has run for a moment (BINDLESTOW_PROGRESS_DELAY seconds, 0.5 by
// default), so quick jobs and scripts see nothing. The line is erased when the job
// ends, before any failure is reported.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "command_windows.h"

namespace cli {

// The bar's text for a line of `width` columns: percentage, bar, bytes done of
// bytes to do, and the member, whose name is cut from the left to fit.
std::string ProgressLine(const std::string& member, std::uint64_t done, std::uint64_t total, int width);

// "512 B", "1.5 KiB", "20.0 MiB", "3.2 GiB".
std::string ByteSize(std::uint64_t bytes);

// What the engine reports while a long job runs. It asks no questions: an existing
// file is kept when the overwrite flag is not set, as with no answerer at all.
class ProgressBar : public engine::CommandWindows {
public:
    using Clock = std::chrono::steady_clock;

    // Draws on `out`, whose terminal is `fd`.
    ProgressBar(std::FILE* out, int fd, Clock::duration delay);
    ~ProgressBar() override;

    // The bar for standard error, or nullptr when standard error is not a terminal
    // or `quiet` is set.
    static std::unique_ptr<ProgressBar> ForStandardError(bool quiet);

    OverwriteAnswer AskOverwrite(const OverwriteQuery& query) override;
    bool Progress(const std::string& archive, const std::string& member, std::uint64_t bytesDone,
                  std::uint64_t bytesTotal) override;
    // The job is over: the line is erased.
    void CommandEnded() override;

private:
    int Width() const;
    void Erase();

    std::FILE* m_out;
    int m_fd;
    Clock::duration m_delay;
    bool m_running = false, m_shown = false;
    Clock::time_point m_started, m_lastDrawn;
};

}  // namespace cli
