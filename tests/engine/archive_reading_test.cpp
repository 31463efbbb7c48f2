// Reading archives as careful readers do: the odd archives other readers take
// (with a warning where they warn), the ones they refuse as zip bombs, the archive
// read from the one file opened at the start even when its name is written over or
// the file shrinks meanwhile, and an archive that is not a regular file.
//
// The engine library is called directly, so that its notices can be checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <ctime>
#include <string>
#include <vector>

#include "core/central_directory.h"
#include "core/name_decoding.h"
#include "engine_block.h"
#include "engine_library.h"
#include "engine_test_support.h"

using namespace enginetest;

namespace {

std::string ExecutableFolder()
{
    char path[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    std::string text(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    return text.substr(0, text.rfind('/'));
}

const EngineLibrary& Unzip()
{
    static const EngineLibrary library(ExecutableFolder(), ENGINE_UNZIP_LIBRARY_NAME, ENGINE_UNZIP_ENTRY,
                                       "no unzip engine", "no entry point");
    return library;
}

const EngineLibrary& Zip()
{
    static const EngineLibrary library(ExecutableFolder(), ENGINE_ZIP_LIBRARY_NAME, ENGINE_ZIP_ENTRY,
                                       "no zip engine", "no entry point");
    return library;
}

struct Notice {
    std::string member;  // "" for the archive as a whole
    int error;
    std::string detail;
};

// One engine action with its notices; the progress callback may run a hook.
struct EngineRun {
    std::vector<Notice> notices;
    std::function<void(const std::string& member)> onProgress;
    std::vector<std::string> progressed;

    static void OnNotice(void* context, const char*, const char* member, int32_t error, int32_t, const char* detail)
    {
        static_cast<EngineRun*>(context)->notices.push_back(
            {member ? member : "", error, detail ? detail : ""});
    }
    static int OnProgress(void* context, const char*, const char* member, uint64_t, uint64_t)
    {
        auto* run = static_cast<EngineRun*>(context);
        const std::string name = member ? member : "";
        if (!name.empty() && (run->progressed.empty() || run->progressed.back() != name)) {
            run->progressed.push_back(name);
            if (run->onProgress) run->onProgress(name);
        }
        return 0;
    }

    EngineCommandBlock Block(const std::string& archive)
    {
        EngineCommandBlock block;
        InitCommandBlock(block);
        block.zipFile = archive.c_str();
        block.callbackContext = this;
        block.notice = &EngineRun::OnNotice;
        block.progress = &EngineRun::OnProgress;
        block.subOptions = ENGINE_SUB_EXTERNAL_PROGRESS;
        return block;
    }

    int Extract(const std::string& archive, const std::string& destination, const std::string& password = {})
    {
        EngineCommandBlock block = Block(archive);
        block.action = ENGINE_ACTION_UNZIP_EXTRACT;
        block.destination = destination.c_str();
        block.options = ENGINE_UNZIP_RECURSE | ENGINE_UNZIP_OVERWRITE;
        block.password = password.c_str();
        return Unzip().Call(block);
    }

    struct Member {
        std::string name, dateTime;
        std::uint64_t size;
    };
    // Lists the archive; the error that ended the walk is ENGINE_ERR_END_OF_MEMBERS
    // when every member was read.
    int List(const std::string& archive, std::vector<Member>& members)
    {
        EngineCommandBlock block = Block(archive);
        block.action = ENGINE_ACTION_UNZIP_COUNT_ALL;
        int error = Unzip().Call(block);
        block.action = ENGINE_ACTION_UNZIP_GET_NEXT;
        while (error == ENGINE_OK && (error = Unzip().Call(block)) == ENGINE_OK)
            members.push_back({std::string(block.member.name, block.member.nameLength), block.member.dateTime,
                               block.member.originalSize});
        block.control = ENGINE_CONTROL_RELEASE;
        Unzip().Call(block);
        return error;
    }

    int ZipAdd(const std::string& archive, const std::string& item)
    {
        EngineCommandBlock block = Block(archive);
        block.action = ENGINE_ACTION_ZIP_ADD;
        block.itemList = item.c_str();
        block.compFactor = 5;
        block.options = ENGINE_ZIP_NO_DIRECTORY_NAMES;
        return Zip().Call(block);
    }

    // The integrity test of the archive.
    int Test(const std::string& archive, const std::string& password = {})
    {
        EngineCommandBlock block = Block(archive);
        block.action = ENGINE_ACTION_UNZIP_TEST;
        block.password = password.c_str();
        return Unzip().Call(block);
    }

    bool Warned() const
    {
        for (const Notice& n : notices)
            if (n.error == ENGINE_OK) return true;
        return false;
    }
    bool Told(int error) const
    {
        for (const Notice& n : notices)
            if (n.error == error && !n.detail.empty()) return true;
        return false;
    }
    // Told of `error` for the archive as a whole (not for a member).
    bool ToldOfArchive(int error) const
    {
        for (const Notice& n : notices)
            if (n.member.empty() && n.error == error && !n.detail.empty()) return true;
        return false;
    }
};

// Shared by the scripts: argv[1] is the archive to write.
const char* const kPrelude = R"PY(
import io, struct, sys, zipfile
out = sys.argv[1]
def build(members, method=zipfile.ZIP_STORED, comment=b''):
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', method) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            z.writestr(info, data)
        z.comment = comment
    return bytearray(b.getvalue())
def end(d):
    return d.rfind(b'PK\x05\x06')
def central(d, i=0):
    at = d.find(b'PK\x01\x02')
    for _ in range(i): at = d.find(b'PK\x01\x02', at + 4)
    return at
def save(d):
    open(out, 'wb').write(bytes(d))
TWO = [('a.txt', b'hello a'), ('b.txt', b'hello b' * 10)]
)PY";

struct ReadCase {
    const char* label;
    const char* script;
    int error;                       // of the extraction
    std::vector<std::string> tree;   // afterwards
    bool warns;                      // a notice with ENGINE_OK
};

// Archives that Python's zipfile and Info-ZIP unzip both read (with a warning from
// unzip where it is marked), and the ones the engine refuses on purpose.
const ReadCase kReadCases[] = {
    {"DataInFront", "save(b'#!/bin/sh\\nexit 0\\n' * 20 + build(TWO))", ENGINE_OK, {"a.txt", "b.txt"}, true},
    {"CommentRunsPastTheEnd", "d = build(TWO); struct.pack_into('<H', d, end(d) + 20, 50); save(d)", ENGINE_OK,
     {"a.txt", "b.txt"}, true},
    {"SeveralDisksClaimed", "d = build(TWO); struct.pack_into('<HH', d, end(d) + 4, 3, 3); save(d)", ENGINE_OK,
     {"a.txt", "b.txt"}, true},
    {"CountsWrong", "d = build(TWO); struct.pack_into('<HH', d, end(d) + 8, 5, 5); save(d)", ENGINE_OK,
     {"a.txt", "b.txt"}, true},
    // The last 20 bytes before the end record are a zip64 locator's, inside a name.
    {"LookalikeZip64Locator",
     "loc = b'PK\\x06\\x07' + struct.pack('<IQI', 0, 12345, 1); save(build([('a.txt', b'x'), ('n' + "
     "loc.decode('latin1'), b'y')]))",
     ENGINE_OK, {"a.txt", "nPK\xe2\x99\xa0\xe2\x80\xa2"}, false},
    {"StoredCentralCompressedSizeWrong", "d = build(TWO); struct.pack_into('<I', d, central(d) + 20, 20); save(d)",
     ENGINE_OK, {"a.txt", "b.txt"}, true},
    {"StoredCentralSizeWrong", "d = build(TWO); struct.pack_into('<I', d, central(d) + 24, 20); save(d)", ENGINE_OK,
     {"a.txt", "b.txt"}, true},
    // A deflated member whose central compressed size has a flipped high bit (its data
    // would run past the end of the file), and one whose size would run into the next
    // member: read by their local headers' sizes, with a warning.
    {"DeflatedCentralCompressedSizeImpossible",
     "d = build(TWO, zipfile.ZIP_DEFLATED)\n"
     "struct.pack_into('<I', d, central(d) + 20, struct.unpack_from('<I', d, central(d) + 20)[0] | 0x80000000)\n"
     "save(d)",
     ENGINE_OK, {"a.txt", "b.txt"}, true},
    {"DeflatedCentralCompressedSizeOverlaps",
     "d = build(TWO, zipfile.ZIP_DEFLATED)\n"
     "struct.pack_into('<I', d, central(d) + 20, struct.unpack_from('<I', d, central(d) + 20)[0] + 40)\n"
     "save(d)",
     ENGINE_OK, {"a.txt", "b.txt"}, true},
    // Folders marked only by their attributes, without a trailing slash: the DOS
    // folder attribute, and a Unix folder mode. Members below them go inside.
    {"FolderByAttributesOnly",
     "b = io.BytesIO()\n"
     "with zipfile.ZipFile(b, 'w') as z:\n"
     "    for name, system, attr in (('def', 0, 0x10), ('uni', 3, 0o40755 << 16)):\n"
     "        i = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6)); i.create_system = system; i.external_attr = attr\n"
     "        z.writestr(i, b'')\n"
     "    z.writestr(zipfile.ZipInfo('def/foo', (2020, 1, 2, 3, 4, 6)), b'foo')\n"
     "    z.writestr(zipfile.ZipInfo('uni/bar', (2020, 1, 2, 3, 4, 6)), b'bar')\n"
     "save(b.getvalue())",
     ENGINE_OK, {"def/", "def/foo", "uni/", "uni/bar"}, false},
    // A stored member whose size is off by 4 GiB (in its zip64 field), its local
    // header no help: read by its compressed size, the CRC agreeing, with a warning.
    {"StoredSizeOffBy4GiB",
     "d = build(TWO); c = central(d)\n"
     "n, x, k = struct.unpack_from('<HHH', d, c + 28)\n"
     "rec = d[c:c + 46 + n + x + k]\n"
     "struct.pack_into('<I', rec, 24, 0xFFFFFFFF); struct.pack_into('<H', rec, 30, x + 12)\n"
     "rec = rec[:46 + n + x] + struct.pack('<HHQ', 1, 8, 7 + (1 << 32)) + rec[46 + n + x:]\n"
     "d = d[:c] + rec + d[c + 46 + n + x + k:]\n"
     "struct.pack_into('<I', d, 22, 0xFFFFFFFF)\n"
     "e = end(d); struct.pack_into('<I', d, e + 12, struct.unpack_from('<I', d, e + 12)[0] + 12); save(d)",
     ENGINE_OK, {"a.txt", "b.txt"}, true},
    // A whole second archive in the first one's comment: the one other readers see.
    {"ArchiveInTheComment", "save(build([('outer.txt', b'OUTER')], comment=bytes(build([('inner.txt', b'INNER')]))))",
     ENGINE_OK, {"inner.txt"}, true},
    // The directory's offset is wrong and nothing lies in front: the directory is
    // not read (as Python does not), and the members are recovered from their local
    // headers, the extraction failing as damaged.
    {"DirectoryOffsetWrong", "d = build(TWO); struct.pack_into('<I', d, end(d) + 16, 7); save(d)",
     ENGINE_ERR_DAMAGED, {"a.txt", "b.txt"}, false},
    {"NameFlaggedUtf8NotUtf8",
     "d = build([('good.txt', b'g'), ('Xbad.txt', b'b')])\n"
     "for i in range(len(d)):\n"
     "    if d[i:i+8] == b'Xbad.txt': d[i] = 0xff\n"
     "for sig, at in ((b'PK\\x03\\x04', 7), (b'PK\\x01\\x02', 9)):\n"
     "    p = d.find(sig)\n"
     "    while p >= 0:\n"
     "        d[p + at] |= 0x08; p = d.find(sig, p + 4)\n"
     "save(d)",
     ENGINE_OK, {"good.txt", "\xff" "bad.txt"}, true},
};

class CarefulReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CarefulReading, ReadAsOthersReadIt)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    const std::string archive = dir / "x.zip", out = dir / "out";
    const CommandResult made = Python(std::string(kPrelude) + c.script, {archive});
    ASSERT_EQ(made.status, 0) << made.output;
    MakeFolders(out);
    EngineRun run;
    EXPECT_EQ(run.Extract(archive, out), c.error);
    EXPECT_EQ(Tree(out), c.tree);
    EXPECT_EQ(run.Warned(), c.warns);
    if (c.error != ENGINE_OK) return;
    // The listing sees the same members.
    EngineRun listing;
    std::vector<EngineRun::Member> members;
    EXPECT_EQ(listing.List(archive, members), ENGINE_ERR_END_OF_MEMBERS);
    EXPECT_EQ(members.size(), c.tree.size());
}

