// Faults of the world outside the archive: a read-only destination, a full file
// system, a cancel from the progress callback. Nothing half-written is left and
// no existing file or archive is damaged.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine_block.h"
#include "engine_listing.h"
#include "engine_test_support.h"
#include "unzip_file.h"
#include "zip_file.h"

using namespace enginetest;

namespace {

// A small tmpfs mounted for the test (only possible as root, as the full suite runs).
class TmpfsMount {
public:
    // The mount point is created first, because mount needs an existing folder. A failed mount
    // does not throw; Mounted() and Why() tell of it, and each test decides whether to go on.
    TmpfsMount(const std::string& path, const std::string& options) : m_path(path)
    {
        MakeFolders(path);
        m_mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!m_mounted) m_why = std::strerror(errno);
    }
    ~TmpfsMount()
    {
        // The tests declare their TempDir before the mount, and locals are destroyed in reverse
        // order, so the unmount comes before the TempDir is destroyed.
        if (m_mounted) umount(m_path.c_str());
    }
    bool Mounted() const { return m_mounted; }
    // Why the mount failed ("" when it did not).
    const std::string& Why() const { return m_why; }
    void Remount(const std::string& options)
    {
        mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT, options.c_str());
    }

private:
    std::string m_path;
    std::string m_why;
    bool m_mounted = false;
};

// Packs `members` in the given order. Contents go through .part files, since an argument cannot
// hold zero bytes or megabytes of noise. Each member takes two arguments after the archive: for i
// = 1 the script reads the content from the file in sys.argv[4] and names it by sys.argv[5].
void MakeArchive(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
    std::vector<std::string> arguments = {archive};
    for (std::size_t i = 0; i < members.size(); ++i) {
        WriteFile(archive + ".part" + std::to_string(i), members[i].second);
        script += "z.write(sys.argv[" + std::to_string(2 * i + 2) + "], sys.argv[" + std::to_string(2 * i + 3) +
                  "])\n";
        arguments.push_back(archive + ".part" + std::to_string(i));
        arguments.push_back(members[i].first);
    }
    script += "z.close()\n";
    const CommandResult made = Python(script, arguments);
    // Removed before the check, so they go even when python failed: they would show up in the
    // trees compared later and take up room on a small tmpfs.
    for (std::size_t i = 0; i < members.size(); ++i) unlink((archive + ".part" + std::to_string(i)).c_str());
    ASSERT_EQ(made.status, 0) << made.output;
}

// Whatever `folder` holds is among `allowed` and whole: a member in flight when the
// action stopped may have been finished, but nothing is half-written.
void ExpectOnlyWholeFiles(const std::string& folder, const std::map<std::string, std::string>& allowed)
{
    // The check goes one way only: a name in `allowed` that is missing from the folder passes.
    // Tests that need a file to be there, or absent, check it themselves.
    for (const std::string& name : Tree(folder)) {
        const auto found = allowed.find(name);
        if (found == allowed.end()) {
            ADD_FAILURE() << "unexpected " << name;
            continue;
        }
        EXPECT_EQ(ReadFile(folder + "/" + name), found->second) << name;
    }
}

// Returns the engine's error code, ENGINE_OK on success. Options and sub-options stay as the
// caller's object has them.
int Extract(TUnzipFile& unzip, const std::string& archive, const std::string& dest)
{
    unzip.lpszZipFile.SetText(archive.c_str());
    unzip.lpszDestination.SetText(dest.c_str());
    unzip.lpszFileSpec.SetText("*.*");
    unzip.Execute(engine_action::UnzipExtract);
    return unzip.ErrorCode;
}

// A case that needs its small file system fails without it, saying why, unless the run
// asks for such cases to be reported as skipped (BINDLESTOW_TESTS_WITHOUT_ROOT=skip).
#define REQUIRE_MOUNTED(mount)                                                                                   \
    if (!(mount).Mounted()) {                                                                                     \
        const char* const kWhy = "mounting a tmpfs needs root (the full suite runs as root, as in CI): ";        \
        const char* const without = std::getenv("BINDLESTOW_TESTS_WITHOUT_ROOT");                               \
        if (without != nullptr && std::string(without) == "skip") GTEST_SKIP() << kWhy << (mount).Why();        \
        FAIL() << kWhy << (mount).Why() << "; set BINDLESTOW_TESTS_WITHOUT_ROOT=skip to report it as skipped"; \
    }

TEST(Faults, ReadOnlyDestination)
{
    TempDir dir;
    MakeArchive(dir / "x.zip", {{"a.txt", "a"}, {"sub/b.txt", "b"}});
    const std::string dest = dir / "ro";
    TmpfsMount ro(dest, "size=1m");
    // REQUIRE_MOUNTED is not used here, since without root a folder that lacks write permission
    // serves as well. Root needs the mount, because permission bits do not stop it.
    if (ro.Mounted()) {
        ro.Remount("ro,size=1m");
    } else {
        MakeFolders(dest);
        chmod(dest.c_str(), 0555);
    }
    TUnzipFile unzip;
    EXPECT_EQ(Extract(unzip, dir / "x.zip", dest), ENGINE_ERR_WRITE);
    EXPECT_TRUE(Tree(dest).empty());
    // Here the destination itself is missing, so the failure comes from creating its folders
    // rather than from writing a member.
    EXPECT_EQ(Extract(unzip, dir / "x.zip", dest + "/missing/below"), ENGINE_ERR_WRITE);
    EXPECT_TRUE(Tree(dest).empty());
}

