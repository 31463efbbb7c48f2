/*
 * Shows how far a job has got on a single terminal line and wipes that line when the job ends.
 * Progress does the timing: its first call starts the clock, calls within the delay draw nothing,
 * and later redraws are spaced out. ProgressLine composes the text from the byte counts and the
 * terminal width, which Width asks for at each redraw. m_shown links Progress and Erase, so
 * nothing is wiped unless something was drawn. CommandEnded must come between two jobs, or the
 * second inherits the first one's start time and skips the delay.
 */
#include "progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "display_name.h"
#include "file_name.h"
#include "member_format.h"

namespace cli {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr auto kDefaultDelay = std::chrono::milliseconds(500);

// Columns a UTF-8 text takes: one per character (the escapes leave no control
// characters, and wide characters are rare enough in names to be cut a little short).
std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// The last `columns` characters of `text`, after "...", when it is longer.
std::string TailToFit(const std::string& text, std::size_t columns) {
    if (Columns(text) <= columns) return text;
    if (columns <= 3) return std::string(columns, '.');
    // Walks back from the end and counts only bytes that begin a character, so the cut never
    // splits a UTF-8 sequence. For "abcdefghij" in 8 columns, `keep` starts at 5 and the result is
    // "...fghij".
    std::size_t keep = columns - 3, at = text.size();
    while (at > 0 && keep > 0) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) --keep;
    }
    return "..." + text.substr(at);
}

}  // namespace

std::string ByteSize(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string ProgressLine(const std::string& member, std::uint64_t done, std::uint64_t total, int width) {
    // Without this cap `filled` could exceed `cells`, and the negative difference would turn into
    // a huge count in the second append.
    if (done > total) done = total;
    // The product is taken in 128 bits because `done` * 100 can pass 64. Division rounds down, so
    // 100 appears only when `done` equals `total`, or when there is nothing to do.
    const int percent = total == 0 ? 100 : static_cast<int>(static_cast<unsigned __int128>(done) * 100 / total);
    char head[16];
    std::snprintf(head, sizeof head, "%3d%% ", percent);
    const std::string sizes = " " + ByteSize(done) + " / " + ByteSize(total);
    std::string line = head;
    // The bar takes a third of the line, between 10 and 40 cells.
    const int cells = std::max(10, std::min(40, width / 3));
    const int filled = total == 0 ? cells : static_cast<int>(static_cast<unsigned __int128>(done) * cells / total);
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(cells - filled), '-');
    line += ']';
    line += sizes;
    std::string shown;
    rtl::AppendDisplayName(member, shown);
    // One column stays free at the right edge and two go to the spaces before the name. At width
    // 80, " 50% ", a 26-cell bar in brackets and " 512 B / 1.0 KiB" take 49 columns, leaving 28.
    const int room = width - 1 - static_cast<int>(Columns(line)) - 2;
    // The name only where a useful part of it fits.
    if (room >= 8 && !shown.empty()) line += "  " + TailToFit(shown, static_cast<std::size_t>(room));
    return line;
}

ProgressBar::ProgressBar(std::FILE* out, int fd, Clock::duration delay) : m_out(out), m_fd(fd), m_delay(delay) {}

ProgressBar::~ProgressBar() { Erase(); }

std::unique_ptr<ProgressBar> ProgressBar::ForStandardError(bool quiet) {
    if (quiet || !isatty(STDERR_FILENO)) return nullptr;
    Clock::duration delay = kDefaultDelay;
    if (const char* text = std::getenv("BINDLESTOW_PROGRESS_DELAY"); text && *text) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        // The whole text must be a number in this range, otherwise the default delay stays.
        if (*end == '\0' && seconds >= 0 && seconds < 3600)
            delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    return std::make_unique<ProgressBar>(stderr, STDERR_FILENO, delay);
}

OverwriteAnswer ProgressBar::AskOverwrite(const OverwriteQuery&) { return OverwriteAnswer::NoToAll; }

bool ProgressBar::Progress(const std::string&, const std::string& member, std::uint64_t bytesDone,
                           std::uint64_t bytesTotal) {
    const Clock::time_point now = Clock::now();
    if (!m_running) {
        m_running = true;
        m_started = now;
    }
    if (now - m_started < m_delay) return false;
    // The call that reaches the total is drawn even inside the interval.
    if (m_shown && now - m_lastDrawn < kRedrawEvery && bytesDone < bytesTotal) return false;
    const std::string line = ProgressLine(member, bytesDone, bytesTotal, Width());
    std::fprintf(m_out, "\r%s\033[K", line.c_str());
    std::fflush(m_out);
    m_shown = true;
    m_lastDrawn = now;
    return false;
}

void ProgressBar::CommandEnded() {
    Erase();
    m_running = false;
}

int ProgressBar::Width() const {
    winsize size{};
    if (ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void ProgressBar::Erase() {
    if (!m_shown) return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_shown = false;
}

}  // namespace cli