INSTANTIATE_TEST_SUITE_P(Table, CarefulReading, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Members that share or overlap their records, or reach into the directory: the
// archive is refused before anything is written, and the notice says why. The
// listing still shows them, as other careful readers' listings do.
TEST(OverlappingMembers, RefusedBeforeAnythingIsWritten)
{
    const struct {
        const char* label;
        const char* script;
    } cases[] = {
        // 300 entries, one record of 1 MiB (a classic bomb).
        {"OneRecordManyEntries",
         "big = build([('a.bin', b'A' * (1 << 20))], zipfile.ZIP_DEFLATED)\n"
         "e = end(big); c = central(big); entry = big[c:e]\n"
         "cd = b''.join(entry.replace(b'a.bin', b'%05d' % k) for k in range(300))\n"
         "save(big[:c] + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 300, 300, len(cd), c, 0))"},
        // The second member's whole local record lies inside the first one's data.
        {"PartialOverlap",
         "inner = build([('b.txt', b'B' * 100)]); inner = inner[:central(inner)]\n"
         "d = build([('a.txt', b'A' * 10 + inner + b'A' * 10), ('b.txt', b'B' * 100)])\n"
         "struct.pack_into('<I', d, central(d, 1) + 42, 30 + 5 + 10); save(d)"},
        // The last member's data (deflated) reaches into the directory, by both its
        // headers' sizes (by the central one alone, the local one is read).
        {"DataIntoTheDirectory",
         "d = build([('a.txt', b'A' * 100), ('b.txt', b'B' * 100)], zipfile.ZIP_DEFLATED)\n"
         "c = central(d, 1); at = struct.unpack_from('<I', d, c + 42)[0]\n"
         "size = central(d) - (at + 35) + 10\n"
         "struct.pack_into('<I', d, c + 20, size); struct.pack_into('<I', d, at + 18, size); save(d)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string archive = dir / "bomb.zip", out = dir / "out";
        const CommandResult made = Python(std::string(kPrelude) + c.script, {archive});
        ASSERT_EQ(made.status, 0) << made.output;
        MakeFolders(out);
        WriteFile(out + "/keep.txt", "kept");
        EngineRun run;
        EXPECT_EQ(run.Extract(archive, out), ENGINE_ERR_DAMAGED);
        EXPECT_EQ(Tree(out), std::vector<std::string>{"keep.txt"});
        EXPECT_TRUE(run.Told(ENGINE_ERR_DAMAGED));
        std::vector<EngineRun::Member> members;
        EXPECT_EQ(EngineRun().List(archive, members), ENGINE_ERR_END_OF_MEMBERS);
    }
}

// The same check where libzip reads the members: archives our own reader refuses
// and libzip reads, and encrypted members, which libzip reads where the directory
// says whether a local header is there or not. Each archive is made twice: with
// its members apart, read whole, and with two or more members sharing one record,
// refused by the extraction and the integrity test before anything is written.
TEST(OverlappingMembers, RefusedWhereLibzipReadsThem)
{
    const struct {
        const char* label;
        const char* script;  // `bomb` says which of the two to make
        std::vector<std::string> tree;
        const char* password;
        int testApart;  // the integrity test's result with the members apart
    } cases[] = {
        // The zip64 end records lie inside the last entry's comment, where our
        // reader does not take a directory and libzip does.
        {"Zip64EndInsideTheDirectory",
         "d = build([('a.bin', bytes(range(256)) * 300), ('b.txt', b'hello b' * 10)])\n"
         "c, c1, e = central(d), central(d, 1), end(d)\n"
         "first, last = d[c:c1], bytearray(d[c1:e])\n"
         "if bomb: last[16:28] = first[16:28]; last[42:46] = first[42:46]\n"
         "struct.pack_into('<H', last, 32, 76)\n"
         "total = len(first) + len(last) + 76\n"
         "z64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 2, 2, total, c)\n"
         "loc = struct.pack('<IIQI', 0x07064b50, 0, c + total - 76, 1)\n"
         "eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)\n"
         "save(d[:c] + first + last + z64 + loc + eocd)",
         {"a.bin", "b.txt"}, "", ENGINE_OK},
        // A whole archive inside the data of the stored member the file begins
        // with, its directory last: our reader finds that one first and refuses
        // it as an inner archive's; libzip reads the outer directory, at the
        // offset the end record gives.
        {"InnerArchiveFoundFirst",
         "inner = build([('inner%d.txt' % i, b'inner ' * 20) for i in range(3)])\n"
         "ie = end(inner); ic = central(inner)\n"
         "locals_, inner_cd = inner[:ic], inner[ic:ie]\n"
         "n = len(inner_cd); x = n + len(locals_)\n"
         "cover = b'#' * (n - 39) + locals_\n"
         "names = [b'cover%d.txt' % i for i in range(3)] if bomb else [b'cover.txt']\n"
         "def entry(name, comment):\n"
         "    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x5022, zlib.crc32(cover),\n"
         "                       len(cover), len(cover), len(name), 0, comment, 0, 0, 0, 0) + name\n"
         "outer = b''.join(entry(name, 0) for name in names[:-1])\n"
         "pad = n - len(outer) - 46 - len(names[-1])\n"
         "outer += entry(names[-1], pad) + b' ' * pad\n"
         "local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x5022, zlib.crc32(cover), len(cover),\n"
         "                    len(cover), 9, 0) + b'cover.txt'\n"
         "eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(names), len(names), n, x, 0)\n"
         "save(local + cover + outer + inner_cd + eocd)",
         {"cover.txt"}, "", ENGINE_OK},
        // Encrypted members (Info-ZIP's traditional encryption): the first one's
        // local header lost its signature, which the integrity test reports as
        // that member's fault; in the bomb twenty entries name that header.
        {"EncryptedWithoutLocalSignature",
         "os.chdir(os.path.dirname(out))\n"
         "open('a.bin', 'wb').write(bytes(range(256)) * 40); open('b.txt', 'wb').write(b'hello b')\n"
         "subprocess.run(['zip', '-q', '-P', 'secret', 'made.zip', 'a.bin', 'b.txt'], check=True)\n"
         "os.remove('a.bin'); os.remove('b.txt')\n"
         "d = bytearray(open('made.zip', 'rb').read()); os.remove('made.zip')\n"
         "d[0:4] = b'XXXX'\n"
         "c, e = central(d), end(d)\n"
         "cd = d[c:central(d, 1)]\n"
         "cd = b''.join(cd.replace(b'a.bin', b'a%04d' % k) for k in range(20)) if bomb else d[c:e]\n"
         "k = 20 if bomb else 2\n"
         "save(d[:c] + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, k, k, len(cd), c, 0))",
         {"a.bin", "b.txt"}, "secret", ENGINE_ERR_DAMAGED},
    };
    for (const auto& c : cases) {
        for (const bool bomb : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (bomb ? ", sharing" : ", apart"));
            TempDir dir;
            const std::string archive = dir / "x.zip", out = dir / "out";
            const CommandResult made =
                Python(std::string(kPrelude) + "import os, subprocess, zlib\nbomb = " + (bomb ? "True" : "False") +
                           "\n" + c.script,
                       {archive});
            ASSERT_EQ(made.status, 0) << made.output;
            MakeFolders(out);
            WriteFile(out + "/keep.txt", "kept");
            EngineRun run;
            std::vector<std::string> tree = c.tree;
            tree.insert(tree.begin(), "keep.txt");
            std::sort(tree.begin(), tree.end());
            EngineRun test;
            if (bomb) {
                EXPECT_EQ(run.Extract(archive, out, c.password), ENGINE_ERR_DAMAGED);
                EXPECT_EQ(Tree(out), std::vector<std::string>{"keep.txt"});
                EXPECT_TRUE(run.ToldOfArchive(ENGINE_ERR_DAMAGED));
                EXPECT_EQ(test.Test(archive, c.password), ENGINE_ERR_DAMAGED);
                EXPECT_TRUE(test.ToldOfArchive(ENGINE_ERR_DAMAGED));
            } else {
                EXPECT_EQ(run.Extract(archive, out, c.password), ENGINE_OK);
                EXPECT_EQ(Tree(out), tree);
                EXPECT_EQ(test.Test(archive, c.password), c.testApart);
                EXPECT_FALSE(test.ToldOfArchive(ENGINE_ERR_DAMAGED));
            }
        }
    }
}

// Extended timestamps count seconds in 32 bits; past 2^31 the DOS date tells a
// date after 2038 from one before 1970.
TEST(ExtendedTime, ReadAsTheDateItIsCheckedWithTheDosDate)
{
    TempDir dir;
    const std::string archive = dir / "t.zip";
    const CommandResult made = Python(std::string(kPrelude) + R"PY(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z:
    for name, stamp, dos in (('after2038', 2**31 + 10**6, (2038, 1, 30, 0, 0, 0)),
                             ('in2106', 2**32 - 10**6, (2106, 1, 1, 0, 0, 0)),
                             ('in1967', (2**32 - 3 * 365 * 86400) & 0xFFFFFFFF, (1980, 1, 1, 0, 0, 0))):
        info = zipfile.ZipInfo(name, dos)
        info.extra = struct.pack('<HHBI', 0x5455, 5, 1, stamp)
        z.writestr(info, b'x')
save(b.getvalue())
)PY",
                                      {archive});
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<EngineRun::Member> members;
    ASSERT_EQ(EngineRun().List(archive, members), ENGINE_ERR_END_OF_MEMBERS);
    ASSERT_EQ(members.size(), 3u);
    const std::time_t expected[] = {(1ll << 31) + 1000000, (1ll << 32) - 1000000, -3ll * 365 * 86400};
    for (int i = 0; i < 3; ++i) {
        char text[32];
        struct tm local {};
        localtime_r(&expected[i], &local);
        std::strftime(text, sizeof text, "%m-%d-%y %H:%M", &local);
        EXPECT_EQ(members[static_cast<std::size_t>(i)].dateTime, text) << members[static_cast<std::size_t>(i)].name;
    }
    // Extraction gives the files those times.
    const std::string out = dir / "out";
    MakeFolders(out);
    ASSERT_EQ(EngineRun().Extract(archive, out), ENGINE_OK);
    for (int i = 0; i < 3; ++i) {
        struct stat st {};
        ASSERT_EQ(lstat((out + "/" + members[static_cast<std::size_t>(i)].name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, expected[i]) << members[static_cast<std::size_t>(i)].name;
    }
}

// A member of 2^64 - 1 bytes is listed as such.
TEST(Sizes, LargestSizeListedExactly)
{
    TempDir dir;
    const std::string archive = dir / "huge.zip";
    const CommandResult made = Python(std::string(kPrelude) + R"PY(
d = build([('huge', b'x'), ('small', b'y')], zipfile.ZIP_DEFLATED)
c = central(d)
extra = struct.pack('<HHQQQ', 1, 24, 2**64 - 1, 2**64 - 2, 0)
name_len, extra_len = struct.unpack_from('<HH', d, c + 28)
entry = d[c:c + 46 + name_len]
struct.pack_into('<II', entry, 20, 0xFFFFFFFF, 0xFFFFFFFF)
struct.pack_into('<I', entry, 42, 0xFFFFFFFF)
struct.pack_into('<H', entry, 30, len(extra))
rest = d[c + 46 + name_len:end(d)]
cd = entry + extra + rest
save(d[:c] + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(cd), c, 0))
)PY",
                                      {archive});
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<EngineRun::Member> members;
    ASSERT_EQ(EngineRun().List(archive, members), ENGINE_ERR_END_OF_MEMBERS);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].size, UINT64_MAX);
    // Extraction refuses that member only (its data would run past the end).
    const std::string out = dir / "out";
    MakeFolders(out);
    EngineRun run;
    EXPECT_NE(run.Extract(archive, out), ENGINE_OK);
    EXPECT_EQ(Tree(out), std::vector<std::string>{"small"});
}

