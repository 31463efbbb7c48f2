// The zip engine fuzz target: arbitrary bytes taken as an existing archive, to which
// the zip engine adds a file or a folder's tree (with options taken from the input).
// Runs the real engine entry point.
//
// Besides the sanitizers, every input is checked for what a user would call a
// disaster: a zip that failed and changed the archive, a zip that succeeded and lost
// or changed an old member (every member libzip could read before keeps its stored
// bytes, name for name), an added file missing afterwards, or a temporary file left
// beside the archive.

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine_block.h"

extern "C" int dzip(EngineCommandBlock* block);

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "zip fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// The scratch area of the process, made once:
//   base/archive.zip        the input
//   base/item.txt           a file to add
//   base/tree/...           a folder to add
struct Scratch {
    std::string base, archive, item, tree;
};

void WriteAll(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Fail("cannot write " + path);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        Fail("cannot write " + path);
    std::fclose(file);
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

Scratch& TheScratch() {
    static Scratch scratch = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zip-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) Fail("cannot make the scratch folder");
        Scratch s;
        s.base = pattern;
        s.archive = s.base + "/archive.zip";
        s.item = s.base + "/item.txt";
        s.tree = s.base + "/tree";
        fs::create_directories(s.tree + "/sub");
        WriteAll(s.item, "a line added by the fuzz target\n");
        WriteAll(s.tree + "/one.txt", std::string(3000, 'x'));
        WriteAll(s.tree + "/sub/two.bin", std::string("\0\1\2\3 binary", 12));
        return s;
    }();
    return scratch;
}

void RemoveScratch() {
    std::error_code ignored;
    fs::remove_all(TheScratch().base, ignored);
}

// Every member libzip reads in `archive`, by name, with its stored bytes (still
// compressed, still encrypted), its CRC and method. Names met twice are left out:
// which of them a name means is not defined. Members whose stored bytes libzip will
// not hand out (encrypted ones, without their password) are only named in `names`.
// `readable` is false when libzip cannot open the archive at all.
struct Stored {
    std::string bytes;
    std::uint32_t crc;
    std::int32_t method;
};
std::map<std::string, Stored> StoredMembers(const std::string& archive, bool& readable,
                                            std::set<std::string>* names = nullptr) {
    std::map<std::string, Stored> members;
    std::set<std::string> twice;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    readable = zip != nullptr;
    if (!zip) return members;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !st.name)
            continue;
        const std::string name = st.name;
        if (names) names->insert(name);
        if (members.count(name) || twice.count(name)) {
            members.erase(name);
            twice.insert(name);
            continue;
        }
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        if (!file) continue;
        Stored stored{{}, st.crc, st.comp_method};
        char buffer[65536];
        zip_int64_t got;
        bool whole = true;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
            stored.bytes.append(buffer, static_cast<std::size_t>(got));
            if (stored.bytes.size() > (16u << 20)) break;
        }
        whole = got == 0;
        zip_fclose(file);
        if (whole) members.emplace(name, std::move(stored));
    }
    zip_discard(zip);
    return members;
}

std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(".bindlestow-", 0) == 0) names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64u << 20, 64u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    TheScratch();
    std::atexit(RemoveScratch);
    return 0;
}

// The first byte chooses how to add (item or tree, level, password, recursion);
// the rest is the archive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& s = TheScratch();
    const std::uint8_t choice = size > 0 ? data[0] : 0;
    const std::string before(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                             size > 0 ? size - 1 : 0);
    WriteAll(s.archive, before);
    bool readable = false;
    const std::map<std::string, Stored> old = StoredMembers(s.archive, readable);

    const bool tree = choice & 1u;
    EngineCommandBlock block{};
    block.version = ENGINE_BLOCK_VERSION;
    block.size = sizeof block;
    block.control = ENGINE_CONTROL_RUN;
    block.action = ENGINE_ACTION_ZIP_ADD;
    block.options = ENGINE_ZIP_NO_DIRECTORY_NAMES | ENGINE_ZIP_INCLUDE_SYS_HIDDEN |
                    ((choice & 2u) ? ENGINE_ZIP_RECURSE : 0u);
    block.compFactor = (choice >> 2) % 10;
    block.password = (choice & 0x80u) ? "secret" : "";
    block.zipFile = s.archive.c_str();
    const std::string itemList = "\"" + (tree ? s.tree : s.item) + "\"";
    block.itemList = itemList.c_str();
    const int result = dzip(&block);

    if (!Leftovers(s.base).empty())
        Fail("temporary file left beside the archive: " + Leftovers(s.base)[0]);
    if (result != ENGINE_OK) {
        if (ReadAll(s.archive) != before) Fail("a failed zip changed the archive");
        return 0;
    }
    bool readableAfter = false;
    std::set<std::string> named;
    const std::map<std::string, Stored> now = StoredMembers(s.archive, readableAfter, &named);
    if (!readableAfter) Fail("a successful zip left an archive libzip cannot open");
    const std::set<std::string> added =
        tree
            ? ((choice & 2u)
                   ? std::set<std::string>{"tree/", "tree/one.txt", "tree/sub/", "tree/sub/two.bin"}
                   : std::set<std::string>{"tree/"})
            : std::set<std::string>{"item.txt"};
    for (const std::string& name : added)
        if (!named.count(name)) Fail("an added member is missing: " + name);
    for (const auto& [name, stored] : old) {
        if (added.count(name)) continue;  // replaced on purpose
        const auto found = now.find(name);
        if (found == now.end()) Fail("an old member was lost: " + name);
        if (found->second.bytes != stored.bytes || found->second.crc != stored.crc ||
            found->second.method != stored.method)
            Fail("an old member's stored bytes changed: " + name);
    }
    return 0;
}
