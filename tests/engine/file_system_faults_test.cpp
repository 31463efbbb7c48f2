// Faults injected through the engine's file-system seam into the two places that
// write a file unnamed and then publish it: a member being extracted (PendingFile)
// and the zip's new archive (the archive target). Whatever fails, nothing is lost:
// the file or archive that was there is byte for byte as it was, no temporary is
// left beside it, and a fault on the way is reported with the errno behind it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/archive_target.h"
#include "core/destination.h"
#include "core/file_system.h"
#include "engine_block.h"
#include "engine_test_support.h"

using namespace enginetest;
using engine::FileSystem;

namespace {

enum class Op { None, Write, Sync, Link, Rename, Close, SyncFolder };

const char* OpName(Op op) {
    switch (op) {
        case Op::None:
            return "none";
        case Op::Write:
            return "write";
        case Op::Sync:
            return "fsync";
        case Op::Link:
            return "link";
        case Op::Rename:
            return "rename";
        case Op::Close:
            return "close";
        case Op::SyncFolder:
            return "fsync of the folder";
    }
    return "?";
}

// The system's file operations, but one kind of them fails with a chosen errno, the
// file system may lack unnamed files, and a rename may kill the process first.
class FaultyFileSystem : public FileSystem {
  public:
    Op failing = Op::None;
    int error = 0;
    bool noUnnamed = false;     // no O_TMPFILE: named temporaries
    bool killAtRename = false;  // the process dies between the link and the rename
    std::atomic<bool> hit{false};
    std::atomic<int> renames{0}, folderSyncs{0};
    std::atomic<bool> folderSyncBeforeRename{false};

    int OpenUnnamed(int dirfd, int flags, mode_t mode) override {
        if (noUnnamed) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileSystem::OpenUnnamed(dirfd, flags, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        return Fails(Op::Write) ? -1 : FileSystem::Write(fd, data, size);
    }
    int Sync(int fd) override { return Fails(Op::Sync) ? -1 : FileSystem::Sync(fd); }
    int Close(int fd) override {
        // The descriptor is closed either way, as close() does.
        const int closed = FileSystem::Close(fd);
        return Fails(Op::Close) ? -1 : closed;
    }
    int LinkUnnamed(int fd, int dirfd, const char* name) override {
        return Fails(Op::Link) ? -1 : FileSystem::LinkUnnamed(fd, dirfd, name);
    }
    int Link(int dirfd, const char* from, const char* to) override {
        return Fails(Op::Link) ? -1 : FileSystem::Link(dirfd, from, to);
    }
    int Rename(int dirfd, const char* from, const char* to, unsigned flags) override {
        if (killAtRename) raise(SIGKILL);
        if (Fails(Op::Rename)) return -1;
        ++renames;
        return FileSystem::Rename(dirfd, from, to, flags);
    }
    int SyncFolder(int dirfd) override {
        ++folderSyncs;
        if (renames == 0) folderSyncBeforeRename = true;
        return Fails(Op::SyncFolder) ? -1 : FileSystem::SyncFolder(dirfd);
    }

  private:
    bool Fails(Op op) {
        if (op != failing) return false;
        hit = true;
        errno = error;
        return true;
    }
};

struct Fault {
    Op op;
    int error;
};

// Every fault the writers must survive.
const Fault kFaults[] = {
    {Op::Write, ENOSPC}, {Op::Write, EIO},    {Op::Sync, ENOSPC},  {Op::Sync, EIO},
    {Op::Link, ENOSPC},  {Op::Link, EIO},     {Op::Link, EPERM},   {Op::Rename, ENOSPC},
    {Op::Rename, EIO},   {Op::Rename, EXDEV}, {Op::Rename, EPERM}, {Op::Close, EIO},
    {Op::Close, ENOSPC},
};

std::string Describe(const Fault& fault, bool noUnnamed) {
    return std::string(OpName(fault.op)) + " fails with " + strerrorname_np(fault.error) +
           (noUnnamed ? ", named temporaries" : "");
}

// The names in `folder` that are temporaries of ours.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : Tree(folder))
        if (name.rfind(".bindlestow-", 0) == 0) found.push_back(name);
    return found;
}

class Folder {
  public:
    explicit Folder(const std::string& path)
        : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder() { close(fd); }
    const int fd;
};

// A member written over an existing file, and one written where nothing was.
TEST(FileSystemFaults, ExtractedFileLosesNothing) {
    for (const bool noUnnamed : {false, true}) {
        for (const Fault& fault : kFaults) {
            for (const bool replace : {true, false}) {
                SCOPED_TRACE(Describe(fault, noUnnamed) + (replace ? ", replacing" : ", new file"));
                TempDir dir;
                if (replace) WriteFile(dir / "file.txt", "the old content");
                const std::string fresh = NoiseBytes(3 << 20);  // several pieces of writing

                FaultyFileSystem fs;
                fs.failing = fault.op;
                fs.error = fault.error;
                fs.noUnnamed = noUnnamed;
                engine::Failure failure;
                {
                    Folder folder(dir.Path());
                    engine::PendingFile pending(fs);
                    failure =
                        pending.Create(folder.fd, "file.txt", replace, 0644, dir / "file.txt");
                    if (!failure) failure = pending.Write(fresh.data(), fresh.size());
                    if (!failure) failure = pending.Commit(0644, 1000000000);
                }

                if (fs.hit) {
                    ASSERT_TRUE(failure);
                    EXPECT_EQ(failure.error,
                              fault.error == ENOSPC ? ENGINE_ERR_DISK_FULL : ENGINE_ERR_WRITE);
                    EXPECT_EQ(failure.sysErrno, fault.error);
                    if (replace)
                        EXPECT_EQ(ReadFile(dir / "file.txt"), "the old content");
                    else
                        EXPECT_FALSE(Exists(dir / "file.txt"));
                } else {
                    // The fault lies off this path (a member is not flushed; a named
                    // temporary is renamed, not linked, over an old file).
                    ASSERT_FALSE(failure) << failure.detail;
                    EXPECT_EQ(ReadFile(dir / "file.txt"), fresh);
                }
                EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>{});
            }
        }
    }
}