// What is read is the file opened at the start: a member extracted over the
// archive's own name changes nothing read afterwards, on our own path (stored,
// deflated) and on libzip's (bzip2), with data in front of the archive or not.
TEST(OneOpenFile, MemberNamedLikeTheArchiveChangesNothingReadAfterIt)
{
    for (const char* stub : {"b''", "b'MZ stub ' * 50"}) {
        SCOPED_TRACE(stub);
        TempDir dir;
        const std::string archive = dir / "x.zip";
        const CommandResult made = Python(std::string(kPrelude) + "s = " + stub + R"PY(
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z:
    z.writestr('x.zip', b'not an archive any more' * 100, zipfile.ZIP_DEFLATED)
    for i, method in enumerate((zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2)):
        z.writestr('after%d.txt' % i, (b'line %d of the real member\n' % i) * 5000, method)
save(s + b.getvalue())
)PY",
                                          {archive});
        ASSERT_EQ(made.status, 0) << made.output;
        EngineRun run;
        ASSERT_EQ(run.Extract(archive, dir.Path()), ENGINE_OK);
        std::string written;
        for (int i = 0; i < 100; ++i) written += "not an archive any more";
        EXPECT_EQ(ReadFile(archive), written);
        for (int i = 0; i < 3; ++i) {
            std::string expected;
            for (int k = 0; k < 5000; ++k) expected += "line " + std::to_string(i) + " of the real member\n";
            EXPECT_EQ(ReadFile(dir / ("after" + std::to_string(i) + ".txt")), expected) << i;
        }
    }
}

