#pragma once
// The file operations with which the engine writes a file unnamed and then gives it
// its name, behind one interface: the engine uses RealFileSystem(), tests hand in a
// file system that fails chosen operations on purpose, to show that no fault loses
// a file that was there before.
//
// Each operation behaves as the system call it names: it returns what the call
// returns (-1 on failure with errno set). Operations are called from any thread;
// an implementation must be safe for that.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace engine {

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // openat(dirfd, ".", O_TMPFILE | flags, mode): an unnamed file in folder
    // `dirfd`. Fails with EOPNOTSUPP, EISDIR or EINVAL where the file system has
    // no unnamed files.
    virtual int OpenUnnamed(int dirfd, int flags, mode_t mode);
    // openat(dirfd, name, O_CREAT | O_EXCL | O_NOFOLLOW | flags, mode).
    virtual int CreateNew(int dirfd, const char* name, int flags, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual int Sync(int fd);  // fsync
    // fsync of the folder `dirfd`: its entries, as renamed or linked, reach the disk.
    virtual int SyncFolder(int dirfd);
    virtual int Close(int fd);
    // Gives the unnamed file `fd` the name `name` in `dirfd` (linkat); never
    // replaces an entry (EEXIST).
    virtual int LinkUnnamed(int fd, int dirfd, const char* name);
    // linkat(dirfd, from, dirfd, to, 0): never replaces an entry.
    virtual int Link(int dirfd, const char* from, const char* to);
    // renameat2(dirfd, from, dirfd, to, flags): 0 replaces `to`, RENAME_EXCHANGE
    // swaps the two entries.
    virtual int Rename(int dirfd, const char* from, const char* to, unsigned flags);
    virtual int Unlink(int dirfd, const char* name);
};

// The system's own file operations.
FileSystem& RealFileSystem();

// A file written unnamed in its folder and given its name only when it is whole,
// so that nothing interrupted leaves a part of it, and a file it replaces stays as
// it was until the new one takes its place in one rename. Where the file system has
// no unnamed files, a named temporary (".bindlestow-<random>.tmp") is written
// instead and removed on failure. A process killed between the link under a
// temporary name and the rename leaves the whole new file under that temporary
// name beside the old one, which is untouched.
//
// The folder descriptor is borrowed and must stay open while the file is pending.
// Every function returns 0 or the errno of the operation that failed; after a
// failure of Publish the old file (if any) is as it was and nothing of the new
// one is left under any name.
//
// A file published with `sync` is flushed to disk before it takes its name, and
// its folder after, so that the new name survives a power cut too. When only that
// last flush fails, the file is in place and whole: Publish succeeds and
// FolderSyncError() gives the errno. Undoing the rename would need a rename just as
// unsure to last; a power cut before the folder reaches the disk brings back the
// old file whole (or leaves it under a temporary name beside the new one).
class UnnamedFile {
  public:
    explicit UnnamedFile(FileSystem& fs = RealFileSystem()) : m_fs(fs) {}
    ~UnnamedFile() { Abandon(); }
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    // Starts the file in folder `dirfd` with `mode` (as open's, within the umask);
    // `flags` adds O_WRONLY or O_RDWR.
    int Create(int dirfd, int flags, mode_t mode);
    // Writes all of `size` bytes.
    int Write(const void* data, std::size_t size);
    // The file's descriptor, for fchmod, futimens, lseek.
    int Descriptor() const { return m_fd; }
    int Folder() const { return m_dir; }

    enum class Replace { Never, Existing };
    // Flushes the file to disk when `sync`, closes it (reporting delayed write
    // errors) and gives it the name `leaf`: with Replace::Never only where no entry
    // has that name (EEXIST otherwise, and the file is dropped), with
    // Replace::Existing in place of whatever file is there, in one rename.
    int Publish(const std::string& leaf, Replace replace, bool sync);
    // 0, or the errno of the folder's flush after the last Publish gave the file
    // its name (see above).
    int FolderSyncError() const { return m_folderSyncError; }
    // Drops the file: nothing of it is left.
    void Abandon();

  private:
    int ReplaceWith(const std::string& name, const std::string& leaf);
    void SyncFolder(int dirfd);

    FileSystem& m_fs;
    int m_dir = -1;
    int m_fd = -1;
    bool m_unnamed = false;
    std::string m_temp;  // the named temporary, when there is one
    int m_folderSyncError = 0;
};

// A temporary name for a file beside others (".bindlestow-<random>.tmp").
std::string TemporaryName();

}  // namespace engine
