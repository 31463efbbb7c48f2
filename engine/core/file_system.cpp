#include "file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace engine {

int FileSystem::OpenUnnamed(int dirfd, int flags, mode_t mode) {
    return openat(dirfd, ".", O_TMPFILE | flags, mode);
}

int FileSystem::CreateNew(int dirfd, const char* name, int flags, mode_t mode) {
    return openat(dirfd, name, O_CREAT | O_EXCL | O_NOFOLLOW | flags, mode);
}

ssize_t FileSystem::Write(int fd, const void* data, std::size_t size) {
    return write(fd, data, size);
}

int FileSystem::Sync(int fd) { return fsync(fd); }

int FileSystem::SyncFolder(int dirfd) { return fsync(dirfd); }

int FileSystem::Close(int fd) { return close(fd); }

int FileSystem::LinkUnnamed(int fd, int dirfd, const char* name) {
    // By the descriptor itself where the kernel lets this process (it saves a path
    // walk through /proc per file); through /proc/self/fd where it does not.
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM) return -1;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, dirfd, name, AT_SYMLINK_FOLLOW) != 0) return -1;
    byDescriptor.store(false, std::memory_order_relaxed);
    return 0;
}

int FileSystem::Link(int dirfd, const char* from, const char* to) {
    return linkat(dirfd, from, dirfd, to, 0);
}

int FileSystem::Rename(int dirfd, const char* from, const char* to, unsigned flags) {
    return renameat2(dirfd, from, dirfd, to, flags);
}

int FileSystem::Unlink(int dirfd, const char* name) { return unlinkat(dirfd, name, 0); }

FileSystem& RealFileSystem() {
    static FileSystem real;
    return real;
}

std::string TemporaryName() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(getpid());
    }();
    char text[48];
    std::snprintf(text, sizeof text, ".bindlestow-%016llx.tmp",
                  static_cast<unsigned long long>(seed + 0x9E3779B97F4A7C15ull * ++counter));
    return text;
}

// ---- UnnamedFile ---------------------------------------------------------------

int UnnamedFile::Create(int dirfd, int flags, mode_t mode) {
    Abandon();
    m_dir = dirfd;
    const int fd = m_fs.OpenUnnamed(dirfd, flags | O_CLOEXEC, mode);
    if (fd >= 0) {
        m_fd = fd;
        m_unnamed = true;
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        m_dir = -1;
        return errno;
    }
    // No unnamed files on this file system: a named temporary.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TemporaryName();
        const int named = m_fs.CreateNew(dirfd, temp.c_str(), flags | O_CLOEXEC, mode);
        if (named >= 0) {
            m_fd = named;
            m_temp = std::move(temp);
            return 0;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    m_dir = -1;
    return error;
}

int UnnamedFile::Write(const void* data, std::size_t size) {
    // Large single writes are far slower here than a run of 1 MiB ones (the page
    // cache takes them in one go): written in pieces.
    constexpr std::size_t kPiece = 1u << 20;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = m_fs.Write(m_fd, bytes, std::min(size, kPiece));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Puts the whole new file, linked in as `name`, in place of the old one at `leaf`.
// The names are exchanged and the old file then unlinked: on ext4 a rename over an
// existing file starts the new file's writeback at once, an exchange does not.
// Where the file system cannot exchange (or the old entry is gone or is a folder)
// it is a plain rename over the old file.
int UnnamedFile::ReplaceWith(const std::string& name, const std::string& leaf) {
    if (m_fs.Rename(m_dir, name.c_str(), leaf.c_str(), RENAME_EXCHANGE) == 0) {
        if (m_fs.Unlink(m_dir, name.c_str()) == 0) return 0;
        // Not a file after all: the entry goes back, and the rename decides.
        if (m_fs.Rename(m_dir, name.c_str(), leaf.c_str(), RENAME_EXCHANGE) != 0) return errno;
    }
    return m_fs.Rename(m_dir, name.c_str(), leaf.c_str(), 0) == 0 ? 0 : errno;
}

void UnnamedFile::SyncFolder(int dirfd) {
    if (m_fs.SyncFolder(dirfd) != 0) m_folderSyncError = errno;
}

int UnnamedFile::Publish(const std::string& leaf, Replace replace, bool sync) {
    m_folderSyncError = 0;
    if (sync && m_fs.Sync(m_fd) != 0) {
        const int error = errno;
        Abandon();
        return error;
    }
    const int fd = m_fd;
    if (m_unnamed) {
        // The file gets a name only now. A new file is linked in under its own name
        // (a link never replaces an entry); a replacing one under a temporary name,
        // renamed over the old file once it is closed.
        std::string name = replace == Replace::Existing ? TemporaryName() : leaf;
        int linked = m_fs.LinkUnnamed(fd, m_dir, name.c_str()) == 0 ? 0 : errno;
        for (int attempt = 0; linked == EEXIST && replace == Replace::Existing && attempt < 100;
             ++attempt) {
            name = TemporaryName();
            linked = m_fs.LinkUnnamed(fd, m_dir, name.c_str()) == 0 ? 0 : errno;
        }
        if (linked != 0) {
            Abandon();
            return linked;
        }
        m_unnamed = false;
        m_temp = replace == Replace::Existing ? name : std::string();
        m_fd = -1;
        // close() reports delayed write errors (network and some full file systems).
        if (m_fs.Close(fd) != 0) {
            const int error = errno;
            m_fs.Unlink(m_dir, name.c_str());  // the file is not whole
            m_temp.clear();
            m_dir = -1;
            return error;
        }
        if (replace == Replace::Never) {
            if (sync) SyncFolder(m_dir);
            m_dir = -1;
            return 0;
        }
    } else {
        m_fd = -1;
        if (m_fs.Close(fd) != 0) {
            const int error = errno;
            Abandon();
            return error;
        }
        if (replace == Replace::Never) {
            // Never over something that appeared meanwhile.
            const int error = m_fs.Link(m_dir, m_temp.c_str(), leaf.c_str()) == 0 ? 0 : errno;
            const int dir = m_dir;
            Abandon();  // the temporary name goes either way
            if (error == 0 && sync) SyncFolder(dir);
            return error;
        }
    }
    const int error = ReplaceWith(m_temp, leaf);
    if (error != 0) m_fs.Unlink(m_dir, m_temp.c_str());
    if (error == 0 && sync) SyncFolder(m_dir);
    m_temp.clear();
    m_dir = -1;
    return error;
}

void UnnamedFile::Abandon() {
    if (m_fd >= 0) m_fs.Close(m_fd);  // an unnamed file simply vanishes
    m_fd = -1;
    m_unnamed = false;
    if (!m_temp.empty() && m_dir >= 0) m_fs.Unlink(m_dir, m_temp.c_str());
    m_temp.clear();
    m_dir = -1;
}

}  // namespace engine