// Another process shortens the archive while it is extracted: a clear error, no
// signal, and no partial file, on our own path and on libzip's.
TEST(OneOpenFile, ArchiveShortenedMidRunGivesAnError)
{
    for (const char* method : {"zipfile.ZIP_STORED", "zipfile.ZIP_DEFLATED", "zipfile.ZIP_BZIP2"}) {
        SCOPED_TRACE(method);
        TempDir dir;
        const std::string archive = dir / "x.zip", out = dir / "out";
        const CommandResult made = Python(std::string(kPrelude) + R"PY(
import random
r = random.Random(5)
b = io.BytesIO()
with zipfile.ZipFile(b, 'w') as z:
    z.writestr('first.txt', b'first', zipfile.ZIP_STORED)
    z.writestr('big.bin', bytes(r.getrandbits(8) for _ in range(3 << 20)), )PY" +
                                              std::string(method) + R"PY()
save(b.getvalue())
)PY",
                                          {archive});
        ASSERT_EQ(made.status, 0) << made.output;
        MakeFolders(out);
        EngineRun run;
        run.onProgress = [&](const std::string& member) {
            if (member == "big.bin") Shell("truncate -s 200000 " + Quote(archive));
        };
        EXPECT_NE(run.Extract(archive, out), ENGINE_OK);
        EXPECT_EQ(Tree(out), std::vector<std::string>{"first.txt"});
    }
}

