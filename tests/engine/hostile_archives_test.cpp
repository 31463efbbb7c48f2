// Hostile and broken archives: no crash, nothing written outside the destination
// or through a link, no partial file, a good file never damaged, and the
// documented error number.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine_block.h"
#include "engine_listing.h"
#include "engine_test_support.h"
#include "unzip_file.h"

using namespace enginetest;

namespace {

// Shared by every case: argv[1] is the archive to write, argv[2] the test's folder.
const char* const kPrelude = R"PY(
import stat, sys, zipfile
out, root = sys.argv[1], sys.argv[2]
def make(members, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(out, 'w', method) as z:
        for name, data, *mode in members:
            info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            if mode:
                info.create_system = 3
                info.external_attr = mode[0] << 16
            z.writestr(info, data)
def patch(old, new, count=1):
    data = open(out, 'rb').read()
    assert data.count(old) >= count, (old, data.count(old))
    open(out, 'wb').write(data.replace(old, new, count))
def cut(size):
    data = open(out, 'rb').read()
    open(out, 'wb').write(data[:size])
LINK = stat.S_IFLNK | 0o777
)PY";

struct HostileCase {
    const char* label;
    const char* script;             // after the prelude
    int error;                      // the error number of the extraction
    std::vector<std::string> tree;  // what the destination holds afterwards
    bool existingKeep = false;      // "keep.txt" exists before and must stay as it was
    bool linkOut = false;           // the destination holds "pre" -> the outside folder
};

const HostileCase kCases[] = {
    {"DotDot", "make([('../x', b'evil'), ('good.txt', b'good')])", ENGINE_ERR_UNSAFE_NAME, {"good.txt"}},
    {"Absolute", "make([(root + '/outside/abs', b'evil'), ('good.txt', b'good')])", ENGINE_ERR_UNSAFE_NAME,
     {"good.txt"}},
    {"InnerDotDot", "make([('a/../../x', b'evil'), ('good.txt', b'good')])", ENGINE_ERR_UNSAFE_NAME,
     {"good.txt"}},
    {"DriveLetter", "make([('C:\\\\x', b'evil'), ('good.txt', b'good')])", ENGINE_ERR_UNSAFE_NAME,
     {"good.txt"}},
    {"BackslashDotDot", "make([('..\\\\outside\\\\x', b'evil'), ('good.txt', b'good')])",
     ENGINE_ERR_UNSAFE_NAME, {"good.txt"}},
    {"LinkOutThenWriteThroughIt",
     "make([('evil', '../outside', LINK), ('evil/pwned.txt', b'evil'), ('good.txt', b'good')])",
     ENGINE_ERR_UNSAFE_NAME, {"evil/", "evil/pwned.txt", "good.txt"}},
    {"AbsoluteLink", "make([('abs', root + '/outside', LINK), ('good.txt', b'good')])", ENGINE_ERR_UNSAFE_NAME,
     {"good.txt"}},
    {"LinkInsideThenWriteThroughIt",
     "make([('sub/', b''), ('in', 'sub', LINK), ('in/x.txt', b'through a link')])", ENGINE_ERR_UNSAFE_NAME,
     {"in", "sub/"}},
    {"ExistingLinkOut", "make([('pre/x.txt', b'evil'), ('good.txt', b'good')])", ENGINE_ERR_UNSAFE_NAME,
     {"good.txt", "pre"}, false, true},
    // Cut inside its only member: nothing is recovered and the file there stays.
    {"Truncated", "make([('keep.txt', b'x' * 5000, )], zipfile.ZIP_STORED); cut(2000)", ENGINE_ERR_DAMAGED,
     {"keep.txt"}, true},
    {"CorruptCrc",
     "make([('keep.txt', b'0123456789' * 100), ('good.txt', b'good')], zipfile.ZIP_STORED);"
     "patch(b'0123456789' * 3, b'0123456789' * 2 + b'012345678X')",
     ENGINE_ERR_DATA, {"good.txt", "keep.txt"}, true},
    {"CorruptDeflateData",
     "import zlib\nmake([('keep.txt', bytes(range(256)) * 64), ('good.txt', b'good')]);"
     "d = zlib.compressobj(6, zlib.DEFLATED, -15); s = d.compress(bytes(range(256)) * 64) + d.flush();"
     "patch(s[:40], bytes(40))",
     ENGINE_ERR_DATA, {"good.txt", "keep.txt"}, true},
    // An unreadable directory: the members are recovered from their local headers.
    {"CorruptCentralDirectory", "make([('a.txt', b'a'), ('b.txt', b'b')]); patch(b'PK\\x01\\x02', b'PK\\x09\\x09', 2)",
     ENGINE_ERR_DAMAGED, {"a.txt", "b.txt"}},
    {"CentralDirectoryOffsetWrong",
     "make([('a.txt', b'a')]); import struct; d = open(out, 'rb').read(); e = d.rfind(b'PK\\x05\\x06');"
     "open(out, 'wb').write(d[:e + 16] + struct.pack('<I', 7) + d[e + 20:])",
     ENGINE_ERR_DAMAGED, {"a.txt"}},
    {"NotAZip", "open(out, 'w').write('just some text, not an archive\\n' * 20)", ENGINE_ERR_NOT_ZIP, {}},
    {"EmptyFile", "open(out, 'wb').close()", ENGINE_ERR_NOT_ZIP, {}},
    {"MissingArchive", "pass", ENGINE_ERR_OPEN_ARCHIVE, {}},
    {"UnsupportedMethod",  // the first member claims PPMd (method 98), which is not read
     "make([('keep.txt', b'data'), ('good.txt', b'good')], zipfile.ZIP_STORED);"
     "patch(b'PK\\x03\\x04\\x14\\x00\\x00\\x00\\x00\\x00', b'PK\\x03\\x04\\x14\\x00\\x00\\x00\\x62\\x00');"
     "patch(b'PK\\x01\\x02\\x14\\x03\\x14\\x00\\x00\\x00\\x00\\x00', b'PK\\x01\\x02\\x14\\x03\\x14\\x00\\x00\\x00\\x62\\x00')",
     ENGINE_ERR_UNSUPPORTED, {"good.txt", "keep.txt"}, true},
    {"EncryptedWithoutPassword",
     "import subprocess, os; open(root + '/keep.txt', 'w').write('secret');"
     "subprocess.run(['zip', '-q', '-j', '-P', 'pw', out, root + '/keep.txt'], check=True); os.remove(root + '/keep.txt')",
     ENGINE_ERR_ENCRYPTED, {"keep.txt"}, true},
};

class HostileArchives : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchives, RefusedSafely)
{
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string archive = dir / "x.zip", dest = dir / "dest", outside = dir / "outside";
    MakeFolders(dest);
    MakeFolders(outside);
    if (std::string(c.label) != "MissingArchive") {
        const CommandResult made = Python(std::string(kPrelude) + c.script, {archive, dir.Path()});
        ASSERT_EQ(made.status, 0) << made.output;
    }
    if (c.existingKeep) WriteFile(dest + "/keep.txt", "the good old file");
    if (c.linkOut) {
        ASSERT_EQ(symlink(outside.c_str(), (dest + "/pre").c_str()), 0);
    }