// An archive made by a real tool, with two members.
void MakeOldArchive(const std::string& path) {
    const CommandResult made = Python(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('one.txt', 'first member ' * 100)\n"
        "    z.writestr('two.txt', 'second member')\n",
        {path});
    ASSERT_EQ(made.status, 0) << made.output;
}

// Adds `file` to `archive` through the archive target on `fs`; true when the new
// archive was committed. `folderSyncError` receives the target's.
bool AddThroughTarget(const std::string& archive, const std::string& file, FileSystem& fs,
                      int& sysErrno, int* folderSyncError = nullptr) {
    struct stat existing {};
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target =
        engine::MakeArchiveTarget(archive, existing, &error, 0, fs, folderSyncError);
    zip_error_fini(&error);
    if (!target) return false;
    zip_t* zip = zip_open_from_source(target, ZIP_CREATE, nullptr);
    if (!zip) {
        zip_source_free(target);
        return false;
    }
    zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
    if (!source || zip_file_add(zip, "added.bin", source, ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(source);
        zip_discard(zip);
        return false;
    }
    if (zip_close(zip) == 0) return true;
    sysErrno = zip_error_code_system(zip_get_error(zip));
    zip_discard(zip);
    return false;
}

std::vector<std::string> ZipNames(const std::string& archive) {
    const CommandResult listed =
        Python("import sys, zipfile\nprint(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))\n",
               {archive});
    return {listed.status == 0 ? listed.output : "unreadable: " + listed.output};
}

// The zip's new archive in place of an old one: every fault leaves the old archive.
TEST(FileSystemFaults, NewArchiveLosesNothing) {
    TempDir fixture;
    MakeOldArchive(fixture / "old.zip");
    const std::string old = ReadFile(fixture / "old.zip");
    WriteFile(fixture / "added.bin", NoiseBytes(3 << 20));

    for (const bool noUnnamed : {false, true}) {
        for (const Fault& fault : kFaults) {
            SCOPED_TRACE(Describe(fault, noUnnamed));
            TempDir dir;
            WriteFile(dir / "a.zip", old);
            FaultyFileSystem fs;
            fs.failing = fault.op;
            fs.error = fault.error;
            fs.noUnnamed = noUnnamed;
            int sysErrno = 0;
            const bool committed =
                AddThroughTarget(dir / "a.zip", fixture / "added.bin", fs, sysErrno);

            if (fs.hit) {
                EXPECT_FALSE(committed);
                EXPECT_EQ(sysErrno, fault.error);
                EXPECT_TRUE(ReadFile(dir / "a.zip") == old) << "the old archive changed";
            } else {
                EXPECT_TRUE(committed);
                EXPECT_EQ(ZipNames(dir / "a.zip"),
                          std::vector<std::string>{"one.txt two.txt added.bin\n"});
            }
            EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>{});
        }
    }
}

