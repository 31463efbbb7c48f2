/*
 * Turns the result of an integrity test into lines of text, archive by archive, in the order of
 * the report. TestReportLines first copies an archive's failure lines, sorting them into kinds,
 * then asks TestSummary for the verdict if the archive could be read. TestSummary picks its phrase
 * by a chain of early returns, so the order of its tests decides which wording wins.
 */
#include "test_report.h"

#include "member_format.h"

namespace archive {

namespace {

QString Count(std::int64_t value, const QLocale& locale) {
    // A negative count is raised to 0 first, since the unsigned conversion would turn -1 into an
    // enormous number.
    return GroupedNumber(static_cast<SizeTotal>(value < 0 ? 0 : value), locale);
}

}  // namespace

QString TestSummary(const engine::TestedArchive& archive, TestWording wording, const QLocale& locale) {
    QString members = archive.members == 1 ? QStringLiteral("member") : QStringLiteral("members");
    if (archive.recovered) {
        // Recovered from local headers: the count is of those found, not the archive's.
        members = QStringLiteral("recovered ") + members;
        if (archive.failed == 0 && wording == TestWording::Window)
            return archive.members == 1 ? QStringLiteral("the recovered member is intact")
                                        : QStringLiteral("all %1 recovered members are intact")
                                              .arg(Count(archive.members, locale));
    }
    // Tested before the wording, so both wordings share this phrase. The noun follows the total,
    // not the failures: 1 failure among 3 gives "1 of 3 members failed".
    if (archive.failed > 0)
        return QStringLiteral("%1 of %2 %3 failed")
            .arg(Count(archive.failed, locale), Count(archive.members, locale), members);
    if (wording == TestWording::Cli) return QStringLiteral("%1 %2 OK").arg(Count(archive.members, locale), members);
    if (archive.members == 0) return QStringLiteral("no members, nothing to test");
    if (archive.members == 1) return QStringLiteral("its one member is intact");
    return QStringLiteral("all %1 members are intact").arg(Count(archive.members, locale));
}

std::vector<TestLine> TestReportLines(const engine::CommandReport& report, TestWording wording,
                                      const QLocale& locale) {
    std::vector<TestLine> lines;
    for (const engine::TestedArchive& archive : report.tested) {
        std::string name;
        for (const engine::ReportLine& line : report.Lines(archive.firstFailure, archive.endFailure)) {
            // Error number 0 is tested first, so a warning stays a warning even in an archive that
            // could not be read.
            const TestLine::Kind kind = line.errorCode == 0   ? TestLine::Kind::Warning
                                        : archive.Readable() ? TestLine::Kind::BadMember
                                                             : TestLine::Kind::Unreadable;
            lines.push_back(TestLine{kind, line.path, line.name, line.errorCode, line.text});
            name = line.name;
        }
        if (!archive.Readable()) continue;  // its failure says why
        // With no failure line to supply a name, it comes from the path: "/tmp/a.zip" gives
        // "a.zip", and a path without a slash is used whole.
        if (name.empty()) {
            const std::size_t slash = archive.archive.rfind('/');
            name = slash == std::string::npos ? archive.archive : archive.archive.substr(slash + 1);
        }
        lines.push_back(TestLine{TestLine::Kind::Summary, archive.archive, name, 0,
                                 TestSummary(archive, wording, locale).toStdString()});
    }
    if (report.cancelled) lines.push_back(TestLine{TestLine::Kind::Cancelled, {}, {}, 0, "cancelled"});
    return lines;
}

}  // namespace archive
