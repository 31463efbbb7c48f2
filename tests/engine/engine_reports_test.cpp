// What the engines tell their caller while they run: progress that moves inside a
// large member, a cancel that stops inside one, and a notice for every member that
// failed or was refused. The libraries are driven through a bare command block.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_block.h"
#include "engine_library.h"
#include "engine_load_error.h"
#include "engine_test_support.h"

using namespace enginetest;

namespace {

// One notice, held as copies so that it stays readable after the callback has returned.
struct Told {
    std::string member;
    int error = 0;
    int sysErrno = 0;
    std::string detail;
};

struct Calls {
    std::vector<std::pair<std::string, std::uint64_t>> progress;  // member, bytes done
    std::uint64_t total = 0;
    bool totalChanged = false;  // a report gave another total than the one before it
    std::vector<Told> notices;
    std::uint64_t cancelInsideFrom = 0;  // cancel once bytes done lie strictly between this and ...
    std::uint64_t cancelInsideTo = 0;
    bool cancelled = false;
};

int OnProgress(void* context, const char*, const char* member, std::uint64_t done, std::uint64_t total)
{
    auto* calls = static_cast<Calls*>(context);
    if (!calls->progress.empty() && total != calls->total) calls->totalChanged = true;
    calls->progress.emplace_back(member ? member : "", done);
    calls->total = total;
    if (done > calls->cancelInsideFrom && done < calls->cancelInsideTo) calls->cancelled = true;
    return calls->cancelled ? 1 : 0;
}

// Null texts become empty strings, since building a std::string from a null pointer is undefined.
void OnNotice(void* context, const char*, const char* member, std::int32_t error, std::int32_t sysErrno,
              const char* detail)
{
    static_cast<Calls*>(context)->notices.push_back(
        Told{member ? member : "", error, sysErrno, detail ? detail : ""});
}

class Engines {
public:
    Engines()
        : m_unzip(ExecutableFolder(), ENGINE_UNZIP_LIBRARY_NAME, ENGINE_UNZIP_ENTRY, "load", "entry"),
          m_zip(ExecutableFolder(), ENGINE_ZIP_LIBRARY_NAME, ENGINE_ZIP_ENTRY, "load", "entry")
    {
    }

    int Extract(const std::string& archive, const std::string& dest, Calls& calls, bool overwrite = true)
    {
        EngineCommandBlock block;
        Prepare(block, calls);
        block.action = ENGINE_ACTION_UNZIP_EXTRACT;
        block.options = ENGINE_UNZIP_RECURSE | (overwrite ? ENGINE_UNZIP_OVERWRITE : 0u);
        block.zipFile = archive.c_str();
        block.destination = dest.c_str();
        block.fileSpec = "*.*";
        return m_unzip.Call(block);
    }

    int Test(const std::string& archive, Calls& calls)
    {
        EngineCommandBlock block;
        Prepare(block, calls);
        block.action = ENGINE_ACTION_UNZIP_TEST;
        block.zipFile = archive.c_str();
        return m_unzip.Call(block);
    }

    int Zip(const std::string& archive, const std::string& item, Calls& calls, const char* password = nullptr)
    {
        EngineCommandBlock block;
        Prepare(block, calls);
        block.password = password;
        block.action = ENGINE_ACTION_ZIP_ADD;
        block.options = ENGINE_ZIP_RECURSE;
        block.compFactor = 5;
        const std::string list = "\"" + item + "\"";
        block.zipFile = archive.c_str();
        block.itemList = list.c_str();
        return m_zip.Call(block);
    }

private:
    // Has to run before the caller sets the action and paths, because it initialises the block.
    // The context must point to a Calls, as both callbacks cast it back to that type without a
    // check.
    static void Prepare(EngineCommandBlock& block, Calls& calls)
    {
        InitCommandBlock(block);
        block.subOptions = ENGINE_SUB_EXTERNAL_PROGRESS | ENGINE_SUB_PROGRESS_CANCEL;
        block.callbackContext = &calls;
        block.progress = &OnProgress;
        block.notice = &OnNotice;
    }

