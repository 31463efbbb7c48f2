#include "destination.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "engine_block.h"

namespace engine {
namespace {

std::string TemporaryName()
{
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

int OpenFolderAt(int parent, const std::string& name, bool create, int& error, bool* made = nullptr)
{
    if (create) {
        if (mkdirat(parent, name.c_str(), 0777) == 0) {
            if (made) *made = true;
        } else if (errno != EEXIST) {
            error = WriteErrorFromErrno(errno);
            return -1;
        }
    }
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int openError = errno;
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        error = ENGINE_ERR_UNSAFE_NAME;
    else
        error = WriteErrorFromErrno(openError);
    return -1;
}

timespec Times(std::time_t mtime)
{
    return timespec{mtime, 0};
}

}  // namespace

mode_t CurrentUmask()
{
    static const mode_t mask = [] {
        const mode_t value = umask(022);
        umask(value);
        return value;
    }();
    return mask;
}

namespace {
thread_local int t_lastSystemError = 0;
}

int LastSystemError()
{
    return t_lastSystemError;
}

int WriteErrorFromErrno(int error)
{
    t_lastSystemError = error;
    return (error == ENOSPC || error == EDQUOT) ? ENGINE_ERR_DISK_FULL : ENGINE_ERR_WRITE;
}

FolderHandle::~FolderHandle()
{
    if (owned && fd >= 0) close(fd);
}

Destination::~Destination()
{
    CloseCache();
    m_rootRef.reset();
    if (m_root >= 0) close(m_root);
}

void Destination::CloseCache()
{
    m_cache.clear();
}

int Destination::Open(const std::string& path)
{
    m_path = path.empty() ? std::string(".") : path;
    int fd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Create the missing folders from the first missing one down.
        int parent = m_path.front() == '/' ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                           : open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) return WriteErrorFromErrno(errno);
        std::size_t start = 0;
        while (start <= m_path.size()) {
            std::size_t end = m_path.find('/', start);
            if (end == std::string::npos) end = m_path.size();
            const std::string part = m_path.substr(start, end - start);
            start = end + 1;
            if (part.empty()) continue;
            if (mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) {
                const int error = errno;
                close(parent);
                return WriteErrorFromErrno(error);
            }
            const int next = openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int error = errno;
            close(parent);
            if (next < 0) return WriteErrorFromErrno(error);
            parent = next;
        }
        fd = parent;
    }
    if (fd < 0) return WriteErrorFromErrno(errno);
    m_root = fd;
    auto root = std::make_shared<FolderHandle>();
    root->fd = fd;
    root->owned = false;
    m_rootRef = root;
    return ENGINE_OK;
}

FolderRef Destination::Folder(const std::vector<std::string>& folders, int& error)
{
    if (folders.empty()) return m_rootRef;
    std::string key;
    for (const std::string& part : folders) {
        key += part;
        key += '/';
    }
    if (auto found = m_cache.find(key); found != m_cache.end()) return found->second;
    if (m_cache.size() >= 256) CloseCache();

    // Walk down from the deepest folder already open.
    std::size_t depth = folders.size();
    std::string prefix = key;
    FolderRef parent = m_rootRef;
    while (depth > 0) {
        prefix.resize(prefix.size() - folders[depth - 1].size() - 1);
        --depth;
        if (depth == 0) break;
        if (auto found = m_cache.find(prefix); found != m_cache.end()) {
            parent = found->second;
            break;
        }
    }
    for (std::size_t i = depth; i < folders.size(); ++i) {
        bool made = false;
        const int fd = OpenFolderAt(parent->fd, folders[i], true, error, &made);
        if (fd < 0) return nullptr;
        auto handle = std::make_shared<FolderHandle>();
        handle->fd = fd;
        handle->fresh = made;
        prefix += folders[i];
        prefix += '/';
        m_cache.emplace(prefix, handle);
        parent = std::move(handle);
    }
    return parent;
}

void Destination::NoteFolder(const std::vector<std::string>& folders, bool hasMode, mode_t mode,
                             std::time_t mtime)
{
    m_notes.push_back(FolderNote{folders, hasMode, mode, mtime});
}

void Destination::FinishFolders()
{
    std::stable_sort(m_notes.begin(), m_notes.end(), [](const FolderNote& a, const FolderNote& b) {
        return a.folders.size() > b.folders.size();
    });
    for (const FolderNote& note : m_notes) {
        int error = 0;
        const FolderRef folder = Folder(note.folders, error);
        if (!folder || folder->fd == m_root) continue;
        const int fd = folder->fd;
        const timespec times[2] = {Times(note.mtime), Times(note.mtime)};
        futimens(fd, times);
        if (note.hasMode) fchmod(fd, note.mode & 0777);
    }
    m_notes.clear();
}

