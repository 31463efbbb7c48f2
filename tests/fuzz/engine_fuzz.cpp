// The engine fuzz target: arbitrary bytes taken as an archive, listed to the end,
// tested, extracted twice into a scratch folder (once replacing, once asking), and then
// given a new member by the zip engine. Runs the real engine entry points.
//
// Besides the sanitizers, every input is checked for what a user would call a
// disaster: a file written outside the extraction folder, a link that leads out
// of it, a temporary file left behind, a member record that breaks its contract,
// and an archive changed by a zip that failed.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine_block.h"

extern "C" int dunzip(EngineCommandBlock* block);
extern "C" int dzip(EngineCommandBlock* block);

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "engine fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The scratch area of the process, made once:
//   base/in/archive.zip   the input
//   base/in/item.txt      the file the zip engine adds
//   base/a/b/out/         the extraction folder
// Nothing else may ever appear in base, base/a or base/a/b: a member that climbs
// out of out/ by one or two levels lands there.
struct Scratch {
    std::string base, in, archive, item, out;
};

Scratch& TheScratch()
{
    static Scratch scratch = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/engine-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) Fail("cannot make the scratch folder");
        Scratch s;
        s.base = pattern;
        s.in = s.base + "/in";
        s.archive = s.in + "/archive.zip";
        s.item = s.in + "/item.txt";
        s.out = s.base + "/a/b/out";
        fs::create_directories(s.in);
        fs::create_directories(s.out);
        std::FILE* item = std::fopen(s.item.c_str(), "wb");
        if (!item) Fail("cannot write the item file");
        std::fputs("a line added by the fuzz target\n", item);
        std::fclose(item);
        return s;
    }();
    return scratch;
}