TEST(Faults, FullFileSystemDuringExtraction)
{
    TempDir dir;
    TmpfsMount small(dir / "small", "size=512k");
    REQUIRE_MOUNTED(small);
    // 2 MiB of noise cannot fit in 512 KiB, whatever is written first. The archive lies outside
    // the small file system, so only the extraction uses its room.
    MakeArchive(dir / "x.zip", {{"first.txt", "first"}, {"big.bin", NoiseBytes(2 << 20)}, {"after.txt", "after"}});
    WriteFile(dir / "small/big.bin", "the old big.bin");

    TUnzipFile unzip;
    EXPECT_EQ(Extract(unzip, dir / "x.zip", dir / "small"), ENGINE_ERR_DISK_FULL);
    EXPECT_EQ(ReadFile(dir / "small/big.bin"), "the old big.bin");
    ExpectOnlyWholeFiles(dir / "small", {{"big.bin", "the old big.bin"}, {"first.txt", "first"}, {"after.txt", "after"}});
}

TEST(Faults, FullFileSystemDuringZipAddLeavesTheArchiveByteIdentical)
{
    TempDir dir;
    TmpfsMount small(dir / "small", "size=512k");
    REQUIRE_MOUNTED(small);
    // The 100000 equal letters shrink to almost nothing and the noise stays near 200000 bytes, so
    // the old archive fits in 512 KiB, but adding 1 MiB of noise to it does not.
    MakeArchive(dir / "small/x.zip", {{"keep.txt", std::string(100000, 'k')}, {"noise", NoiseBytes(200000)}});
    const std::string before = ReadFile(dir / "small/x.zip");
    WriteFile(dir / "big.bin", NoiseBytes(1 << 20));

    TZipFile zip;
    zip.lpszZipFile.SetText((dir / "small/x.zip").c_str());
    zip.lpszItemList.SetText(("\"" + dir / "big.bin" + "\"").c_str());
    EXPECT_FALSE(zip.Execute(engine_action::ZipAdd));
    EXPECT_EQ(zip.ErrorCode, ENGINE_ERR_DISK_FULL);
    EXPECT_EQ(ReadFile(dir / "small/x.zip"), before);
    EXPECT_EQ(Tree(dir / "small"), (std::vector<std::string>{"x.zip"}));
}

TEST(Faults, CancelledExtractionLeavesNoPartialFile)
{
    TempDir dir;
    MakeArchive(dir / "x.zip", {{"first.txt", "first"}, {"big.bin", NoiseBytes(8 << 20)}, {"after.txt", "after"}});
    const std::string dest = dir / "dest";
    MakeFolders(dest);
    WriteFile(dest + "/big.bin", "the old big.bin");

    TUnzipFile unzip;
    ScriptedUi ui;
    ui.cancelAtMember = "big.bin";
    unzip.SetEngineUi(&ui);
    EXPECT_EQ(Extract(unzip, dir / "x.zip", dest), ENGINE_ERR_CANCELLED);
    EXPECT_EQ(ReadFile(dest + "/big.bin"), "the old big.bin");
    // after.txt follows big.bin in the archive, so finding it would mean that work went on after
    // the cancel.
    EXPECT_FALSE(Exists(dest + "/after.txt"));
    ExpectOnlyWholeFiles(dest, {{"big.bin", "the old big.bin"}, {"first.txt", "first"}});
    EXPECT_EQ(ui.finishedCalls, 1);

    // Without the cancel sub-option the answer is not taken as a cancel.
    unzip.wUnzipSubOptions = TUnzipFile::USO_EXTERNALPROG;
    EXPECT_EQ(Extract(unzip, dir / "x.zip", dest), ENGINE_OK);
    EXPECT_EQ(ReadFile(dest + "/big.bin").size(), 8u << 20);
}

TEST(Faults, CancelledZipAddLeavesTheArchiveByteIdentical)
{
    TempDir dir;
    MakeArchive(dir / "x.zip", {{"keep.txt", "keep"}});
    const std::string before = ReadFile(dir / "x.zip");
    // 16 MiB of noise gives the action enough work for a second progress call to come before the
    // new archive is finished.
    WriteFile(dir / "big.bin", NoiseBytes(16 << 20));

    TZipFile zip;
    ScriptedUi ui;
    ui.cancelAtCall = 2;
    zip.SetEngineUi(&ui);
    zip.lpszZipFile.SetText((dir / "x.zip").c_str());
    zip.lpszItemList.SetText(("\"" + dir / "big.bin" + "\"").c_str());
    EXPECT_FALSE(zip.Execute(engine_action::ZipAdd));
    EXPECT_EQ(zip.ErrorCode, ENGINE_ERR_CANCELLED);
    EXPECT_EQ(ReadFile(dir / "x.zip"), before);
    // big.bin is the input and x.zip the old archive; a further name would be a temporary left
    // behind by the cancelled action.
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"big.bin", "x.zip"}));
    EXPECT_EQ(ui.finishedCalls, 1);
}

}  // namespace