    // The listing: an archive that cannot be opened or read as a whole lists nothing
    // (the listing recovers nothing from a damaged one) and ends with the extraction's
    // error; any other lists the members zipfile reads, hostile names as they are.
    TUnzipFile unzip;
    int count = -1, endError = 0;
    const std::vector<Listed> listed = ListWithEngine(unzip, archive, &count, &endError);
    if (c.error == ENGINE_ERR_NOT_ZIP || c.error == ENGINE_ERR_OPEN_ARCHIVE || c.error == ENGINE_ERR_DAMAGED) {
        EXPECT_TRUE(listed.empty()) << listed.size() << " members listed";
        EXPECT_EQ(endError, c.error);
    } else {
        bool ok = false;
        const std::vector<Listed> expected = ListWithPython(archive, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(count, static_cast<int>(expected.size()));
        EXPECT_EQ(endError, ENGINE_ERR_END_OF_MEMBERS);
        ASSERT_EQ(listed.size(), expected.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].name, expected[i].name);
            EXPECT_EQ(listed[i].size, expected[i].size) << expected[i].name;
            EXPECT_EQ(listed[i].method, expected[i].method) << expected[i].name;
        }
    }

    unzip.lpszZipFile.SetText(archive.c_str());
    unzip.lpszDestination.SetText(dest.c_str());
    unzip.lpszFileSpec.SetText("*.*");
    unzip.Execute(engine_action::UnzipExtract);
    EXPECT_EQ(unzip.ErrorCode, c.error);

    EXPECT_EQ(Tree(dest), c.tree);
    EXPECT_TRUE(Tree(outside).empty());
    std::vector<std::string> top = {"dest/", "outside/"};
    if (std::string(c.label) != "MissingArchive") top.push_back("x.zip");
    std::vector<std::string> present;
    for (const std::string& path : Tree(dir.Path()))
        if (path.find('/') == std::string::npos || path.find('/') == path.size() - 1) present.push_back(path);
    EXPECT_EQ(present, top);
    if (c.existingKeep) {
        EXPECT_EQ(ReadFile(dest + "/keep.txt"), "the good old file");
    }
    if (Exists(dest + "/good.txt")) {
        EXPECT_EQ(ReadFile(dest + "/good.txt"), "good");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchives, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
