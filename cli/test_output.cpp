/*
 * Turns the report of a finished test command into output, either as lines for a reader or as one
 * JSON document. Both forms take the same report. The line form leaves wording and order to
 * TestReportLines and picks the stream by the kind of line, while the JSON form walks the tested
 * archives itself and appends to the caller's string. An archive finds its failures as a range of
 * positions in the report's shared failure list.
 */
#include "test_output.h"

#include "display_name.h"
#include "engine_load_error.h"
#include "json_output.h"
#include "test_report.h"

namespace cli {

namespace {

// The detail recorded with the failure goes first; the general words for its error number stand in
// when there is none.
std::string Reason(const engine::NoticeRecord& failure) {
    return failure.detail.empty() ? std::string(EngineErrorWords(failure.errorCode)) : failure.detail;
}

}  // namespace

void PrintTestReport(const engine::CommandReport& report, std::FILE* out, std::FILE* err) {
    std::string text;
    for (const archive::TestLine& line : archive::TestReportLines(report, archive::TestWording::Cli)) {
        text.clear();
        rtl::AppendDisplayName(line.text, text);
        switch (line.kind) {
            case archive::TestLine::Kind::BadMember:
            case archive::TestLine::Kind::Summary:
                std::fprintf(out, "%s: %s\n", line.path.c_str(), text.c_str());
                break;
            case archive::TestLine::Kind::Unreadable:
                std::fprintf(out, "%s: cannot be tested: %s\n", line.path.c_str(), text.c_str());
                break;
            case archive::TestLine::Kind::Warning:
                std::fprintf(err, "bindlestow-cli: %s: %s\n", line.path.c_str(), text.c_str());
                break;
            case archive::TestLine::Kind::Cancelled:
                std::fprintf(err, "bindlestow-cli: cancelled\n");
                break;
        }
    }
}

void AppendTestJson(const engine::CommandReport& report, std::string& out) {
    out += "{\"archives\": [";
    bool firstArchive = true;
    for (const engine::TestedArchive& archive : report.tested) {
        out += firstArchive ? "\n  {\"path\": " : ",\n  {\"path\": ";
        firstArchive = false;
        AppendJsonString(archive.archive, out);
        out += archive.errorCode == 0 ? ", \"ok\": true" : ", \"ok\": false";
        out += ", \"members\": " + std::to_string(archive.members);
        out += ", \"failed\": " + std::to_string(archive.failed);
        out += ", \"error\": ";
        std::string error;
        // Collected apart from `out`, because "error" comes before "failures" in the document
        // while one loop finds both.
        std::string failures;
        // endFailure is exclusive: with firstFailure 2 and endFailure 4, failures 2 and 3 belong
        // to this archive. The second bound keeps the index inside the list.
        for (std::size_t at = archive.firstFailure; at < archive.endFailure && at < report.failures.size(); ++at) {
            const engine::NoticeRecord& failure = report.failures[at];
            if (failure.errorCode == 0) continue;  // a warning
            // A failure without a member concerns the archive as a whole; the first reason is kept
            // and later ones are dropped.
            if (failure.member.empty()) {
                if (error.empty()) error = Reason(failure);
                continue;
            }
            failures += failures.empty() ? "\n    {\"member\": " : ",\n    {\"member\": ";
            AppendJsonString(failure.member, failures);
            failures += ", \"reason\": ";
            AppendJsonString(Reason(failure), failures);
            failures += ", \"error_code\": " + std::to_string(failure.errorCode) + "}";
        }
        // A reason is written for an archive that could not be read or was recovered; one read in
        // the ordinary way gets null even if a reason was found.
        if (error.empty() || (archive.Readable() && !archive.recovered)) {
            out += "null";
        } else {
            AppendJsonString(error, out);
        }
        if (archive.recovered) out += ", \"recovered\": true";
        out += ", \"failures\": [" + failures + (failures.empty() ? "]}" : "\n  ]}");
    }
    // With no archive tested this still closes a whole document, with an empty list.
    out += firstArchive ? "]}\n" : "\n]}\n";
}

}  // namespace cli
