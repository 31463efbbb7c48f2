#pragma once
// The texts of an integrity test's report, shared by the window's report window and
// bindlestow-cli: for each archive in the order tested, one line per bad member
// ("notes/a.txt: CRC mismatch") or the reason the archive could not be read, then
// its summary. The window says "all 1,204 members are intact"; the cli, for
// scripts, "1,204 members OK"; both "3 of 1,204 members failed". Counts are grouped
// in threes with the locale's separator, as the total label's size is.
#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "engine_session.h"

namespace archive {

enum class TestWording { Window, Cli };

struct TestLine {
    enum class Kind {
        BadMember,   // "member: reason"
        Unreadable,  // the archive could not be read: "reason"
        Warning,     // an inconsistency read past: "warning: ..."
        Summary,     // the archive's verdict
        Cancelled,   // "cancelled", last
    };
    Kind kind = Kind::Summary;
    std::string path;   // the archive (empty for Cancelled)
    std::string name;   // its file name
    int errorCode = 0;  // the engine's error number; 0 for a summary or a warning
    std::string text;
};

// The summary of one archive that could be read.
QString TestSummary(const engine::TestedArchive& archive, TestWording wording, const QLocale& locale = QLocale());

// Every line of the report; "cancelled" last when the user cancelled.
std::vector<TestLine> TestReportLines(const engine::CommandReport& report, TestWording wording,
                                      const QLocale& locale = QLocale());

}  // namespace archive
