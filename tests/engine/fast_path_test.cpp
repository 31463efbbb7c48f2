// What the speed work brought in keeps every result: members extracted by two
// threads (the overwrite question still asked in member order), CRC and data
// errors caught whether a member is inflated whole or in a stream, and the
// chunked deflate stream of ZipAdd read back by Info-ZIP and python.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "core/deflate_source.h"
#include "engine_block.h"
#include "engine_listing.h"
#include "engine_test_support.h"
#include "unzip_file.h"
#include "zip_file.h"

using namespace enginetest;
using Answer = EngineUi::OverwriteAnswer;

namespace {

// Inflating members whole or in a stream: the engine's limit for the first.
class InflateMode : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) setenv("BINDLESTOW_ENGINE_MEMORY_LIMIT", "1000", 1);
    }
    void TearDown() override { unsetenv("BINDLESTOW_ENGINE_MEMORY_LIMIT"); }
};

std::string Text(std::size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 10007) + " of the text\n";
    text.resize(size);
    return text;
}

// Extracts `archive` into `dest`, where an older `damaged` waits: the extraction
// fails with a data error, leaves `damaged` as it was, and `dest` holds `tree`.
void ExpectDataErrorKeepsOldFile(const std::string& archive, const std::string& dest, const std::string& damaged,
                                 const std::vector<std::string>& tree)
{
    MakeFolders(dest);
    WriteFile(dest + "/" + damaged, "old");
    TUnzipFile unzip;
    unzip.lpszZipFile.SetText(archive.c_str());
    unzip.lpszDestination.SetText(dest.c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_FALSE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_EQ(unzip.ErrorCode, ENGINE_ERR_DATA);
    EXPECT_EQ(Tree(dest), tree);
    EXPECT_EQ(ReadFile(dest + "/" + damaged), "old");
}

// The CRC field of every member is wrong (local and central headers alike), the
// data itself intact: only the CRC check can catch it.
TEST_P(InflateMode, CrcErrorsAreCaught)
{
    TempDir dir;
    const std::string archive = dir / "x.zip";
    const CommandResult made = Python(R"PY(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('deflated.txt', sys.argv[2] * 400, zipfile.ZIP_DEFLATED)
    z.writestr('stored.txt', sys.argv[2] * 40, zipfile.ZIP_STORED)
    z.writestr('good.txt', sys.argv[2] * 300, zipfile.ZIP_DEFLATED)
data = bytearray(open(sys.argv[1], 'rb').read())
for info in zipfile.ZipFile(sys.argv[1]).infolist()[:2]:
    wrong = struct.pack('<I', info.CRC ^ 0x00100000)
    old = struct.pack('<I', info.CRC)
    data = data.replace(old, wrong)
open(sys.argv[1], 'wb').write(bytes(data))
)PY",
                                      {archive, "some text "});
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string dest = dir / "out";
    ExpectDataErrorKeepsOldFile(archive, dest, "deflated.txt", {"deflated.txt", "good.txt"});
    EXPECT_EQ(ReadFile(dest + "/good.txt").size(), 3000u);
}

// Damaged compressed data: a member whose deflate stream is broken in the middle,
// or cut short (its recorded compressed size ending before the stream does), is
// refused with a data error and leaves the old file as it was; the members after
// it come out.
TEST_P(InflateMode, DamagedStreamsAreRefused)
{
    struct Case {
        const char* name;
        const char* damage;  // python, given the archive's bytes `data` and the member's `info`
    };
    const std::vector<Case> cases = {
        {"broken", "data[start + 40:start + 56] = b'\\xff' * 16"},
        {"cut short", "cut = info.compress_size // 2\n"
                      "for at in (info.header_offset + 18, central + 20):\n"
                      "    data[at:at + 4] = struct.pack('<I', cut)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string archive = dir / "x.zip";
        const CommandResult made = Python(std::string(R"PY(
import random, struct, sys, zipfile
random.seed(7)
words = [''.join(random.choice('abcdefghij') for _ in range(random.randint(2, 9))) for _ in range(500)]
text = ' '.join(random.choice(words) for _ in range(60000)).encode()
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('damaged.txt', text)
    z.writestr('after.txt', text[:5000])
data = bytearray(open(sys.argv[1], 'rb').read())
info = zipfile.ZipFile(sys.argv[1]).infolist()[0]
start = info.header_offset + 30 + len(info.filename) + len(info.extra)
central = data.rfind(b'PK\x01\x02', 0, data.rfind(b'PK\x01\x02'))
)PY") + c.damage + R"PY(
open(sys.argv[1], 'wb').write(bytes(data))
)PY",
                                          {archive});
        ASSERT_EQ(made.status, 0) << made.output;
        ExpectDataErrorKeepsOldFile(archive, dir / "out", "damaged.txt", {"after.txt", "damaged.txt"});
    }
}

// Members of several sizes, deflated by Info-ZIP and python, come out whole.
TEST_P(InflateMode, MembersComeOutWhole)
{
    TempDir dir;
    MakeFolders(dir / "src");
    std::map<std::string, std::string> files = {{"empty.txt", ""},
                                                {"small.txt", Text(999)},
                                                {"medium.txt", Text(300000)},
                                                {"large.txt", Text(3 << 20)},
                                                {"noise.bin", NoiseBytes(2 << 20)}};
    for (const auto& [name, bytes] : files) WriteFile(dir / ("src/" + name), bytes);
    ASSERT_EQ(Shell("zip -q -r ../info.zip .", dir / "src").status, 0);
    TUnzipFile unzip;
    unzip.lpszZipFile.SetText((dir / "info.zip").c_str());
    unzip.lpszDestination.SetText((dir / "out").c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract)) << unzip.ErrorCode;
    for (const auto& [name, bytes] : files) EXPECT_TRUE(ReadFile(dir / ("out/" + name)) == bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Inflate, InflateMode, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "InAStream" : "Whole"); });

