#include "password_input.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace cli {

namespace {

volatile sig_atomic_t g_signalled = 0;

// Reads bytes up to a line end or the end of input into `out`'s buffer (at most its
// capacity less one; the rest of a longer line is read and dropped). Returns the
// bytes read in all, or -1 on a read error or once a signal was caught meanwhile
// (which may run on another thread, so the read is not always interrupted: the
// terminal is polled).
long ReadLine(int fd, engine::SecretText& out) {
    out.Clear();
    char* buffer = out.Buffer();
    std::size_t kept = 0;
    long total = 0;
    for (;;) {
        if (g_signalled) return -1;
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, 100);
        if (polled < 0 && errno != EINTR) return -1;
        if (polled <= 0) continue;
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0) return -1;  // an error, or a signal (EINTR): the line is given up
        if (got == 0 || c == '\n') {
            if (got == 1) ++total;
            break;
        }
        ++total;
        if (kept + 1 < engine::SecretText::Capacity()) buffer[kept++] = c;
        c = 0;
    }
    if (kept > 0 && buffer[kept - 1] == '\r') buffer[--kept] = '\0';
    out.Settle();
    return total;
}

// The terminal's settings while echo is off, and the handlers it displaced, for the
// interrupt handler.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
int g_hiddenFd = -1;
termios g_saved;
struct sigaction g_before[kSignalCount];

// A signal while echo is off: the terminal gets its echo back, then the signal does
// what it did before (the program's own handler, or the default action). The read
// under way ends (no restart), and the question counts as unanswered.
void RestoreAndPass(int signal) {
    g_signalled = 1;
    if (g_hiddenFd >= 0) tcsetattr(g_hiddenFd, TCSANOW, &g_saved);
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != signal) continue;
        const auto handler = g_before[i].sa_handler;
        if ((g_before[i].sa_flags & SA_SIGINFO) == 0 && handler != SIG_DFL && handler != SIG_IGN) {
            handler(signal);
        } else if (handler == SIG_DFL) {
            ::signal(signal, SIG_DFL);
            raise(signal);
        }
    }
}

}  // namespace

std::unique_ptr<Terminal> Terminal::Open() {
    if (!isatty(STDIN_FILENO)) return nullptr;
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(fd));
}

Terminal::~Terminal() { close(m_fd); }

void Terminal::Say(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(m_fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

bool Terminal::ReadHidden(const std::string& prompt, engine::SecretText& out) {
    out.Clear();
    // Echo goes off before the prompt shows, so that nothing typed after it is echoed
    // (and nothing typed before it is taken as the answer).
    const bool canHide = tcgetattr(m_fd, &g_saved) == 0;
    if (canHide) {
        struct sigaction restore {};
        restore.sa_handler = &RestoreAndPass;
        sigemptyset(&restore.sa_mask);
        g_hiddenFd = m_fd;
        for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &restore, &g_before[i]);
        termios hidden = g_saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        tcsetattr(m_fd, TCSAFLUSH, &hidden);
    }
    Say(prompt);
    const long got = ReadLine(m_fd, out);
    if (canHide) {
        tcsetattr(m_fd, TCSANOW, &g_saved);
        g_hiddenFd = -1;
        for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_before[i], nullptr);
    }
    if (got <= 0) {
        out.Clear();
        return false;
    }
    return true;
}

std::string ReadPasswordFile(const std::string& path, engine::SecretText& out) {
    out.Clear();
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
    const long got = ReadLine(fd, out);
    const int readErrno = errno;
    if (!standardInput) close(fd);
    const std::string name = standardInput ? std::string("standard input") : path;
    if (got < 0) return "cannot read " + name + ": " + std::strerror(readErrno);
    if (out.Empty()) return "no password in " + name;
    return {};
}

}  // namespace cli
