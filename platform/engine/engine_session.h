#pragma once
// The one crossing between the archive actions and the engine components.
//
// EngineSession is one command (one Unzip or Zip over the selection, one listing,
// one total). It takes typed requests, stages their texts into the path buffers and
// the components' text holders, runs the engine action and returns its result. It
// owns what belongs to the whole command: "to All" answers to the overwrite question
// (they hold for every archive of the command and are forgotten with it), the
// password that worked (tried first on the command's next archive; forgotten, and
// its buffer wiped, with the command), a Cancel
// (after it the command's remaining requests reach no engine), and the list of what
// failed, with the reasons the engine gave, for the command's report.
//
// The texts and buffers (EngineTexts) and the components are the program's and
// outlive every session; the session borrows them. A session started while another
// one runs takes the components over and gives them back when it ends. Everything
// runs on the calling thread; every request blocks until the engine is done.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "command_windows.h"
#include "engine_ui.h"
#include "secret_text.h"
#include "member_info.h"
#include "path_buffer.h"
#include "unzip_file.h"
#include "zip_file.h"

namespace engine {

// The texts through which paths reach the engine, with their buffers: one set for
// the whole program, keeping their last values between commands.
struct EngineTexts {
    std::string ArchivePath, TargetPath, FileSpec;
    PathBuffer ArchivePathBuffer, TargetPathBuffer, FileSpecBuffer;
};

// The engine side of the program: the two components and the texts.
struct EngineComponents {
    TUnzipFile& unzip;
    TZipFile& zip;
    EngineTexts texts;
};

// How an extraction treats a file that already exists.
enum class OverwritePolicy {
    Replace,   // replace without asking (the overwrite option)
    Ask,       // ask the command's windows; without windows, keep the file
    AsBefore,  // leave the unzip component's options as the last unzip set them
};

enum class CommandKind { Unzip, Zip, Listing, Total, Test };

// One thing that failed (or a warning the engine gave), with what it is about.
struct NoticeRecord {
    std::string archive;  // the archive read or written
    std::string input;    // the zip: the file being packed; else empty
    std::string member;   // the member; empty for the archive (or input) as a whole
    int errorCode = 0;    // the engine's error number; 0 for a warning
    int sysErrno = 0;
    std::string detail;   // the engine's plain words, or empty
};

// One line of a command's report: whom it is about and why, in plain words. The
// window shows "<name>: <text>"; the cli prints the path and the error number too.
struct ReportLine {
    std::string path;  // the archive, or for the zip the file being packed
    std::string name;  // its file name
    int errorCode = 0; // 0 for a warning
    std::string text;  // "not a zip archive", "notes.txt: permission denied writing /x/y", ...
};

// One archive of an integrity test, in the order tested.
struct TestedArchive {
    std::string archive;
    std::int64_t members = 0;  // the archive's members; 0 when its directory could not be read
    std::int64_t failed = 0;   // members that failed (each is among the report's failures)
    int errorCode = 0;         // the engine's result: 0 when every member is intact
    std::size_t firstFailure = 0, endFailure = 0;  // its failures and warnings in the report
    // Its directory was lost: `members` were recovered from their local headers and
    // tested; the report's failures say what is missing.
    bool recovered = false;
    // Whether the archive could be read at all; when not, the report's failures say why.
    bool Readable() const { return errorCode == 0 || failed > 0 || recovered; }
};

struct CommandReport {
    CommandKind kind = CommandKind::Unzip;
    bool cancelled = false;          // the user cancelled the command
    int worked = 0;                       // the archives (the zip: the files) handed to the engine
    std::vector<NoticeRecord> failures;   // in the order met, warnings included
    std::vector<TestedArchive> tested;  // an integrity test's archives, tested to their end
    // Whether anything failed (warnings do not count).
    bool Failed() const;
    // The report's heading, naming the command and how many of the archives (the
    // zip: files) it worked on had problems: "Unzip: 2 of 5 archives had problems",
    // "Zip: 1 of 1 file had problems", with ", then it was cancelled" after a Cancel.
    std::string Heading() const;
    // The report's lines: one per failed archive, input file or member; except in an
    // integrity test, members refused as unsafe counted together per archive with
    // their reasons, and so are encrypted members skipped for lack of the password
    // ("wrong password" when a password was refused); warnings last. Empty when
    // nothing was noticed. `first` and `end` limit it to those failures.
    std::vector<ReportLine> Lines(std::size_t first = 0, std::size_t end = SIZE_MAX) const;