// Many members, some of them already there: the questions come in member order
// although the members are written by two threads.
TEST(FastPath, OverwriteQuestionsInMemberOrder)
{
    TempDir dir;
    const std::string archive = dir / "many.zip";
    ASSERT_EQ(Python(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(400):
        z.writestr('d%d/m%03d.txt' % (i % 3, i), ('new %d ' % i) * 50)
)PY",
                     {archive})
                  .status,
              0);
    const std::string dest = dir / "out";
    std::vector<std::string> existing;
    for (int i = 0; i < 400; i += 7) {
        const std::string name = "d" + std::to_string(i % 3) + "/m" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") +
                                 std::to_string(i) + ".txt";
        MakeFolders(dest + "/d" + std::to_string(i % 3));
        WriteFile(dest + "/" + name, "old");
        existing.push_back(name);
    }
    TUnzipFile unzip;
    ScriptedUi ui;
    for (std::size_t i = 0; i < existing.size(); ++i) ui.answers.push_back(i % 2 ? Answer::No : Answer::Yes);
    unzip.SetEngineUi(&ui);
    unzip.Options = TUnzipFile::RecurseFlag;
    unzip.lpszZipFile.SetText(archive.c_str());
    unzip.lpszDestination.SetText(dest.c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract)) << unzip.ErrorCode;

    ASSERT_EQ(ui.asked.size(), existing.size());
    for (std::size_t i = 0; i < existing.size(); ++i) {
        EXPECT_EQ(ui.asked[i], dest + "/" + existing[i]);
        EXPECT_EQ(ReadFile(dest + "/" + existing[i]) == "old", i % 2 == 1) << existing[i];
    }
    EXPECT_EQ(Tree(dest).size(), 403u);
}

// ZipAdd's deflate stream is made of independent chunks: Info-ZIP and python
// must read it as one, and it must not be larger than Info-ZIP's own.
TEST(FastPath, ChunkedDeflateReadBackByThePeers)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        int method;
    };
    const std::vector<Case> cases = {
        {"chunks.txt", Text(5 * engine::kDeflateChunk + 12345), 8},  // several chunks, a short last one
        {"onechunk.txt", Text(engine::kDeflateChunk), 8},            // exactly one chunk
        {"twochunks.txt", Text(2 * engine::kDeflateChunk), 8},       // chunks to the last byte
        // chunks whose blocks end differently: stored blocks of noise, long matches of zeros
        {"mixed.bin", Text(engine::kDeflateChunk) + NoiseBytes(engine::kDeflateChunk + 777) +
                          std::string(engine::kDeflateChunk, '\0') + Text(engine::kDeflateChunk / 2), 8},
        {"empty.txt", "", 8},
        {"noise.bin", NoiseBytes(3 << 20), 0},        // incompressible: stored
    };
    TZipFile zip;
    for (const Case& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        zip.lpszZipFile.SetText((dir / "out.zip").c_str());
        zip.lpszItemList.SetText(("\"" + dir / c.name + "\"").c_str());
        ASSERT_TRUE(zip.Execute(engine_action::ZipAdd)) << c.name << " " << zip.ErrorCode;
    }
    const CommandResult tested = Shell("unzip -t " + Quote(dir / "out.zip"));
    EXPECT_EQ(tested.status, 0) << tested.output;
    const CommandResult python = Python(R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for name in sys.argv[2:]:
    if z.read(name) != open(sys.argv[1].rsplit('/', 1)[0] + '/' + name, 'rb').read():
        print('differs:', name)
print(z.testzip())
)PY",
                                        {dir / "out.zip", "chunks.txt", "onechunk.txt", "twochunks.txt", "mixed.bin",
                                         "empty.txt", "noise.bin"});
    EXPECT_EQ(python.output, "None\n");

    TUnzipFile unzip;
    const std::vector<Listed> listed = ListWithEngine(unzip, dir / "out.zip");
    ASSERT_EQ(listed.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(listed[i].method, cases[i].method) << cases[i].name;

    ASSERT_EQ(Shell("zip -q -5 -j " + Quote(dir / "info.zip") + " " + Quote(dir / "chunks.txt")).status, 0);
    const std::vector<Listed> info = ListWithEngine(unzip, dir / "info.zip");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_LE(listed[0].compressedSize * 100, info[0].compressedSize * 101);
}

}  // namespace