    EngineLibrary m_unzip, m_zip;
};

// Members as (name, bytes, method) through python's zipfile.
void MakeArchive(const std::string& archive, const std::vector<std::tuple<std::string, std::string, int>>& members)
{
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    std::vector<std::string> arguments = {archive};
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string part = archive + ".part" + std::to_string(i);
        WriteFile(part, std::get<1>(members[i]));
        // The archive is argv[1], so member i finds its part file at 2i+2 and its name at 2i+3:
        // member 0 uses 2 and 3, member 1 uses 4 and 5. Passing names as arguments spares them any
        // escaping inside the script.
        script += "z.write(sys.argv[" + std::to_string(2 * i + 2) + "], sys.argv[" + std::to_string(2 * i + 3) +
                  "], " + std::to_string(std::get<2>(members[i])) + ")\n";
        arguments.push_back(part);
        arguments.push_back(std::get<0>(members[i]));
    }
    script += "z.close()\n";
    const CommandResult made = Python(script, arguments);
    // The part files go before the assertion, which returns from this function when it fails and
    // would otherwise leave them behind.
    for (std::size_t i = 0; i < members.size(); ++i) unlink((archive + ".part" + std::to_string(i)).c_str());
    ASSERT_EQ(made.status, 0) << made.output;
}

// Flips one byte of member data (found by its text) so that its CRC fails.
void Spoil(const std::string& archive, const std::string& text)
{
    std::string bytes = ReadFile(archive);
    const std::size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos);
    // Changes a single bit, turning "S" (0x53) into "s" (0x73), so the length and the recorded CRC
    // stay as they were. The text is found only if the member is stored, since compressed data
    // would not contain it literally.
    bytes[at] ^= 0x20;
    WriteFile(archive, bytes);
}

// ZIP method numbers, handed unchanged to zipfile's write as the compression type.
constexpr int kStored = 0, kDeflated = 8, kBzip2 = 12;