// Zipping onto an archive with data in front would drop those bytes (libzip writes
// the archive anew without them): refused, the archive left as it was.
TEST(DataInFront, ZippingOntoItIsRefused)
{
    TempDir dir;
    const std::string archive = dir / "sfx.zip", item = dir / "new.txt";
    const CommandResult made =
        Python(std::string(kPrelude) + "save(b'#!/bin/sh\\nexit 0\\n' * 20 + build(TWO))", {archive});
    ASSERT_EQ(made.status, 0) << made.output;
    WriteFile(item, "new");
    const std::string before = ReadFile(archive);
    EngineRun run;
    EXPECT_EQ(run.ZipAdd(archive, item), ENGINE_ERR_UNSUPPORTED);
    EXPECT_TRUE(run.Told(ENGINE_ERR_UNSUPPORTED));
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"new.txt", "sfx.zip"}));
}

// A named pipe, a device, a socket or a folder as the archive: refused at once
// (a pipe without a writer would block an ordinary open), with the reason told.
TEST(NotARegularFile, RefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir / "pipe.zip", socketPath = dir / "socket.zip", folder = dir / "folder.zip";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    MakeFolders(folder);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    alarm(60);  // a blocked open ends the test instead of hanging it
    for (const std::string& path : {fifo, std::string("/dev/null"), socketPath, folder}) {
        SCOPED_TRACE(path);
        EngineRun run;
        std::vector<EngineRun::Member> members;
        EXPECT_EQ(run.List(path, members), ENGINE_ERR_OPEN_ARCHIVE);
        EXPECT_EQ(run.Extract(path, dir / "out"), ENGINE_ERR_OPEN_ARCHIVE);
        EXPECT_TRUE(run.Told(ENGINE_ERR_OPEN_ARCHIVE));
    }
    alarm(0);
    close(listener);
}

