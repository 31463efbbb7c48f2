#pragma once
// How bindlestow-cli answers the engine's password question, and where the password
// of zip --encrypt comes from: the file of --password-file, else the terminal (with
// echo off), else nowhere (the encrypted members are skipped).
#include <cstddef>
#include <memory>
#include <string>

#include "command_windows.h"
#include "engine_ui.h"
#include "password_input.h"
#include "secret_text.h"

namespace cli {

class PasswordAnswers {
public:
    // `filePassword`: the password read from --password-file, or null; `terminal`:
    // the terminal to ask on, or null. Neither is owned.
    PasswordAnswers(const engine::SecretText* filePassword, Terminal* terminal)
        : m_file(filePassword), m_terminal(terminal) {}

    // The password file's password on a first question; after a wrong one, Skip (a
    // script is never asked again). On the terminal: the typed line; an empty line
    // skips the archive, the end of input (Ctrl-D) cancels the command. Without
    // either: Skip.
    PasswordAnswer Ask(const std::string& archive, const std::string& member, bool wrong, char* buffer,
                       std::size_t size);

private:
    const engine::SecretText* m_file;
    Terminal* m_terminal;
    engine::SecretText m_typed;
};

// What the cli hands to the engine session for a command: the progress bar's
// reports (when there is one), the password answers and the zip's password.
class CliEngineWindows : public engine::CommandWindows {
public:
    // `progress` may be null; `zipPassword` (may be null or empty: no encryption) must
    // outlive the command. Nothing is owned.
    CliEngineWindows(engine::CommandWindows* progress, PasswordAnswers& passwords,
                     const engine::SecretText* zipPassword)
        : m_progress(progress), m_passwords(passwords), m_zipPassword(zipPassword) {}

    OverwriteAnswer AskOverwrite(const OverwriteQuery& query) override {
        return m_progress ? m_progress->AskOverwrite(query) : OverwriteAnswer::NoToAll;
    }
    bool Progress(const std::string& archive, const std::string& member, std::uint64_t done,
                  std::uint64_t total) override {
        return m_progress && m_progress->Progress(archive, member, done, total);
    }
    PasswordAnswer AskPassword(const std::string& archive, const std::string& member, bool wrong, char* buffer,
                               std::size_t size) override {
        return m_passwords.Ask(archive, member, wrong, buffer, size);
    }
    const char* ZipPassword() override {
        return m_zipPassword && !m_zipPassword->Empty() ? m_zipPassword->Text() : nullptr;
    }
    void CommandEnded() override {
        if (m_progress) m_progress->CommandEnded();
    }

private:
    engine::CommandWindows* m_progress;
    PasswordAnswers& m_passwords;
    const engine::SecretText* m_zipPassword;
};

// The password for zip --encrypt: the first line of `passwordFile` when it is not
// empty, else asked twice on `terminal`. Returns "" with `out` set, or the reason
// in plain words (no terminal, the two differ, an empty password, a file that
// cannot be read).
std::string NewPassword(const std::string& passwordFile, Terminal* terminal, engine::SecretText& out);

}  // namespace cli