// Puts three members that fail for different reasons between two good ones; last.txt arriving
// shows that the run continued after the failures.
TEST(EngineReports, EveryFailedMemberIsToldWithItsReasonAndTheRunGoesOn)
{
    TempDir dir;
    MakeArchive(dir / "x.zip", {{"good.txt", "good", kStored},
                                {"../escape.txt", "out", kStored},
                                {"spoilt.txt", "SPOILT DATA", kStored},
                                {"locked/inner.txt", "inner", kStored},
                                {"last.txt", "last", kStored}});
    Spoil(dir / "x.zip", "SPOILT DATA");
    // A folder that cannot be written: a read-only file system for root, a
    // read-only folder for anyone else.
    MakeFolders(dir / "dest/locked");
    // Root is not held back by permission bits, so for root the folder is covered by a read-only
    // tmpfs instead. This choice also decides which errno and message are expected below.
    const bool mounted = geteuid() == 0 && mount("tmpfs", (dir / "dest/locked").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    if (!mounted) chmod((dir / "dest/locked").c_str(), 0555);

    Engines engines;
    Calls calls;
    // An EXPECT rather than an ASSERT, so that a failure here still reaches the unmount and chmod,
    // without which the temporary folder could not be removed.
    EXPECT_NE(engines.Extract(dir / "x.zip", dir / "dest", calls), ENGINE_OK);
    if (mounted) umount((dir / "dest/locked").c_str());
    chmod((dir / "dest/locked").c_str(), 0755);

    EXPECT_EQ(ReadFile(dir / "dest/good.txt"), "good");
    EXPECT_EQ(ReadFile(dir / "dest/last.txt"), "last");
    EXPECT_FALSE(Exists(dir / "dest/spoilt.txt"));
    std::vector<std::string> told;
    for (const Told& notice : calls.notices) {
        told.push_back(notice.member);
        EXPECT_FALSE(notice.detail.empty()) << notice.member;
        if (notice.member == "../escape.txt") {
            EXPECT_EQ(notice.error, ENGINE_ERR_UNSAFE_NAME);
            EXPECT_NE(notice.detail.find("leaves the destination"), std::string::npos) << notice.detail;
        } else if (notice.member == "spoilt.txt") {
            EXPECT_EQ(notice.error, ENGINE_ERR_DATA);
            EXPECT_NE(notice.detail.find("nothing of the member was left behind"), std::string::npos);
        } else if (notice.member == "locked/inner.txt") {
            EXPECT_EQ(notice.error, ENGINE_ERR_WRITE);
            EXPECT_EQ(notice.sysErrno, mounted ? EROFS : EACCES);
            // The slash binds tighter than the plus, so the full path is built first and then
            // appended to the message.
            EXPECT_EQ(notice.detail, std::string(mounted ? "read-only file system" : "permission denied") +
                                         " writing " + dir / "dest/locked/inner.txt");
        }
    }
    // Comparing the whole list also proves that the good members caused no notice, that no failure
    // was told twice, and that the order is the archive's.
    EXPECT_EQ(told, (std::vector<std::string>{"../escape.txt", "spoilt.txt", "locked/inner.txt"}));
}

// Progress names the member and moves inside it, for the own reader (worker
// threads) and for libzip's (the calling thread) alike; a cancel asked while a
// member is half done leaves neither the member nor a temporary file.
TEST(EngineReports, ProgressMovesInsideALargeMemberAndACancelThereLeavesNothing)
{
    struct Case {
        const char* what;
        int method;
        std::size_t size;
    };
    // The big sizes leave room for reports in the middle of a member: 32u << 20 is 33554432 bytes
    // and 4u << 20 is 4194304.
    const Case cases[] = {{"stored", kStored, 32u << 20}, {"deflated", kDeflated, 32u << 20}, {"bzip2", kBzip2, 4u << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string big = NoiseBytes(c.size);
        MakeArchive(dir / "x.zip", {{"small.txt", "small", c.method}, {"big.bin", big, c.method}});
        MakeFolders(dir / "dest");
        WriteFile(dir / "dest/big.bin", "the old big.bin");
        Engines engines;

        Calls whole;
        ASSERT_EQ(engines.Extract(dir / "x.zip", dir / "dest", whole), ENGINE_OK);
        // The total is the uncompressed size of all members, here the big one plus the 5 bytes of
        // "small".
        EXPECT_EQ(whole.total, big.size() + 5);
        std::uint64_t last = 0;
        for (const auto& [member, done] : whole.progress) {
            // The count runs on across members instead of restarting, so it may repeat but not
            // fall.
            EXPECT_GE(done, last);
            last = done;
        }
        EXPECT_EQ(last, whole.total);
        EXPECT_EQ(ReadFile(dir / "dest/big.bin"), big);

        // Cancelled as soon as the big member is seen half done (or, should the
        // workers finish it between two reports, not at all).
        WriteFile(dir / "dest/big.bin", "the old big.bin");
        Calls cancel;
        // The small member has only 5 bytes, so a count above 5 and below the total means that
        // big.bin is partly done.
        cancel.cancelInsideFrom = 5;
        cancel.cancelInsideTo = big.size() + 5;
        const int result = engines.Extract(dir / "x.zip", dir / "dest", cancel);
        if (c.method == kBzip2) {
            EXPECT_TRUE(cancel.cancelled);  // libzip's path reports every piece
        }
        if (cancel.cancelled) {
            EXPECT_EQ(result, ENGINE_ERR_CANCELLED);
            // The earlier file must survive a cancel, so new content may not touch it before the
            // member is complete.
            EXPECT_EQ(ReadFile(dir / "dest/big.bin"), "the old big.bin");
            EXPECT_TRUE(cancel.notices.empty());
        }
        // Holds with or without a cancel, because the first full run already left small.txt here;
        // an extra temporary file would fail it.
        EXPECT_TRUE(OnlyThese(dir / "dest", {"big.bin", "small.txt"}));
    }
}

// The members of an archive in member order, with their sizes.
using Layout = std::vector<std::pair<std::string, std::uint64_t>>;

// What a progress window shows must hold together in every report: the bytes done
// never go back, and they lie in the named member's share of the archive (the
// members before it whole, and part of it), or, for a member taken up while the
// workers still write those before it, short of its share, where they stood at the
// report before or where whole members end. Members are first named in member
// order; with `everyOne`, each of them is, before anything after it: what a cancel
// at a member relies on.
void ExpectReportsHoldTogether(const Calls& calls, const Layout& layout, bool everyOne)
{
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> share;  // name: start, end
    std::set<std::uint64_t> wholeEnds = {0};
    std::uint64_t total = 0;
    for (const auto& [name, size] : layout) {
        share[name] = {total, total + size};
        total += size;
        wholeEnds.insert(total);
    }
    EXPECT_EQ(calls.total, total);
    EXPECT_FALSE(calls.totalChanged);
    ASSERT_FALSE(calls.progress.empty());
    EXPECT_EQ(calls.progress.back().second, total);

    std::uint64_t before = 0;
    std::vector<std::string> firstNamed;
    int faults = 0;  // the first few are shown
    for (std::size_t i = 0; i < calls.progress.size(); ++i) {
        const auto& [member, done] = calls.progress[i];
        const auto fault = [&](const char* what) {
            if (++faults <= 5) ADD_FAILURE() << "report " << i << " (" << member << ", " << done << "): " << what;
        };
        if (done < before) fault("the bytes done went back");
        if (member.empty()) {
            if (done != before && done != total) fault("the bytes done moved with no member named");
        } else if (!share.count(member)) {
            fault("not a member");
        } else {
            const auto [start, end] = share[member];
            if (done > end) fault("counts bytes past the member named");
            if (done < start && done != before && !wholeEnds.count(done))
                fault("a member taken up with part of another one's bytes");
            if (std::find(firstNamed.begin(), firstNamed.end(), member) == firstNamed.end())
                firstNamed.push_back(member);
        }
        before = done;
    }
    std::vector<std::string> inOrder;
    for (const auto& [name, size] : layout)
        if (everyOne || std::find(firstNamed.begin(), firstNamed.end(), name) != firstNamed.end())
            inOrder.push_back(name);
    EXPECT_EQ(firstNamed, inOrder);
}

// Large members among many small ones, written by two workers at once: each report
// names the member its bytes belong with, for an extraction and for a test of the
// archive alike.
TEST(EngineReports, ProgressNamesTheMemberItsBytesBelongWith)
{
    TempDir dir;
    const CommandResult made = Python(R"PY(
import random, sys, zipfile
r = random.Random(24)
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for g in range(6):
        members = [('big%d.bin' % g, r.randbytes((3 << 20) + 4099 * g), zipfile.ZIP_STORED)]
        for i in range(40):
            text = ('%d.%d ' % (g, i)).encode() * (150 + 17 * i + g)
            members.append(('small%d.%02d.txt' % (g, i), text, zipfile.ZIP_DEFLATED if i % 3 else zipfile.ZIP_STORED))
        for name, data, method in members:
            z.writestr(name, data, method)
            print(name, len(data))
)PY",
                                      {dir / "x.zip"});
    ASSERT_EQ(made.status, 0) << made.output;
    Layout layout;
    std::istringstream lines(made.output);
    for (std::string name; lines >> name;) {
        std::uint64_t size = 0;
        lines >> size;
        layout.emplace_back(name, size);
    }
    ASSERT_EQ(layout.size(), 6u * 41);

    Engines engines;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            SCOPED_TRACE("extraction");
            Calls calls;
            ASSERT_EQ(engines.Extract(dir / "x.zip", dir / ("dest" + std::to_string(round)), calls), ENGINE_OK);
            ExpectReportsHoldTogether(calls, layout, true);
        }
        {
            SCOPED_TRACE("test");
            Calls calls;
            ASSERT_EQ(engines.Test(dir / "x.zip", calls), ENGINE_OK);
            ExpectReportsHoldTogether(calls, layout, true);
        }
    }
}

