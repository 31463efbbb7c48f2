// bindlestow-cli: the archive actions without a window, on the same action code,
// engine components and texts as the window.
//
//   bindlestow-cli list ARCHIVE...
//   bindlestow-cli total ARCHIVE...
//   bindlestow-cli unzip [--no-overwrite] TARGET ARCHIVE...
//   bindlestow-cli zip TARGET FILE...
//
// Exit code 0 when every engine action succeeded, 1 when any failed (each failure
// on standard error with the archive, the engine's error number and its meaning),
// 2 for a usage error.
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "archive_actions.h"
#include "cli_window.h"
#include "file_name.h"
#include "folder_join.h"
#include "frame_rules.h"
#include "trim.h"

namespace {

constexpr int kSuccess = 0, kFailure = 1, kUsage = 2;

struct Invocation {
    QStringList args;  // the command's arguments, options removed
    bool overwrite = true;
};

enum class Action { List, Total, Unzip, Zip };

struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    Action action;
    int minArgs;           // arguments after the options
    bool takesNoOverwrite;
    bool takesTarget;      // the first argument is the target folder
};

// The one table: dispatch and usage text both come from it.
constexpr Command kCommands[] = {
    {"list", "ARCHIVE...", "one line per member: the nine column texts, tab-separated", Action::List, 1,
     false, false},
    {"total", "ARCHIVE...", "the total unpacked size, as the window's total label shows it", Action::Total, 1,
     false, false},
    {"unzip", "[--no-overwrite] TARGET ARCHIVE...",
     "extract each archive into TARGET; --no-overwrite keeps existing files", Action::Unzip, 2, true, true},
    {"zip", "TARGET FILE...", "pack each file into TARGET/<name up to its last dot>.zip", Action::Zip, 2,
     false, true},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  bindlestow-cli %s %s\n", c.name, c.synopsis);
    std::fprintf(out, "\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-6s %s\n", c.name, c.help);
    std::fprintf(out, "\nexit code: 0 all engine actions succeeded, 1 one failed, 2 usage error\n");
}

int UsageError(const char* what) {
    std::fprintf(stderr, "bindlestow-cli: %s\n", what);
    PrintUsage(stderr);
    return kUsage;
}

// Names that the ".ZIP" name test passes over are not archives to the actions;
// say so, as a script would otherwise not know why nothing happened.
void NotePassedOver(const QStringList& archives) {
    for (const QString& path : archives) {
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (!archive::PassesZipNameTest(name))
            std::fprintf(stderr, "bindlestow-cli: %s: passed over: the name holds no \".zip\"\n",
                         rtl::EncodeFileName(path).c_str());
    }
}

int Run(const Command& command, const Invocation& call) {
    QString target;
    QStringList files = call.args;
    if (command.takesTarget) {
        // A relative target is taken from the working folder, as the window's target
        // box always holds a full path for the folder join rule.
        target = files.takeFirst();
        if (!rtl::Trim(target).startsWith(QLatin1Char('/')))
            target = rtl::FolderJoin(rtl::WorkingFolder(), rtl::Trim(target));
    }
    if (command.action != Action::Zip) NotePassedOver(files);

    cli::ArgumentFiles selection(files);
    cli::CliWindow window(target, call.overwrite, stdout, stderr);
    TUnzipFile unzipFile;
    TZipFile zipFile;
    // No engine windows here: without the overwrite flag the engine asks nobody and
    // keeps existing files, and no progress is reported.
    unzipFile.SetEngineUi(nullptr);
    zipFile.SetEngineUi(nullptr);
    archive::ArchiveActions actions(unzipFile, zipFile, selection, window);

    switch (command.action) {
        case Action::List:
            actions.PreviewZipFileContents();
            window.FlushMembers();
            break;
        case Action::Total:
            actions.ZipPreviewIt();
            std::printf("%s\n", window.TotalText().toUtf8().constData());
            break;
        case Action::Unzip:
            actions.Unzip();
            break;
        case Action::Zip:
            actions.Zip();
            break;
    }
    std::fflush(stdout);
    return window.AnyFailed() ? kFailure : kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return UsageError("a command is needed");
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return kSuccess;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) command = &c;
    }
    if (!command) return UsageError("unknown command");

    Invocation call;
    int next = 2;
    if (command->takesNoOverwrite && next < argc && std::strcmp(argv[next], "--no-overwrite") == 0) {
        call.overwrite = false;
        ++next;
    }
    const bool literal = next < argc && std::strcmp(argv[next], "--") == 0;
    if (literal) ++next;
    for (int i = next; i < argc; ++i) {
        if (!literal && std::strncmp(argv[i], "--", 2) == 0)
            return UsageError("unknown option (put \"--\" before names that begin with \"--\")");
        call.args << rtl::DecodeFileName(std::string_view(argv[i]));
    }
    if (call.args.size() < command->minArgs) return UsageError("too few arguments");

    try {
        return Run(*command, call);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "bindlestow-cli: %s\n", error.what());
        return kFailure;
    }
}
