#pragma once
// Where bindlestow-cli takes passwords from: the terminal, with echo off, when one is
// attached; or a file named by --password-file ("-" for standard input), for
// scripts. A password is never taken from the command line itself, where other
// users of the machine can read it.
#include <cstddef>
#include <memory>
#include <string>

#include "secret_text.h"

namespace cli {

// The controlling terminal, opened when standard input is a terminal; closed with
// the object.
class Terminal {
public:
    // The terminal, or nullptr when standard input is not one.
    static std::unique_ptr<Terminal> Open();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Writes `prompt`, then reads one line with echo off into `out` (without its line
    // end). False at the end of input (Ctrl-D on an empty line), on a read error, or
    // when a signal arrives meanwhile (echo is restored first, and the signal handled
    // as it was before).
    bool ReadHidden(const std::string& prompt, engine::SecretText& out);
    // Writes `text` on the terminal.
    void Say(const std::string& text);

private:
    explicit Terminal(int fd) : m_fd(fd) {}
    int m_fd;
};

// Reads the password from `path` ("-" for standard input): its first line, without
// the line end (a lone final "\r" is dropped too). Returns "" on success, else the
// reason in plain words ("cannot open x: No such file or directory", "x is empty").
std::string ReadPasswordFile(const std::string& path, engine::SecretText& out);

}  // namespace cli