// The new archive's folder is flushed once, after the rename that gives the
// archive its name. When that flush fails, the new archive is in place and whole:
// the commit succeeds and tells the errno, for the zip to warn of it. A new
// archive where none was is not flushed, nor is its folder.
TEST(FileSystemFaults, FolderFlushedAfterTheRename) {
    TempDir fixture;
    MakeOldArchive(fixture / "old.zip");
    WriteFile(fixture / "added.bin", NoiseBytes(1 << 20));

    for (const bool noUnnamed : {false, true}) {
        for (const int error : {0, EIO, ENOSPC}) {
            SCOPED_TRACE(std::string(error ? strerrorname_np(error) : "no fault") +
                         (noUnnamed ? ", named temporaries" : ""));
            TempDir dir;
            WriteFile(dir / "a.zip", ReadFile(fixture / "old.zip"));
            FaultyFileSystem fs;
            fs.failing = error ? Op::SyncFolder : Op::None;
            fs.error = error;
            fs.noUnnamed = noUnnamed;
            int sysErrno = 0, folderSyncError = -1;
            EXPECT_TRUE(AddThroughTarget(dir / "a.zip", fixture / "added.bin", fs, sysErrno,
                                         &folderSyncError));
            EXPECT_EQ(folderSyncError, error);
            EXPECT_EQ(fs.folderSyncs, 1);
            EXPECT_FALSE(fs.folderSyncBeforeRename);
            EXPECT_EQ(ZipNames(dir / "a.zip"),
                      std::vector<std::string>{"one.txt two.txt added.bin\n"});
            EXPECT_EQ(Temporaries(dir.Path()), std::vector<std::string>{});

            FaultyFileSystem fresh;
            fresh.noUnnamed = noUnnamed;
            EXPECT_TRUE(AddThroughTarget(dir / "new.zip", fixture / "added.bin", fresh, sysErrno));
            EXPECT_EQ(fresh.folderSyncs, 0);
            EXPECT_EQ(ZipNames(dir / "new.zip"), std::vector<std::string>{"added.bin\n"});
        }
    }
}

// Runs `write` in a child process that is killed at its first rename, and returns
// once it died.
template <typename Write>
void KilledAtRename(Write write) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        write();
        _exit(0);  // not reached when the rename comes
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// A process killed between the link and the rename: the old file is untouched and
// the whole new one lies under a temporary name beside it.
TEST(FileSystemFaults, KilledBetweenLinkAndRenameLosesNothing) {
    for (const bool noUnnamed : {false, true}) {
        SCOPED_TRACE(noUnnamed ? "named temporaries" : "unnamed files");
        TempDir dir;
        WriteFile(dir / "file.txt", "the old content");
        MakeOldArchive(dir / "a.zip");
        const std::string old = ReadFile(dir / "a.zip");
        WriteFile(dir / "added.bin", "added");

        KilledAtRename([&] {
            FaultyFileSystem fs;
            fs.noUnnamed = noUnnamed;
            fs.killAtRename = true;
            Folder folder(dir.Path());
            engine::PendingFile pending(fs);
            if (pending.Create(folder.fd, "file.txt", true, 0644, dir / "file.txt")) return;
            if (pending.Write("the new content", 15)) return;
            pending.Commit(0644, 1000000000);
        });
        EXPECT_EQ(ReadFile(dir / "file.txt"), "the old content");
        std::vector<std::string> left = Temporaries(dir.Path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(ReadFile(dir / left[0]), "the new content");
        unlink((dir / left[0]).c_str());

        KilledAtRename([&] {
            FaultyFileSystem fs;
            fs.noUnnamed = noUnnamed;
            fs.killAtRename = true;
            int sysErrno = 0;
            AddThroughTarget(dir / "a.zip", dir / "added.bin", fs, sysErrno);
        });
        EXPECT_TRUE(ReadFile(dir / "a.zip") == old) << "the old archive changed";
        left = Temporaries(dir.Path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(ZipNames(dir / left[0]), std::vector<std::string>{"one.txt two.txt added.bin\n"});
    }
}

}  // namespace
