#pragma once
// Helpers for the engine tests: temporary folders, files, and running the peer
// tools (Info-ZIP zip/unzip/zipinfo, python3) that make and check archives.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Quotes a text for the shell.
std::string Quote(const std::string& text);

struct CommandResult {
    int status = -1;   // exit status, or -1
    std::string output;  // standard output and error
};
// Runs `command` with /bin/sh; `folder` is the working folder when not empty.
CommandResult Shell(const std::string& command, const std::string& folder = {});

// Runs python3 on `script` (its text) with the arguments (quoted here).
CommandResult Python(const std::string& script, const std::vector<std::string>& arguments = {});

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);        // without following a final link
void MakeFolders(const std::string& path);   // with parents
void SetMtime(const std::string& path, std::int64_t seconds);

// Every path below `root` (relative, sorted; folders end in "/"), links not followed.
std::vector<std::string> Tree(const std::string& root);

// Bytes that do not compress: `size` bytes from a fixed pseudo-random sequence.
std::string NoiseBytes(std::size_t size, std::uint32_t seed = 1);

// A process-wide sanity check: nothing appeared in `folder` besides `allowed`.
bool OnlyThese(const std::string& folder, const std::vector<std::string>& allowed);

}  // namespace enginetest

#include "engine_ui.h"

namespace enginetest {

// Answers the engine from a script and records what it was asked.
class ScriptedUi : public EngineUi {
public:
    std::vector<OverwriteAnswer> answers;  // given in turn; "No" once they run out
    std::vector<std::string> asked;        // paths asked about, in order
    std::uint64_t lastDone = 0, lastTotal = 0;
    int progressCalls = 0, finishedCalls = 0;
    bool monotonic = true;
    int cancelAtCall = -1;                 // Progress returns true from this call on
    std::string cancelAtMember;            // ... or from the first call about this member on
    bool cancelling = false;

    std::vector<OverwriteQuery> queries;   // everything asked, in order

    OverwriteAnswer AskOverwrite(const OverwriteQuery& query) override
    {
        asked.push_back(query.path);
        queries.push_back(query);
        const std::size_t i = asked.size() - 1;
        return i < answers.size() ? answers[i] : OverwriteAnswer::No;
    }
    bool Progress(const std::string&, const std::string& member, std::uint64_t done,
                  std::uint64_t total) override
    {
        if (done < lastDone || done > total) monotonic = false;
        lastDone = done;
        lastTotal = total;
        ++progressCalls;
        if (!cancelAtMember.empty() && member == cancelAtMember) cancelling = true;
        if (cancelAtCall >= 0 && progressCalls > cancelAtCall) cancelling = true;
        return cancelling;
    }
    void Finished() override { ++finishedCalls; }
};

}  // namespace enginetest