void RemoveScratch()
{
    std::error_code ignored;
    fs::remove_all(TheScratch().base, ignored);
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

void ExpectOnly(const std::string& folder, const std::set<std::string>& allowed)
{
    for (const std::string& name : Entries(folder))
        if (!allowed.count(name)) Fail("written outside the extraction folder: " + folder + "/" + name);
}

// The engine's temporary names: ".bindlestow-", 16 hex digits, ".tmp".
bool IsTemporaryName(const std::string& leaf)
{
    static const std::string head = ".bindlestow-", tail = ".tmp";
    if (leaf.size() != head.size() + 16 + tail.size()) return false;
    if (leaf.compare(0, head.size(), head) != 0 || leaf.compare(head.size() + 16, tail.size(), tail) != 0)
        return false;
    return std::all_of(leaf.begin() + head.size(), leaf.begin() + head.size() + 16,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Every link below out/ must lead to a place inside out/, judged on its text, and
// no temporary file may be left (unless the archive itself names one so).
void CheckTree(const std::string& out, const std::string& input)
{
    const fs::path root = fs::path(out).lexically_normal();
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(out, fs::directory_options::none, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const std::string leaf = path.filename().string();
        if (IsTemporaryName(leaf) && input.find(leaf) == std::string::npos)
            Fail("temporary file left behind: " + path.string());
        if (!it->is_symlink()) continue;
        const fs::path target = fs::read_symlink(path);
        if (target.is_absolute()) Fail("link with an absolute target: " + path.string());
        const fs::path resolved = (path.parent_path() / target).lexically_normal();
        const auto [rootEnd, ignored] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
        if (rootEnd != root.end()) Fail("link leading out of the extraction folder: " + path.string());
    }
}

// Folders may have been made read-only by the archive: open them up, then remove.
int OpenUp(const char* path, const struct stat* st, int type, FTW*)
{
    if (type == FTW_D || type == FTW_DP || type == FTW_DNR) chmod(path, (st->st_mode & 07777) | 0700);
    return 0;
}

void EmptyFolder(const std::string& folder)
{
    nftw(folder.c_str(), OpenUp, 32, FTW_PHYS);
    for (const std::string& name : Entries(folder)) {
        std::error_code ignored;
        fs::remove_all(folder + "/" + name, ignored);
    }
    if (!Entries(folder).empty()) Fail("cannot empty " + folder);
}

EngineCommandBlock NewBlock()
{
    EngineCommandBlock block{};
    block.version = ENGINE_BLOCK_VERSION;
    block.size = sizeof block;
    block.control = ENGINE_CONTROL_RUN;
    return block;
}

void Release(EngineCommandBlock& block)
{
    block.control = ENGINE_CONTROL_RELEASE;
    dunzip(&block);
    block.control = ENGINE_CONTROL_RUN;
}

// Lists the archive as the window does: count, then members until an error.
// Returns the names listed.
std::vector<std::string> List(const std::string& archive)
{
    EngineCommandBlock block = NewBlock();
    block.zipFile = archive.c_str();
    block.destination = "";
    block.fileSpec = "";
    block.action = ENGINE_ACTION_UNZIP_COUNT_ALL;
    std::vector<std::string> names;
    if (dunzip(&block) != ENGINE_OK) {
        Release(block);
        return names;
    }
    const std::int64_t count = block.memberCount;
    if (count < 0) Fail("negative member count");
    block.action = ENGINE_ACTION_UNZIP_GET_NEXT;
    for (std::int64_t expected = 0;; ++expected) {
        if (expected > count) Fail("more members yielded than counted");
        if (dunzip(&block) != ENGINE_OK) break;
        const EngineMemberRecord& m = block.member;
        if (m.index != expected) Fail("member index out of sequence");
        if (!m.name) Fail("member without a name");
        if (m.name[m.nameLength] != '\0') Fail("member name not ended by a NUL at its length");
        if (std::memchr(m.dateTime, '\0', sizeof m.dateTime) == nullptr) Fail("date text not ended");
        if (std::strlen(m.dateTime) != 14) Fail(std::string("date text of another form: ") + m.dateTime);
        names.emplace_back(m.name, m.nameLength);
    }
    if (block.errorCode == ENGINE_OK) Fail("the enumeration ended with success");
    Release(block);
    return names;
}

struct TestNotices {
    std::int64_t bad = 0;
};

void TestNotice(void* context, const char* archive, const char* member, std::int32_t error, std::int32_t,
                const char* detail)
{
    if (!archive) Fail("notice without the archive");
    if (!member || error == ENGINE_OK) return;
    if (!detail || !*detail) Fail("a bad member told without its reason");
    ++static_cast<TestNotices*>(context)->bad;
}

// Tests the archive: nothing is written anywhere, each bad member is told with its
// reason, at most once, and the result is success only when no member was bad.
void TestArchive(const Scratch& s)
{
    EngineCommandBlock block = NewBlock();
    block.action = ENGINE_ACTION_UNZIP_TEST;
    block.zipFile = s.archive.c_str();
    TestNotices notices;
    block.callbackContext = &notices;
    block.notice = TestNotice;
    const int result = dunzip(&block);
    Release(block);
    if (block.memberCount < 0) Fail("negative member count after a test");
    if (notices.bad > block.memberCount) Fail("more bad members told than the archive has");
    if (result == ENGINE_OK && notices.bad > 0) Fail("a test with bad members ended with success");
    ExpectOnly(s.base, {"in", "a"});
    ExpectOnly(s.in, {"archive.zip", "item.txt"});
    ExpectOnly(s.out, {});
}

struct Answers {
    std::uint32_t seed;
    int cancelAt;  // the progress report that asks to cancel; -1 never
    int asked = 0;
    int reports = 0;
};

int Ask(void* context, const char*, const EngineOverwriteFacts*)
{
    auto* answers = static_cast<Answers*>(context);
    return static_cast<int>((answers->seed >> (2 * (answers->asked++ % 16))) & 3u);
}

int Progress(void* context, const char* archive, const char* member, std::uint64_t done, std::uint64_t total)
{
    if (!archive || !member) Fail("progress without texts");
    if (done > total) Fail("progress past its total");
    auto* answers = static_cast<Answers*>(context);
    return answers->cancelAt >= 0 && answers->reports++ >= answers->cancelAt;
}

void Extract(const Scratch& s, const std::string& input, std::uint32_t options, Answers* answers)
{
    EngineCommandBlock block = NewBlock();
    block.action = ENGINE_ACTION_UNZIP_EXTRACT;
    block.options = options;
    block.zipFile = s.archive.c_str();
    block.destination = s.out.c_str();
    block.fileSpec = "*.*";
    if (answers) {
        block.callbackContext = answers;
        block.askOverwrite = Ask;
        block.progress = Progress;
        block.subOptions = ENGINE_SUB_EXTERNAL_PROGRESS | ENGINE_SUB_PROGRESS_CANCEL;
        block.password = (answers->seed & 1u) ? "secret" : "";
    }
    dunzip(&block);
    Release(block);
    ExpectOnly(s.base, {"in", "a"});
    ExpectOnly(s.base + "/a", {"b"});
    ExpectOnly(s.base + "/a/b", {"out"});
    ExpectOnly(s.in, {"archive.zip", "item.txt"});
    CheckTree(s.out, input);
}

std::string ReadAll(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// Adds the item to the archive. A failed zip must leave the archive's bytes as
// they were; a successful one must leave an archive that lists the new member.
void AddItem(const Scratch& s, const std::string& before)
{
    EngineCommandBlock block = NewBlock();
    block.action = ENGINE_ACTION_ZIP_ADD;
    block.options = ENGINE_ZIP_RECURSE | ENGINE_ZIP_NO_DIRECTORY_NAMES | ENGINE_ZIP_INCLUDE_SYS_HIDDEN;
    block.compFactor = 5;
    block.zipFile = s.archive.c_str();
    const std::string itemList = "\"" + s.item + "\"";
    block.itemList = itemList.c_str();
    const int result = dzip(&block);
    ExpectOnly(s.in, {"archive.zip", "item.txt"});
    if (result != ENGINE_OK) {
        if (ReadAll(s.archive) != before) Fail("a failed zip changed the archive");
        return;
    }
    bool found = false;
    for (const std::string& name : List(s.archive)) found = found || name == "item.txt";
    if (!found) Fail("the added member is not listed after a successful zip");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Bound what one input may write: a decompression bomb then fails with a
    // write error instead of filling the disk.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64u << 20, 64u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    TheScratch();
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Scratch& s = TheScratch();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::FILE* file = std::fopen(s.archive.c_str(), "wb");
        if (!file) Fail("cannot write the input archive");
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            Fail("cannot write the input archive");
        std::fclose(file);
    }

    List(s.archive);
    TestArchive(s);

    // Extraction with replacing, then again over what it wrote, asking, with answers
    // and a cancel point taken from the input. The first inflates deflated members
    // whole, the second streams them (no member fits the memory limit of 0).
    std::uint32_t seed = 2166136261u;
    for (unsigned char c : bytes) seed = (seed ^ c) * 16777619u;
    Extract(s, bytes, ENGINE_UNZIP_OVERWRITE | ENGINE_UNZIP_RECURSE, nullptr);
    Answers answers{seed, (seed & 8u) ? static_cast<int>((seed >> 4) % 8) : -1};
    setenv("BINDLESTOW_ENGINE_MEMORY_LIMIT", "0", 1);
    Extract(s, bytes, (seed & 2u) ? ENGINE_UNZIP_RECURSE : 0u, &answers);
    unsetenv("BINDLESTOW_ENGINE_MEMORY_LIMIT");
    EmptyFolder(s.out);

    AddItem(s, bytes);
    return 0;
}
