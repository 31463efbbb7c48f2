/*
 * Runs zip and unzip commands through the engine components and turns what goes wrong into
 * readable report text. While a session lives it stands in as the UI object of both components, so
 * an Execute call comes back into the session's callbacks for progress, questions and notices
 * before it returns. Those callbacks and the command methods share one report: notices add failure
 * records, and a cancel sets a flag that stops later Extract, Add and Test calls. Listing needs
 * Count first and then repeated Next calls, since Next judges the end of the walk by what Count
 * stored. Afterwards the report condenses its records into a heading and lines.
 */
#include "engine_session.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "engine_block.h"
#include "engine_load_error.h"

namespace engine {

namespace {

// Gives the text after the last slash: "a/b.zip" gives "b.zip", "b.zip" stays whole, and "a/b/"
// gives an empty string.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The reason in plain words: the engine's own, else the meaning of its error number
// with the system's reason behind it ("cannot write the destination: permission denied").
std::string Reason(const NoticeRecord& failure) {
    // The engine's own detail wins outright; the error number and the system reason are then not
    // added.
    if (!failure.detail.empty()) return failure.detail;
    std::string text = EngineErrorWords(failure.errorCode);
    if (failure.sysErrno != 0) {
        std::string cause = std::strerror(failure.sysErrno);
        // "Permission denied" reads "permission denied" after a colon.
        if (cause.size() > 1 && std::isupper(static_cast<unsigned char>(cause[0])) &&
            std::islower(static_cast<unsigned char>(cause[1])))
            cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
        text += ": " + cause;
    }
    return text;
}

}  // namespace

std::string QuoteItemList(const std::string& itemPath) { return '"' + itemPath + '"'; }

// Replace and Ask build the option word from scratch, so other bits in `current` are dropped. Only
// AsBefore passes them through.
std::uint32_t UnzipOptionsFor(OverwritePolicy policy, std::uint32_t current) {
    switch (policy) {
        case OverwritePolicy::Replace:
            return TUnzipFile::OverWriteFlag | TUnzipFile::RecurseFlag;
        case OverwritePolicy::Ask:
            return TUnzipFile::RecurseFlag;
        case OverwritePolicy::AsBefore:
            break;
    }
    return current;
}

// Records with ENGINE_OK are warnings and do not make the command a failure. A cancel alone does
// not either, as it is kept in its own flag.
bool CommandReport::Failed() const {
    for (const NoticeRecord& failure : failures)
        if (failure.errorCode != ENGINE_OK) return true;
    return false;
}

// Counts distinct troubled paths, not records: three failures spread over two archives with
// `worked` at 5 read "Unzip: 2 of 5 archives had problems". The input path is counted where a
// record has one, which is how a zip command counts files instead of archives.
std::string CommandReport::Heading() const {
    std::set<std::string> troubled;
    for (const NoticeRecord& failure : failures)
        if (failure.errorCode != ENGINE_OK) troubled.insert(failure.input.empty() ? failure.archive : failure.input);
    const char* command = "Unzip";
    const char* noun = worked == 1 ? "archive" : "archives";
    switch (kind) {
        case CommandKind::Unzip: break;
        case CommandKind::Zip: command = "Zip", noun = worked == 1 ? "file" : "files"; break;
        case CommandKind::Listing: command = "Listing"; break;
        case CommandKind::Total: command = "Total"; break;
        case CommandKind::Test: command = "Test"; break;
    }
    // The total shown is never below the troubled count, because failures can be recorded without
    // `worked` having been raised, as Test does.
    const int count = static_cast<int>(troubled.size());
    std::string text = std::string(command) + ": " + std::to_string(count) + " of " +
                       std::to_string(std::max(worked, count)) + " " + noun + " had problems";
    if (cancelled) text += ", then it was cancelled";
    return text;
}

// Turns the records from `first` up to but not including `end` into lines, in record order with
// warnings moved last. Refused and skipped members are only counted in the loop; their line is
// reserved at the first one and gets its text after the loop.
std::vector<ReportLine> CommandReport::Lines(std::size_t first, std::size_t end) const {
    std::vector<ReportLine> lines, warnings;
    // Members refused as unsafe: one line per archive, at the place of the first.
    struct Refusals {
        // Index into `lines`, not into `failures`. It stays right because `lines` only grows at
        // its end.
        std::size_t line;
        int count = 0;
        std::vector<std::string> reasons;
        std::vector<std::string> named;  // the first members refused
    };
    std::map<std::string, Refusals> refused;
    // Encrypted members left out for lack of the password: one line per archive too.
    struct Skips {
        std::size_t line;
        int count = 0;
        bool wrong = false;
    };
    std::map<std::string, Skips> skipped;
    // Lets a caller pass a large `end` to mean all the records.
    end = std::min(end, failures.size());
    for (std::size_t at = first; at < end; ++at) {
        const NoticeRecord& failure = failures[at];
        const std::string& path = failure.input.empty() ? failure.archive : failure.input;
        ReportLine line{path, BaseName(path), failure.errorCode, {}};
        if (failure.errorCode == ENGINE_OK) {
            line.text = "warning: " + (failure.member.empty() ? "" : failure.member + ": ") + Reason(failure);
            warnings.push_back(std::move(line));
            continue;
        }
        // A test keeps one line per bad member, and a failure without a member concerns the whole
        // archive, so neither is folded into a summary.
        const bool gather = kind != CommandKind::Test && !failure.member.empty();
        if (failure.errorCode == ENGINE_ERR_UNSAFE_NAME && gather) {
            // lines.size() is read before the push below, so it is the index the reserved line
            // will get. For a path already in the map try_emplace changes nothing, and no second
            // line is added.
            auto [it, first] = refused.try_emplace(path, Refusals{lines.size(), 0, {}, {}});
            if (first) lines.push_back(std::move(line));
            ++it->second.count;
            // Names stop being collected at the limit while the count goes on; the difference
            // becomes the "and N more" text.
            if (it->second.named.size() < static_cast<std::size_t>(kNamedRefusals))
                it->second.named.push_back(failure.member);
            const std::string reason = Reason(failure);
            // Equal reasons are listed once per archive, in the order they first came up.
            bool known = false;
            for (const std::string& r : it->second.reasons) known = known || r == reason;
            if (!known) it->second.reasons.push_back(reason);
            continue;
        }
        if ((failure.errorCode == ENGINE_ERR_ENCRYPTED || failure.errorCode == ENGINE_ERR_WRONG_PASSWORD) &&
            gather) {
            auto [it, first] = skipped.try_emplace(path, Skips{lines.size(), 0, false});
            if (first) lines.push_back(std::move(line));
            ++it->second.count;
            // One wrong password marks the whole archive's line, even if other members were
            // skipped with none given; the line's error code follows.
            it->second.wrong = it->second.wrong || failure.errorCode == ENGINE_ERR_WRONG_PASSWORD;
            if (it->second.wrong) lines[it->second.line].errorCode = ENGINE_ERR_WRONG_PASSWORD;
            continue;
        }
        line.text = (failure.member.empty() ? "" : failure.member + ": ") + Reason(failure);
        lines.push_back(std::move(line));
    }
    // The counts are final only now, so the reserved lines are filled here.
    for (const auto& [path, skips] : skipped) {
        lines[skips.line].text = std::to_string(skips.count) +
                                 (skips.count == 1 ? " encrypted member skipped: " : " encrypted members skipped: ") +
                                 (skips.wrong ? "wrong password" : "no password given");
    }
    for (const auto& [path, refusals] : refused) {
        std::string text = std::to_string(refusals.count) +
                           (refusals.count == 1 ? " member refused as unsafe (" : " members refused as unsafe (");
        for (std::size_t i = 0; i < refusals.named.size(); ++i) text += (i ? ", " : "") + refusals.named[i];
        // With 5 refusals and 3 names kept, the text ends in "and 2 more".
        if (refusals.count > static_cast<int>(refusals.named.size()))
            text += " and " + std::to_string(refusals.count - static_cast<int>(refusals.named.size())) + " more";
        text += "): ";
        for (std::size_t i = 0; i < refusals.reasons.size(); ++i) text += (i ? "; " : "") + refusals.reasons[i];
        lines[refusals.line].text = text;
    }
    lines.insert(lines.end(), warnings.begin(), warnings.end());
    return lines;
}

// The previous UI objects are read in the initializer list, before the body replaces them, so the
// destructor can put them back. `engine` is held by the session and must outlive it. `windows` may
// be null.
EngineSession::EngineSession(EngineComponents& engine, CommandKind kind, CommandWindows* windows)
    : m_engine(engine),
      m_windows(windows),
      m_outerUnzipUi(engine.unzip.GetEngineUi()),
      m_outerZipUi(engine.zip.GetEngineUi()) {
    m_report.kind = kind;
    m_engine.unzip.SetEngineUi(this);
    m_engine.zip.SetEngineUi(this);
}

// Hands the components back to their earlier UI objects before the windows are told to close.
// Nested sessions must therefore end in reverse order of their creation.
EngineSession::~EngineSession() {
    m_engine.unzip.SetEngineUi(m_outerUnzipUi);
    m_engine.zip.SetEngineUi(m_outerZipUi);
    if (m_windows) m_windows->CommandEnded();
}

// Changes the unzip component's own options, which the destructor does not put back.
void EngineSession::SetOverwrite(OverwritePolicy policy) {
    m_engine.unzip.Options = UnzipOptionsFor(policy, m_engine.unzip.Options);
}

// Returns the engine's error code. After a cancel it returns at once without touching the engine
// or raising `worked`, so a caller's loop over archives runs out quickly.
int EngineSession::Extract(const std::string& archive, const std::string& destination,
                           const std::string& fileSpec) {
    if (m_report.cancelled) return ENGINE_ERR_CANCELLED;
    EngineTexts& texts = m_engine.texts;
    texts.ArchivePath.clear();
    texts.TargetPath.clear();
    texts.FileSpec.clear();
    texts.ArchivePath = archive;
    texts.TargetPath = destination;
    texts.FileSpec = fileSpec;
    // Each text is staged before its buffer's Data() is handed to the component below.
    texts.ArchivePathBuffer.Stage(texts.ArchivePath);
    texts.TargetPathBuffer.Stage(texts.TargetPath);
    texts.FileSpecBuffer.Stage(texts.FileSpec);
    TUnzipFile& unzip = m_engine.unzip;
    unzip.lpszZipFile.SetText(texts.ArchivePathBuffer.Data());
    unzip.lpszDestination.SetText(texts.TargetPathBuffer.Data());
    unzip.lpszFileSpec.SetText(texts.FileSpecBuffer.Data());
    // Marks where this archive's notices begin. It must be set before Execute, because notices
    // arrive during that call and Ended looks only from this mark on.
    m_noticedFrom = m_report.failures.size();
    ++m_report.worked;
    unzip.Execute(engine_action::UnzipExtract);
    Ended(archive, {}, unzip.ErrorCode);
    return unzip.ErrorCode;
}

// Adds one item to the archive, so `worked` counts items here. The path is quoted to form the item
// list.
int EngineSession::Add(const std::string& archive, const std::string& item) {
    if (m_report.cancelled) return ENGINE_ERR_CANCELLED;
    EngineTexts& texts = m_engine.texts;
    texts.ArchivePath.clear();
    texts.ArchivePath = archive;
    texts.ArchivePathBuffer.Stage(texts.ArchivePath);
    TZipFile& zip = m_engine.zip;
    zip.lpszZipFile.SetText(texts.ArchivePathBuffer.Data());
    zip.lpszItemList.SetText(QuoteItemList(item));
    // The password is fetched anew for each item; without windows it is null, which means no
    // encryption.
    zip.lpszEncryptCode.SetText(m_windows ? m_windows->ZipPassword() : nullptr);
    // Notice copies this into its records, tying them to the item. It is set before Execute and
    // cleared after, so that later notices do not carry it.
    m_input = item;
    m_noticedFrom = m_report.failures.size();
    ++m_report.worked;
    zip.Execute(engine_action::ZipAdd);
    // The password is wiped from the component as soon as the engine returns, whether or not the
    // item was added.
    zip.lpszEncryptCode.Wipe();
    Ended(archive, item, zip.ErrorCode);
    m_input.clear();
    return zip.ErrorCode;
}

// Tests one archive and stores a summary that points at its range of failure records. With 4
// records before and 2 notices during the run, the range is 4 up to but not including 6.
int EngineSession::Test(const std::string& archive) {
    if (m_report.cancelled) return ENGINE_ERR_CANCELLED;
    EngineTexts& texts = m_engine.texts;
    texts.ArchivePath = archive;
    texts.ArchivePathBuffer.Stage(texts.ArchivePath);
    TUnzipFile& unzip = m_engine.unzip;
    unzip.lpszZipFile.SetText(texts.ArchivePathBuffer.Data());
    unzip.lpszDestination.SetText("");
    unzip.lpszFileSpec.SetText("");
    m_noticedFrom = m_report.failures.size();
    unzip.Execute(engine_action::UnzipTest);
    TestedArchive tested{archive, unzip.TestedCount, 0, unzip.ErrorCode, m_noticedFrom, 0};
    for (std::size_t i = m_noticedFrom; i < m_report.failures.size(); ++i) {
        const NoticeRecord& failure = m_report.failures[i];
        // Only failures that name a member count as failed members; warnings and archive-wide
        // failures do not.
        if (failure.errorCode != ENGINE_OK && !failure.member.empty()) ++tested.failed;
        // The engine tells a recovery from local headers for the archive as a whole.
        if (failure.errorCode == ENGINE_ERR_DAMAGED && failure.member.empty() &&
            unzip.TestedCount > 0)
            tested.recovered = true;
    }
    Ended(archive, {}, unzip.ErrorCode);
    // Read after Ended, which may add a record of its own that belongs to this archive's range. A
    // cancelled test leaves no summary, though notices already recorded stay.
    tested.endFailure = m_report.failures.size();
    if (unzip.ErrorCode != ENGINE_ERR_CANCELLED) m_report.tested.push_back(std::move(tested));
    return unzip.ErrorCode;
}

// Starts a listing walk and returns whether the count succeeded.
bool EngineSession::Count(const std::string& archive, bool recover) {
    EngineTexts& texts = m_engine.texts;
    texts.ArchivePath = archive;
    texts.ArchivePathBuffer.Stage(texts.ArchivePath);
    TUnzipFile& unzip = m_engine.unzip;
    unzip.lpszZipFile.SetText(texts.ArchivePathBuffer.Data());
    unzip.lpszDestination.SetText("");
    unzip.lpszFileSpec.SetText("");
    m_noticedFrom = m_report.failures.size();
    // The option holds for this count only; the unzip's options stay as they were.
    const std::uint32_t options = unzip.Options;
    if (recover) unzip.Options = options | ENGINE_UNZIP_RECOVER;
    ++m_report.worked;
    m_counted = unzip.Execute(engine_action::UnzipCountAll);
    unzip.Options = options;
    // Restarts the tally that Next compares with the member count.
    m_yielded = 0;
    Ended(archive, {}, unzip.ErrorCode);
    return m_counted;
}

// Steps to the next member, or returns null at the end or on failure. The pointer refers to the
// component's own MemberInfo, not to a copy.
const TMemberInfo* EngineSession::Next() {
    TUnzipFile& unzip = m_engine.unzip;
    m_noticedFrom = m_report.failures.size();
    // With a MemberCount of 10, an error after 7 members is recorded as a failure, while one after
    // 10 is the normal end.
    if (unzip.Execute(engine_action::UnzipGetNext)) {
        ++m_yielded;
        return &unzip.MemberInfo;
    }
    // The walk's end is a non-zero error too: a failure only before the counted members.
    if (m_counted && m_yielded < unzip.MemberCount) Ended(m_engine.texts.ArchivePath, {}, unzip.ErrorCode);
    // Further calls after the end record nothing until Count succeeds again.
    m_counted = false;
    return nullptr;
}

// Makes sure a failed call leaves at least one failure record without doubling what Notice already
// stored. Warnings do not count as an explanation, so a call that gave only warnings and then
// failed still gets a record. A cancel sets the flag instead.
void EngineSession::Ended(const std::string& archive, const std::string& input, int errorCode) {
    if (errorCode == ENGINE_OK) return;
    if (errorCode == ENGINE_ERR_CANCELLED) {
        m_report.cancelled = true;
        return;
    }
    for (std::size_t i = m_noticedFrom; i < m_report.failures.size(); ++i)
        if (m_report.failures[i].errorCode != ENGINE_OK) return;  // the engine said what failed
    m_report.failures.push_back(NoticeRecord{archive, input, {}, errorCode, 0, {}});
}

// An answer for all files holds for the rest of the session, across archives. Without windows
// nobody can be asked, so existing files are kept.
OverwriteAnswer EngineSession::AskOverwrite(const OverwriteQuery& query) {
    if (m_report.cancelled) return OverwriteAnswer::Cancel;
    if (m_yesToAll) return OverwriteAnswer::YesToAll;
    if (m_noToAll || !m_windows) return OverwriteAnswer::NoToAll;
    const OverwriteAnswer answer = m_windows->AskOverwrite(query);
    if (answer == OverwriteAnswer::Cancel) m_report.cancelled = true;
    // Both flags become false after a single yes or no, so the next existing file is asked about
    // again.
    m_yesToAll = answer == OverwriteAnswer::YesToAll;
    m_noToAll = answer == OverwriteAnswer::NoToAll;
    return answer;
}

// Once set, the cancel sticks: later calls return true without going to the windows.
bool EngineSession::Progress(const std::string& archive, const std::string& member, std::uint64_t done,
                             std::uint64_t total) {
    if (m_report.cancelled) return true;
    if (m_windows && m_windows->Progress(archive, member, done, total)) m_report.cancelled = true;
    return m_report.cancelled;
}

void EngineSession::Notice(const std::string& archive, const std::string& member, int errorCode, int sysErrno,
                           const std::string& detail) {
    // Ended turns the cancel code into the flag, so it must not show up as a failure too.
    if (errorCode == ENGINE_ERR_CANCELLED) return;
    // A notice without an archive name is put down to the archive last staged.
    m_report.failures.push_back(NoticeRecord{archive.empty() ? m_engine.texts.ArchivePath : archive, m_input, member,
                                        errorCode, sysErrno, detail});
}

// Offers the kept password first, once per change of archive, then asks the user. If the kept one
// fails on archive B, the next call for B reaches the windows with `wrong` false, since the user
// has typed nothing for B yet.
PasswordAnswer EngineSession::AskPassword(const std::string& archive, const std::string& member, bool wrong,
                                          char* buffer, std::size_t size) {
    if (m_report.cancelled || !buffer || size == 0) return PasswordAnswer::Cancel;
    // The password that worked on an earlier archive is given once, unasked.
    if (!m_keptPassword.Empty() && m_keptTriedOn != archive) {
        // Noted before returning, so a repeated call for the same archive asks the user instead of
        // offering the same password again.
        m_keptTriedOn = archive;
        m_givenPassword.Assign(m_keptPassword.Text());
        // Leaves room for the terminator: with `size` 8, a password of 10 bytes is cut to 7.
        const std::size_t length = std::min(std::strlen(m_keptPassword.Text()), size - 1);
        std::memcpy(buffer, m_keptPassword.Text(), length);
        buffer[length] = '\0';
        return PasswordAnswer::Ok;
    }
    if (!m_windows) return PasswordAnswer::Skip;
    // "Wrong" only about what the user typed for this archive, not the kept one.
    const bool typedWrong = wrong && m_askedFor == archive;
    // Updated only after the comparison above, which needs the archive of the previous question.
    m_askedFor = archive;
    buffer[0] = '\0';
    const PasswordAnswer answer = m_windows->AskPassword(archive, member, typedWrong, buffer, size);
    if (answer == PasswordAnswer::Cancel) m_report.cancelled = true;
    if (answer == PasswordAnswer::Ok) {
        // Guarantees a terminated string before it is read, even if the window filled the whole
        // buffer.
        buffer[size - 1] = '\0';
        m_givenPassword.Assign(buffer);
    } else {
        // Forgets an earlier attempt, so that PasswordWorked cannot keep a password the user has
        // since passed over.
        m_givenPassword.Clear();
    }
    return answer;
}

// Promotes the password last given to the kept one, for use on later archives. Repeated calls do
// nothing, as the given password is cleared here.
void EngineSession::PasswordWorked(const std::string& archive) {
    if (m_givenPassword.Empty()) return;
    m_keptPassword.Assign(m_givenPassword.Text());
    // The kept password came from this archive, so it is not offered there again unasked.
    m_keptTriedOn = archive;
    m_givenPassword.Clear();
}

}  // namespace engine
