#pragma once
// The command line of bindlestow-cli: one table of commands drives the parsing, the
// general help, each command's own help and the version text. The general help is
// also the source of the manual page (help2man reads it), so its section headings
// ("Commands:", "Options:", "Exit status:", ...) are kept in that form.
#include <QStringList>

#include <cstdio>
#include <span>
#include <string>

namespace cli {

// Exit codes, as the help documents them.
inline constexpr int kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2, kExitPassword = 3;

enum class Action { List, Total, Unzip, Zip, Test };

// Options a command may take besides -q/--quiet, -h/--help and "--".
enum CommandOption : unsigned {
    kNoOverwriteOption = 1u << 0,
    kJsonOption = 1u << 1,
    kPasswordFileOption = 1u << 2,
    kEncryptOption = 1u << 3,
    kRecoverOption = 1u << 4,
};

struct Command {
    const char* name;
    const char* synopsis;  // the arguments after the command's name
    const char* summary;   // one line, for the general help
    const char* details;   // the command's own help: what it does, its options, its output
    Action action;
    int minArgs;           // arguments after the options
    unsigned options;      // CommandOption bits
    bool takesTarget;      // the first argument is the target folder
};

std::span<const Command> Commands();

// What the command line asks for.
struct Invocation {
    enum class Ask { Run, GeneralHelp, CommandHelp, Version, UsageError };
    Ask ask = Ask::UsageError;
    const Command* command = nullptr;  // set for Run and CommandHelp
    QStringList args;                  // the command's arguments, options removed
    bool overwrite = true;             // false with --no-overwrite
    bool quiet = false;                // -q/--quiet: no progress bar
    bool json = false;                 // --json
    bool encrypt = false;              // zip --encrypt
    bool recover = false;              // list --recover
    std::string passwordFile;          // --password-file FILE ("-" for standard input), or empty
    std::string nameEncoding;          // --name-encoding CP: "CP866", ...; empty for auto
    std::string error;                 // for UsageError: what is wrong, in plain words
};

// -q, -h and -V go anywhere before "--"; a command's own options (--json,
// --no-overwrite) after its name. Every argument after "--" is a name, even one that
// begins with "-". Never fails: a wrong command line gives Ask::UsageError with its
// reason.
Invocation ParseCommandLine(int argc, const char* const* argv);

void PrintGeneralHelp(std::FILE* out);
void PrintCommandHelp(const Command& command, std::FILE* out);
void PrintVersion(std::FILE* out);

// Writes "bindlestow-cli: <error>", the usage line and a pointer to --help on standard
// error; returns kExitUsage.
int ReportUsageError(const Invocation& call);

}  // namespace cli
