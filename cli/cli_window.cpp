/*
 * Feeds the archive actions from a command line and writes their results to C streams.
 * ArgumentFiles splits each path once into two lists that share an index, PrintedMembers gathers
 * member lines in a buffer, and CliWindow writes messages and keeps two flags that tell password
 * failures from others.
 */
#include "cli_window.h"

#include "engine_load_error.h"
#include "display_name.h"
#include "file_name.h"
#include "folder_join.h"
#include "interrupt.h"

namespace cli {

namespace {
constexpr std::size_t kFlushAt = 1 << 20;
}

ArgumentFiles::ArgumentFiles(const QStringList& paths) {
    const QString workingFolder = rtl::WorkingFolder();
    for (const QString& path : paths) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        QString folder;
        // With the working folder /home/w, "a.zip" gets /home/w, "/a.zip" gets "/" (left(0) would
        // be empty), "/x/a.zip" gets "/x", and "sub/a.zip" gets /home/w joined with "sub".
        if (slash < 0) {
            folder = workingFolder;
        } else if (path.startsWith(QLatin1Char('/'))) {
            folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        } else {
            folder = rtl::FolderJoin(workingFolder, path.left(slash));
        }
        m_folders << folder;
        // Without a slash the index is -1, so mid(0) takes the whole path.
        m_names << path.mid(slash + 1);
    }
}

bool ArgumentFiles::IsSelected(int) const {
    return Interrupted() == 0;
}

void PrintedMembers::Add(const TMemberInfo& member) {
    archive::AppendMemberLine(member, m_buffer);
    if (m_buffer.size() >= kFlushAt) Flush();
}

void PrintedMembers::Flush() {
    if (m_buffer.empty()) return;
    std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out);
    m_buffer.clear();
}

// Messages may hold file names: they are written with the names' own bytes.
void CliWindow::ShowError(const QString& message) {
    std::fprintf(m_err, "bindlestow-cli: %s\n", rtl::EncodeFileName(message).c_str());
}

void CliWindow::ShowInformation(const QString& message) {
    std::fprintf(m_err, "bindlestow-cli: %s\n", rtl::EncodeFileName(message).c_str());
}

void CliWindow::CommandEnded(const engine::CommandReport& report) {
    if (report.Failed() || report.cancelled) m_failed = true;
    if (report.cancelled) m_otherFailed = true;
    // One failure that is not about a password is enough to set m_otherFailed, which makes
    // OnlyPasswordsFailed() false. A cancelled command has set it above.
    for (const engine::NoticeRecord& failure : report.failures) {
        if (failure.errorCode != ENGINE_OK && failure.errorCode != ENGINE_ERR_ENCRYPTED &&
            failure.errorCode != ENGINE_ERR_WRONG_PASSWORD)
            m_otherFailed = true;
    }
    if (report.kind == engine::CommandKind::Test) {
        m_testReport = report;
        return;
    }
    // Member lines still in the buffer go out first and fflush(nullptr) empties the open output
    // streams, so that the failures written next follow the listing they belong to.
    m_members.Flush();
    std::fflush(nullptr);
    // The path is the caller's own; the text may name members, shown by the display rule.
    std::string text;
    for (const engine::ReportLine& line : report.Lines()) {
        text.clear();
        rtl::AppendDisplayName(line.text, text);
        if (line.errorCode == 0) {
            std::fprintf(m_err, "bindlestow-cli: %s: %s\n", line.path.c_str(), text.c_str());
        } else {
            std::fprintf(m_err, "bindlestow-cli: %s: engine error %d: %s\n", line.path.c_str(), line.errorCode,
                         text.c_str());
        }
    }
    if (report.cancelled) std::fprintf(m_err, "bindlestow-cli: cancelled\n");
}

}  // namespace cli