// Adding to an archive copies its old members as well: the files added are named
// with their own bytes all the same.
TEST(EngineReports, ZipProgressNamesTheFileItsBytesBelongWith)
{
    TempDir dir;
    std::vector<std::tuple<std::string, std::string, int>> old;
    for (int i = 0; i < 12; ++i) old.emplace_back("old" + std::to_string(i) + ".txt", NoiseBytes(3000 + 7 * i, i), kStored);
    MakeArchive(dir / "x.zip", old);
    Layout layout;
    MakeFolders(dir / "src");
    for (int i = 0; i < 8; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        const std::size_t size = i % 2 ? 500 + 311 * i : (2u << 20) + 4099 * i;
        WriteFile(dir / ("src/" + name), NoiseBytes(size, 100 + i));
        layout.emplace_back((dir / "src/").substr(1) + name, size);  // stored without its leading "/"
    }
    Engines engines;
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        SCOPED_TRACE(password ? "encrypted, libzip reads the files" : "our own source reads the files");
        const std::string archive = dir / (password ? "encrypted.zip" : "plain.zip");
        WriteFile(archive, ReadFile(dir / "x.zip"));
        Calls calls;
        ASSERT_EQ(engines.Zip(archive, dir / "src", calls, password), ENGINE_OK);
        // A small file libzip reads in one go is not always named.
        ExpectReportsHoldTogether(calls, layout, !password);
    }
}

// A source that does not exist must fail the call, give exactly one notice with the system's
// reason, and leave no archive.
TEST(EngineReports, ZipToldOfAFileItCannotRead)
{
    TempDir dir;
    Engines engines;
    Calls calls;
    EXPECT_EQ(engines.Zip(dir / "out.zip", dir / "missing.txt", calls), ENGINE_ERR_READ_SOURCE);
    // Must be an ASSERT, since the lines below index the first notice.
    ASSERT_EQ(calls.notices.size(), 1u);
    EXPECT_EQ(calls.notices[0].member, dir / "missing.txt");
    EXPECT_EQ(calls.notices[0].error, ENGINE_ERR_READ_SOURCE);
    EXPECT_EQ(calls.notices[0].sysErrno, ENOENT);
    EXPECT_NE(calls.notices[0].detail.find(dir / "missing.txt"), std::string::npos);
    EXPECT_FALSE(Exists(dir / "out.zip"));
}

}  // namespace
