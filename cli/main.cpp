// bindlestow-cli: the archive actions without a window, on the same action code,
// engine components and texts as the window.
//
//   bindlestow-cli list [--json] ARCHIVE...
//   bindlestow-cli total ARCHIVE...
//   bindlestow-cli unzip [--no-overwrite] TARGET ARCHIVE...
//   bindlestow-cli zip TARGET FILE...
//   bindlestow-cli test [--json] [--password-file FILE] ARCHIVE...
//
// The command line, its help and version: command_line.h. Exit code 0 when every
// engine action succeeded, 1 when any failed or a name was passed over (each on
// standard error with the archive, the engine's error number and its meaning), 2 for
// a usage error, 128 + the signal's number after SIGINT, SIGTERM or SIGHUP.
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>

#include "archive_actions.h"
#include "cli_window.h"
#include "command_line.h"
#include "file_name.h"
#include "folder_join.h"
#include "frame_rules.h"
#include "interrupt.h"
#include "json_output.h"
#include "cli_passwords.h"
#include "password_input.h"
#include "progress_bar.h"
#include "test_output.h"
#include "trim.h"

namespace {

using cli::Action;
using cli::Command;
using cli::Invocation;
constexpr int kSuccess = cli::kExitSuccess, kFailure = cli::kExitFailure;

// Names that the ".ZIP" name test passes over are not archives to the actions;
// say so, as a script would otherwise not know why nothing happened. True when
// any was passed over (the run then ends with the failure code).
bool NotePassedOver(const QStringList& archives) {
    bool any = false;
    for (const QString& path : archives) {
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (!archive::PassesZipNameTest(name)) {
            std::fprintf(stderr, "bindlestow-cli: %s: passed over: the name holds no \".zip\"\n",
                         rtl::EncodeFileName(path).c_str());
            any = true;
        }
    }
    return any;
}

int Run(const Command& command, const Invocation& call, archive::MemberSink& members) {
    QString target;
    QStringList files = call.args;
    if (command.takesTarget) {
        // A relative target is taken from the working folder, as the window's target
        // box always holds a full path for the folder join rule. The name is used
        // as given: on Linux a folder's name may begin or end with blanks.
        target = files.takeFirst();
        if (!target.startsWith(QLatin1Char('/'))) target = rtl::FolderJoin(rtl::WorkingFolder(), target);
    }
    const bool passedOver = command.action != Action::Zip && NotePassedOver(files);

    cli::ArgumentFiles selection(files);
    cli::CliWindow window(target, call.overwrite ? engine::OverwritePolicy::Replace : engine::OverwritePolicy::Ask,
                          members, stderr);
    TUnzipFile unzipFile;
    unzipFile.lpszNameEncoding.SetText(call.nameEncoding.c_str());
    TZipFile zipFile;
    // No overwrite questions here: without the overwrite flag existing files are
    // kept. A progress bar only on a terminal. Passwords from --password-file, else
    // asked on the terminal.
    const std::unique_ptr<cli::ProgressBar> progress = cli::ProgressBar::ForStandardError(call.quiet);
    const std::unique_ptr<cli::Terminal> terminal = cli::Terminal::Open();
    engine::SecretText filePassword, zipPassword;
    std::string passwordProblem;
    if ((command.action == Action::Unzip || command.action == Action::Test) && !call.passwordFile.empty())
        passwordProblem = cli::ReadPasswordFile(call.passwordFile, filePassword);
    if (command.action == Action::Zip && call.encrypt)
        passwordProblem = cli::NewPassword(call.passwordFile, terminal.get(), zipPassword);
    if (!passwordProblem.empty()) {
        std::fprintf(stderr, "bindlestow-cli: %s\n", passwordProblem.c_str());
        return kFailure;
    }
    cli::PasswordAnswers answers(call.passwordFile.empty() ? nullptr : &filePassword, terminal.get());
    cli::InterruptibleUi interruptible(progress.get());
    cli::CliEngineWindows engineWindows(&interruptible, answers, &zipPassword);
    archive::ArchiveActions actions(unzipFile, zipFile, window.Parts(selection, &engineWindows));

    switch (command.action) {
        case Action::List:
            actions.PreviewZipFileContents(call.recover ? archive::Listing::Recovered : archive::Listing::Directory);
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
        case Action::Test:
            actions.Test();
            if (call.json) {
                std::string document;
                cli::AppendTestJson(window.TestReport(), document);
                std::fwrite(document.data(), 1, document.size(), stdout);
            } else {
                cli::PrintTestReport(window.TestReport(), stdout, stderr);
            }
            break;
    }
    std::fflush(stdout);
    if (passedOver || (window.AnyFailed() && !window.OnlyPasswordsFailed())) return kFailure;
    return window.AnyFailed() ? cli::kExitPassword : kSuccess;
}

// 128 + the signal's number after an interrupt (the action under way was cancelled
// and cleaned up), else `code`.
int ExitCode(int code) {
    if (const int number = cli::Interrupted()) {
        std::fflush(stdout);
        std::fprintf(stderr, "bindlestow-cli: interrupted\n");
        return 128 + number;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const Invocation call = cli::ParseCommandLine(argc, argv);
    switch (call.ask) {
        case Invocation::Ask::UsageError: return cli::ReportUsageError(call);
        case Invocation::Ask::GeneralHelp: cli::PrintGeneralHelp(stdout); return kSuccess;
        case Invocation::Ask::CommandHelp: cli::PrintCommandHelp(*call.command, stdout); return kSuccess;
        case Invocation::Ask::Version: cli::PrintVersion(stdout); return kSuccess;
        case Invocation::Ask::Run: break;
    }
    const Command& command = *call.command;
    cli::CatchInterrupts();

    if (call.json && command.action == Action::List) {
        // One archive at a time, so that each gets its own entry in the document.
        cli::JsonListing listing(stdout);
        int result = kSuccess;
        for (const QString& archivePath : call.args) {
            if (cli::Interrupted()) break;  // no further archive; the document still closes
            Invocation one = call;
            one.args = QStringList{archivePath};
            listing.BeginArchive(rtl::EncodeFileName(archivePath));
            try {
                const int code = Run(command, one, listing);
                listing.EndArchive(code == kSuccess);
                if (code != kSuccess) result = code;
            } catch (const std::exception& error) {
                listing.Finish();
                std::fflush(stdout);
                std::fprintf(stderr, "bindlestow-cli: %s\n", error.what());
                return kFailure;
            }
        }
        listing.Finish();
        std::fflush(stdout);
        return ExitCode(result);
    }

    cli::PrintedMembers lines(stdout);
    try {
        return ExitCode(Run(command, call, lines));
    } catch (const std::exception& error) {
        lines.Flush();
        std::fflush(stdout);
        std::fprintf(stderr, "bindlestow-cli: %s\n", error.what());
        return kFailure;
    }
}
