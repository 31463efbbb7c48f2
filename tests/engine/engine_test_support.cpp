/*
 * Gives the engine tests their scratch folders, file helpers and a way to run outside programs.
 * Python writes its script to a temporary file and passes a quoted command line to Shell, which
 * returns the exit status with both output streams merged. Tree lists a folder in sorted order,
 * and OnlyThese builds on it to detect leftovers.
 */
#include "engine_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace enginetest {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bindlestow-engine-XXXXXX";
    // mkdtemp replaces the X's in place, so afterwards the pattern is the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Make every folder writable again first: tests leave read-only folders behind.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The mode is changed before the iterator steps into the folder, so even an unreadable one
        // can be entered. Links are skipped because chmod would follow them out of the tree.
        if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0700);
    }
    chmod(m_path.c_str(), 0700);
    fs::remove_all(m_path, error);
}

// A single quote closes the text, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

CommandResult Shell(const std::string& command, const std::string& folder)
{
    std::string full = folder.empty() ? command : "cd " + Quote(folder) + " && " + command;
    // The parentheses make the redirection cover a failing cd as well as the command.
    full = "( " + full + " ) 2>&1";
    CommandResult result;
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = pclose(pipe);
    // A shell ended by a signal has no exit status and gives -1, as does a pipe that could not be
    // opened.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CommandResult Python(const std::string& script, const std::vector<std::string>& arguments)
{
    char name[] = "/tmp/bindlestow-engine-script-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    close(fd);
    WriteFile(name, script);
    std::string command = "python3 " + Quote(name);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    CommandResult result = Shell(command);
    unlink(name);
    return result;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty, so use Exists to tell the two apart.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

void MakeFolders(const std::string& path)
{
    fs::create_directories(path);
}

void SetMtime(const std::string& path, std::int64_t seconds)
{
    const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string relative = it->path().lexically_relative(root).string();
        // is_directory follows links, hence the second test: a link to a folder gets no slash.
        if (it->is_directory(error) && !it->is_symlink(error)) relative += "/";
        paths.push_back(relative);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string NoiseBytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    // An xorshift generator stays at zero once there; adding 1 keeps seed 0 from starting it so.
    std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (std::size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Demands an exact match: a missing entry fails too, and folders must be given with their final
// slash.
bool OnlyThese(const std::string& folder, const std::vector<std::string>& allowed)
{
    std::vector<std::string> expected = allowed;
    std::sort(expected.begin(), expected.end());
    return Tree(folder) == expected;
}

}  // namespace enginetest