    static constexpr int kNamedRefusals = 5;
};

class EngineSession : private EngineUi {
public:
    // Starts a command on `engine`; `windows` may be null (no questions: existing
    // files are kept; no progress, no Cancel).
    EngineSession(EngineComponents& engine, CommandKind kind, CommandWindows* windows);
    ~EngineSession() override;
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Maps the overwrite policy onto the unzip component's options, in full.
    void SetOverwrite(OverwritePolicy policy);

    // Extracts the members of `archive` that match `fileSpec` below `destination`.
    // Returns the engine's error number (0 on success).
    int Extract(const std::string& archive, const std::string& destination, const std::string& fileSpec);
    // Adds the file `item` to `archive` (created when missing). Returns the error number.
    int Add(const std::string& archive, const std::string& item);
    // Reads every member of `archive` and writes nothing; the archive's result goes
    // to the report's `tested` (unless the command was cancelled meanwhile), each bad
    // member to its failures. Returns the error number (0: every member is intact).
    int Test(const std::string& archive);

    // Counts the members of `archive` and starts its walk; true on success.
    // MemberCount() is then the count (after a failure, the last successful one).
    // With `recover`, an archive whose directory is lost gives the members its
    // extraction recovers (and a failure that says what happened to it).
    bool Count(const std::string& archive, bool recover = false);
    std::int32_t MemberCount() const { return m_engine.unzip.MemberCount; }
    // The next member of the walk, or null when the engine ends it (ErrorCode()
    // then says why). Ending before the counted members is a failure of the command.
    const TMemberInfo* Next();
    std::int32_t ErrorCode() const { return m_engine.unzip.ErrorCode; }

    bool Cancelled() const { return m_report.cancelled; }
    const CommandReport& Report() const { return m_report; }
    // The report, moved out at the command's end (a listing over many names that are
    // no archives holds a failure for each); the session keeps an empty one.
    CommandReport TakeReport() {
        CommandReport left;
        left.kind = m_report.kind;
        return std::exchange(m_report, std::move(left));
    }

private:
    OverwriteAnswer AskOverwrite(const OverwriteQuery& query) override;
    bool Progress(const std::string& archive, const std::string& member, std::uint64_t done,
                  std::uint64_t total) override;
    void Notice(const std::string& archive, const std::string& member, int errorCode, int sysErrno,
                const std::string& detail) override;
    PasswordAnswer AskPassword(const std::string& archive, const std::string& member, bool wrong, char* buffer,
                               std::size_t size) override;
    void PasswordWorked(const std::string& archive) override;
    void StageArchive(const std::string& archive);
    void Ended(const std::string& archive, const std::string& input, int errorCode);

    EngineComponents& m_engine;
    CommandWindows* m_windows;
    EngineUi *m_outerUnzipUi, *m_outerZipUi;  // given back when the session ends
    CommandReport m_report;
    bool m_yesToAll = false, m_noToAll = false;
    std::string m_input;          // the zip's file being packed, while it runs
    std::size_t m_noticedFrom = 0;  // the first failure noticed during the running action
    bool m_counted = false;
    std::int64_t m_yielded = 0;
    // Passwords: the one that last worked in this command (tried first, unasked, on
    // each later archive), the last one given, and whom the question went to.
    SecretText m_keptPassword, m_givenPassword;
    std::string m_keptTriedOn;   // the archive the kept password was last given for
    std::string m_askedFor;      // the archive the user was last asked about
};

// The zip's item list: the item path between two double quotes, whatever it holds.
std::string QuoteItemList(const std::string& itemPath);

// The unzip component's options for a policy; `current` for AsBefore.
std::uint32_t UnzipOptionsFor(OverwritePolicy policy, std::uint32_t current);

}  // namespace engine