// A name is told ASCII, UTF-8 or CP437 from its bytes wherever the first byte that
// is not printable ASCII lies: at the start, inside or at the edge of a run of eight.
TEST(NameEncoding, GuessedWhereverTheFirstOtherByteLies)
{
    const std::string tail = "bcdefghijklmnopq";
    for (const std::size_t at : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 23u}) {
        const std::string head(at, 'a');
        const struct {
            std::string raw, decoded;
        } cases[] = {
            {head + "\xc3\xa9" + tail, head + "\xc3\xa9" + tail},  // UTF-8, kept
            {head + "\x81" + tail, head + "\xc3\xbc" + tail},      // CP437 u-umlaut
            {head + "\x01" + tail, head + "\xe2\x98\xba" + tail},  // CP437's face for byte 1
            {head + "\t" + tail, head + "\t" + tail},                 // ASCII
            {head + "\x7f" + tail, head + "\x7f" + tail},             // ASCII
            {head, head},
        };
        for (const auto& c : cases) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(c.raw.data());
            bool notUtf8 = true;
            EXPECT_EQ(engine::DecodeName(bytes, c.raw.size(), false, &notUtf8), c.decoded) << at << " " << c.raw;
            EXPECT_FALSE(notUtf8);
        }
        // Flagged UTF-8 but not: kept byte for byte, and said so.
        const std::string flagged = head + "\x81" + tail;
        bool notUtf8 = false;
        EXPECT_EQ(engine::DecodeName(reinterpret_cast<const unsigned char*>(flagged.data()), flagged.size(), true,
                                     &notUtf8),
                  flagged);
        EXPECT_TRUE(notUtf8) << at;
    }
}

}  // namespace
