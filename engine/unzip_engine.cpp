// The unzip engine library: counts, enumerates, extracts and tests the members of
// an archive. Entry point "dunzip"; see engine_block.h for the command block.

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/archive.h"
#include "core/central_directory.h"
#include "core/entry_guard.h"
#include "core/listing_date.h"
#include "engine_block.h"
#include "extraction.h"
#include "recover/local_scan.h"
#include "integrity.h"

namespace engine {
namespace {

// What an enumeration keeps between UnzipCountAll and the UnzipGetNext calls: the
// archive as opened, read by our own reader, or by libzip where ours refuses it.
struct Enumeration {
    OpenedArchive archive;
    std::uint64_t count = 0;
    std::uint64_t next = 0;
    CentralEntry entry;  // the member last read; the block's member record points at its name
    std::string rawName;  // the stored name of the member last read through libzip, when it differs
    EntryDateTime dateTime;
};

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

void ReleaseState(EngineCommandBlock* block)
{
    delete static_cast<Enumeration*>(block->state);
    block->state = nullptr;
}

Failure CountAll(EngineCommandBlock* block)
{
    ReleaseState(block);
    // A selection may hold many names that are no archives (Select All over a folder
    // of empty files): those are told apart before anything is set up.
    if (block->zipFile && ArchiveFile::TooSmallForArchive(block->zipFile)) return Fail(ENGINE_ERR_NOT_ZIP);
    const std::string path = Text(block->zipFile);
    auto state = std::make_unique<Enumeration>();
    std::optional<CodePage> nameEncoding;
    if (!ParseNameEncoding(Text(block->nameEncoding), nameEncoding))
        return Fail(ENGINE_ERR_ARGUMENT, "unknown name encoding");
    state->archive.SetNameEncoding(nameEncoding);
    const auto recovery = (block->options & ENGINE_UNZIP_RECOVER) ? OpenedArchive::Recovery::FromLocalHeaders
                                                                   : OpenedArchive::Recovery::Off;
    auto tell = [block, path](const char* member, int code, int sysErrno, const std::string& detail) {
        if (block->notice) block->notice(block->callbackContext, path.c_str(), member, code, sysErrno, detail.c_str());
    };
    if (Failure failure = state->archive.Open(path, tell, recovery)) return failure;
    // Recovered members are listed; the listing says what happened to the archive.
    if (const RecoveryOutcome* recovered = state->archive.Recovered())
        tell(nullptr, ENGINE_ERR_DAMAGED, 0, recovered->Words(recovered->found));
    state->count = state->archive.Count();
    if (state->count > INT32_MAX) return Fail(ENGINE_ERR_TOO_MANY);
    block->memberCount = static_cast<std::int32_t>(state->count);
    block->state = state.release();
    return Failure{};
}

Failure GetNext(EngineCommandBlock* block)
{
    auto* state = static_cast<Enumeration*>(block->state);
    if (!state) return Fail(ENGINE_ERR_END_OF_MEMBERS);
    if (state->next >= state->count) {
        ReleaseState(block);
        return Fail(ENGINE_ERR_END_OF_MEMBERS);
    }
    const std::uint64_t index = state->next++;
    EngineMemberRecord& record = block->member;
    // Each member is read into the enumeration's one entry, whose name buffer then
    // serves member after member.
    MemberFacts& facts = state->entry.facts;
    if (CentralDirectory* directory = state->archive.Directory(); !directory) {
        MemberFacts described;  // the last member's name stays valid when this one fails
        std::string rawName;
        if (Failure failure = state->archive.DescribeLibzipMember(index, described, &rawName)) return failure;
        facts = std::move(described);
        state->rawName = std::move(rawName);
        FormatDateTime(facts.mtime, record.dateTime);
        record.rawName = state->rawName.empty() ? nullptr : state->rawName.c_str();
        record.rawNameLength = state->rawName.size();
    } else {
        if (!directory->Next(state->entry)) return Fail(ENGINE_ERR_DAMAGED);
        state->dateTime.Format(state->entry, record.dateTime);
        const CentralEntry& entry = state->entry;
        record.rawName = entry.nameIsRaw ? nullptr : reinterpret_cast<const char*>(entry.rawName);
        record.rawNameLength = entry.nameIsRaw ? 0 : entry.rawNameLength;
    }
    record.index = static_cast<std::int64_t>(index);
    record.originalSize = facts.size;
    record.compressedSize = facts.compressedSize;
    record.method = facts.method;
    record.attributes = facts.dosAttributes | (facts.encrypted ? ENGINE_ATTR_ENCRYPTED : 0u) |
                        (facts.isSymlink ? ENGINE_ATTR_SYMLINK : 0u);
    record.name = facts.name.c_str();
    record.nameLength = facts.name.size();
    return Failure{};
}

Failure Run(EngineCommandBlock* block)
{
    if (block->control == ENGINE_CONTROL_RELEASE) {
        ReleaseState(block);
        return Failure{};
    }
    if (block->control != ENGINE_CONTROL_RUN) return Fail(ENGINE_ERR_BAD_ACTION);
    switch (block->action) {
    case ENGINE_ACTION_UNZIP_COUNT_ALL: return CountAll(block);
    case ENGINE_ACTION_UNZIP_GET_NEXT: return GetNext(block);
    case ENGINE_ACTION_UNZIP_EXTRACT: return ExtractArchive(block);
    case ENGINE_ACTION_UNZIP_TEST: return TestArchive(block);
    default: return Fail(ENGINE_ERR_BAD_ACTION);
    }
}

}  // namespace
}  // namespace engine

extern "C" __attribute__((visibility("default"))) int dunzip(EngineCommandBlock* block)
{
    return engine::GuardedEntry(block, engine::Run);
}
