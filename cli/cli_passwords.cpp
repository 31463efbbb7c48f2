/*
 * Gets a password from a file or a terminal and reports a refusal in a form the caller can act on.
 * For existing archives, Ask looks at an interrupt first, then the file, then the terminal, and
 * copies the password into the caller's buffer. For new archives, NewPassword fills a SecretText
 * and returns a sentence on failure or an empty string on success.
 */
#include "cli_passwords.h"

#include <unistd.h>

#include <cstring>

#include "interrupt.h"

namespace cli {

namespace {

// A prompt begins by clearing the terminal's line, where a progress bar may stand.
std::string Prompt(const std::string& text) {
    // The escape code goes out when standard error is a terminal, so a redirected log gets the
    // plain text.
    return (isatty(STDERR_FILENO) ? std::string("\r\x1b[K") : std::string()) + text;
}

PasswordAnswer Give(const engine::SecretText& password, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return PasswordAnswer::Skip;
    // At most size - 1 bytes are copied, which leaves room for the closing zero: a buffer of 8
    // takes 7 bytes.
    const std::size_t length = std::min(std::strlen(password.Text()), size - 1);
    std::memcpy(buffer, password.Text(), length);
    buffer[length] = '\0';
    return PasswordAnswer::Ok;
}

}  // namespace

PasswordAnswer PasswordAnswers::Ask(const std::string& archive, const std::string& member, bool wrong,
                                    char* buffer, std::size_t size) {
    if (Interrupted()) return PasswordAnswer::Cancel;
    if (m_file) return wrong ? PasswordAnswer::Skip : Give(*m_file, buffer, size);
    if (!m_terminal) return PasswordAnswer::Skip;
    const std::string question = wrong ? "Wrong password for " + member + " in " + archive + ".\n"
                                       : member + " in " + archive + " is encrypted.\n";
    if (!m_terminal->ReadHidden(Prompt(question + "Password (empty: skip this archive): "), m_typed))
        return PasswordAnswer::Cancel;
    const PasswordAnswer answer = m_typed.Empty() ? PasswordAnswer::Skip : Give(m_typed, buffer, size);
    // m_typed outlives this call, so it is cleared as soon as the buffer has its copy.
    m_typed.Clear();
    return answer;
}

std::string NewPassword(const std::string& passwordFile, Terminal* terminal, engine::SecretText& out) {
    out.Clear();
    if (!passwordFile.empty()) return ReadPasswordFile(passwordFile, out);
    if (!terminal)
        return "zip --encrypt needs a password: from a terminal, or from --password-file FILE (\"-\" for "
               "standard input)";
    engine::SecretText again;
    // The || stops at the first prompt that fails, so ending the input there skips the second
    // question.
    if (!terminal->ReadHidden(Prompt("Password for the new archives: "), out) ||
        !terminal->ReadHidden("Password again: ", again)) {
        out.Clear();
        return "no password given";
    }
    if (out.Empty()) return "an empty password encrypts nothing";
    if (std::strcmp(out.Text(), again.Text()) != 0) {
        out.Clear();
        return "the two passwords differ";
    }
    return {};
}

}  // namespace cli