std::string Destination::DisplayPath(const std::vector<std::string>& folders,
                                     const std::string& leaf) const
{
    std::string text = m_path;
    if (text != "/") text += '/';
    for (const std::string& part : folders) {
        text += part;
        text += '/';
    }
    text += leaf;
    if (leaf.empty() && text.size() > 1) text.pop_back();
    return text;
}

Existing Probe(int dirfd, const std::string& leaf)
{
    struct stat st {};
    if (fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Existing::None;
    if (S_ISDIR(st.st_mode)) return Existing::Folder;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return Existing::File;
    return Existing::Other;
}

int PendingFile::Create(int dirfd, const std::string& leaf, mode_t mode)
{
    Abandon();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TemporaryName();
        const int fd = openat(dirfd, temp.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
        if (fd >= 0) {
            m_mode = mode & 0777 & ~CurrentUmask();
            m_dir = dirfd;
            m_fd = fd;
            m_temp = std::move(temp);
            m_leaf = leaf;
            return ENGINE_OK;
        }
        if (errno != EEXIST) return WriteErrorFromErrno(errno);
    }
    return ENGINE_ERR_WRITE;
}

int PendingFile::CreateNew(int dirfd, const std::string& leaf, mode_t mode)
{
    Abandon();
    const int fd = openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
    if (fd < 0) return Create(dirfd, leaf, mode);  // no unnamed files here: a named temporary
    m_mode = mode & 0777 & ~CurrentUmask();
    m_dir = dirfd;
    m_fd = fd;
    m_unnamed = true;
    m_leaf = leaf;
    return ENGINE_OK;
}

int PendingFile::Write(const void* data, std::size_t size)
{
    // Large single writes are far slower here than a run of 1 MiB ones (the page
    // cache takes them in one go): write in pieces.
    constexpr std::size_t kPiece = 1u << 20;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(m_fd, bytes, std::min(size, kPiece));
        if (written < 0) {
            if (errno == EINTR) continue;
            return WriteErrorFromErrno(errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return ENGINE_OK;
}

int PendingFile::Commit(mode_t mode, std::time_t mtime)
{
    if ((mode & 0777) != m_mode && fchmod(m_fd, mode & 0777) != 0) return WriteErrorFromErrno(errno);
    const timespec times[2] = {Times(mtime), Times(mtime)};
    if (futimens(m_fd, times) != 0) return WriteErrorFromErrno(errno);
    // close() reports delayed write errors (network and some full file systems).
    if (m_unnamed) {
        // Linked in under its name only now: linkat never replaces an existing entry.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_fd);
        const int linked = linkat(AT_FDCWD, self, m_dir, m_leaf.c_str(), AT_SYMLINK_FOLLOW);
        const int linkError = errno;
        const int fd = m_fd, dir = m_dir;
        m_fd = -1;
        m_dir = -1;
        m_unnamed = false;
        const int closed = close(fd);
        const int closeError = errno;
        if (linked != 0) return linkError == EEXIST ? kAlreadyExists : WriteErrorFromErrno(linkError);
        if (closed != 0) {
            unlinkat(dir, m_leaf.c_str(), 0);  // a late write error: the file is not whole
            return WriteErrorFromErrno(closeError);
        }
        return ENGINE_OK;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) return WriteErrorFromErrno(errno);
    if (renameat(m_dir, m_temp.c_str(), m_dir, m_leaf.c_str()) != 0) return WriteErrorFromErrno(errno);
    m_temp.clear();
    m_dir = -1;
    return ENGINE_OK;
}

void PendingFile::Abandon()
{
    if (m_fd >= 0) close(m_fd);  // an unnamed file simply vanishes
    m_fd = -1;
    m_unnamed = false;
    if (!m_temp.empty() && m_dir >= 0) unlinkat(m_dir, m_temp.c_str(), 0);
    m_temp.clear();
    m_dir = -1;
}

int PlaceSymlink(int dirfd, const std::string& leaf, const std::string& target, std::time_t mtime)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryName();
        if (symlinkat(target.c_str(), dirfd, temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return WriteErrorFromErrno(errno);
        }
        const timespec times[2] = {Times(mtime), Times(mtime)};
        utimensat(dirfd, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
        if (renameat(dirfd, temp.c_str(), dirfd, leaf.c_str()) != 0) {
            const int error = errno;
            unlinkat(dirfd, temp.c_str(), 0);
            return WriteErrorFromErrno(error);
        }
        return ENGINE_OK;
    }
    return ENGINE_ERR_WRITE;
}

}  // namespace engine
