/*
 * Gives libzip a source that reads an existing archive and writes its replacement without touching
 * the old file until the end. Reads go through the old file's descriptor with pread, while writes
 * are gathered in memory and passed to an unnamed file in the same folder, so that the two
 * positions never mix. libzip drives it all through one callback: begin write creates the new file
 * and copies the kept front bytes, writes and seeks follow, and commit gives the file the
 * archive's name, or rollback drops it. A path with no file yet reads as a new archive.
 */
#include "archive_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "destination.h"
#include "file_system.h"

namespace engine {
namespace {

// 1 MiB: the most that gathers before a write, and the largest piece copied from the old archive
// at once.
constexpr std::size_t kWriteBuffer = 1u << 20;

class ArchiveTarget {
public:
    // Takes over `fd`, which is -1 for a new archive. The old permission bits are kept; a new
    // archive gets what the umask leaves, so 022 gives 0644. `keptFront` is cut to the old size,
    // which relies on m_size being declared before m_keptFront.
    ArchiveTarget(std::string path, int fd, const struct stat& st, std::uint64_t keptFront, FileSystem& fs,
                  int* folderSyncError)
        : m_path(std::move(path)), m_fd(fd), m_size(fd >= 0 ? static_cast<std::uint64_t>(st.st_size) : 0),
          m_mtime(st.st_mtime), m_mode(fd >= 0 ? st.st_mode & 07777 : (0666 & ~CurrentUmask())),
          m_keptFront(fd >= 0 ? std::min(keptFront, m_size) : 0), m_out(fs), m_folderSyncError(folderSyncError)
    {
        zip_error_init(&m_error);
        // The folder is split off because the new file is created there: "a.zip" gives ".",
        // "/a.zip" gives "/", and "/x/a.zip" gives "/x".
        const std::size_t slash = m_path.rfind('/');
        m_folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : m_path.substr(0, slash);
        m_leaf = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    }
    ~ArchiveTarget()
    {
        Rollback();
        if (m_fd >= 0) close(m_fd);
        zip_error_fini(&m_error);
    }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        return static_cast<ArchiveTarget*>(state)->Handle(data, length, command);
    }

private:
    // Keeps the error for ZIP_SOURCE_ERROR, by which libzip fetches it after seeing -1.
    zip_int64_t Fail(int zipError, int sysError)
    {
        zip_error_set(&m_error, zipError, sysError);
        return -1;
    }

    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN: m_readAt = 0; return 0;
        case ZIP_SOURCE_READ: {
            // Without an old archive there is nothing to read, which 0 reports as end of data.
            if (m_fd < 0) return 0;
            for (;;) {
                const ssize_t got = pread(m_fd, data, length, static_cast<off_t>(m_readAt));
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return Fail(ZIP_ER_READ, errno);
                m_readAt += static_cast<std::uint64_t>(got);
                return got;
            }
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(m_readAt, m_size, data, length, &m_error);
            if (at < 0) return -1;
            m_readAt = static_cast<std::uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(m_readAt);
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
            if (!st) return -1;
            if (m_fd < 0) return Fail(ZIP_ER_READ, ENOENT);  // a new archive, as libzip knows one
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            st->size = m_size;
            st->mtime = m_mtime;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_BEGIN_WRITE: return BeginWrite();
        case ZIP_SOURCE_WRITE: {
            // libzip hands over a few KiB at a time: gathered here into large writes.
            const char* bytes = static_cast<const char*>(data);
            // Flushing first keeps the bytes in order, also for a large piece that then bypasses
            // the buffer. With 1,048,000 bytes held, 4,096 more would pass 1,048,576, so the held
            // bytes go out and the buffer starts again with the 4,096.
            if (m_buffer.size() + length > kWriteBuffer && !Flush()) return Fail(ZIP_ER_WRITE, errno);
            if (length >= kWriteBuffer) {
                if (!WriteAll(bytes, length)) return Fail(ZIP_ER_WRITE, errno);
            } else {
                m_buffer.insert(m_buffer.end(), bytes, bytes + length);
            }
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &m_error);
            if (!args) return -1;
            // The gathered bytes belong at the old position, so they must be written before it
            // moves.
            if (!Flush()) return Fail(ZIP_ER_WRITE, errno);
            if (lseek(m_out.Descriptor(), static_cast<off_t>(args->offset), args->whence) < 0)
                return Fail(ZIP_ER_SEEK, errno);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            // The descriptor's position counts gathered bytes only once they are written.
            if (!Flush()) return Fail(ZIP_ER_WRITE, errno);
            const off_t at = lseek(m_out.Descriptor(), 0, SEEK_CUR);
            if (at < 0) return Fail(ZIP_ER_TELL, errno);
            return static_cast<zip_int64_t>(at);
        }
        case ZIP_SOURCE_COMMIT_WRITE: return Commit();
        case ZIP_SOURCE_ROLLBACK_WRITE: Rollback(); return 0;
        case ZIP_SOURCE_REMOVE:
            // A file already gone is as good as removed.
            if (unlink(m_path.c_str()) != 0 && errno != ENOENT) return Fail(ZIP_ER_REMOVE, errno);
            return 0;
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&m_error, data, length);
        // libzip sends this last, and the object ends itself here; nothing may touch it
        // afterwards.
        case ZIP_SOURCE_FREE: delete this; return 0;
        case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default: return Fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    // Leaves the error in errno, where the callers look for it.
    bool WriteAll(const char* bytes, std::size_t size)
    {
        if (const int error = m_out.Write(bytes, size)) {
            errno = error;
            return false;
        }
        return true;
    }

    bool Flush()
    {
        const bool written = WriteAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        return written;
    }

    zip_int64_t BeginWrite()
    {
        // Drops what an earlier begun write left, so the buffer is empty when CopyFront writes
        // past it.
        Rollback();
        m_dir = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_dir < 0) return Fail(ZIP_ER_TMPOPEN, errno);
        // Only the owner can open the file while it is unfinished; Commit sets the final mode.
        if (const int error = m_out.Create(m_dir, O_RDWR, 0600)) return Fail(ZIP_ER_TMPOPEN, error);
        return CopyFront();
    }

    // The old archive's first m_keptFront bytes, at the start of the new one.
    zip_int64_t CopyFront()
    {
        std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(m_keptFront, kWriteBuffer)));
        for (std::uint64_t at = 0; at < m_keptFront;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_keptFront - at, piece.size()));
            const ssize_t got = pread(m_fd, piece.data(), want, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            // Zero bytes mean that the old archive has shrunk since it was opened; going on would
            // loop forever.
            if (got <= 0) return Fail(ZIP_ER_READ, got < 0 ? errno : EIO);
            if (!WriteAll(piece.data(), static_cast<std::size_t>(got))) return Fail(ZIP_ER_WRITE, errno);
            at += static_cast<std::uint64_t>(got);
        }
        return 0;
    }

    // The new archive takes the old one's place, flushed to disk first where it
    // replaces one: a power cut after the rename must not leave an empty or partial
    // archive in place of a good one. The folder is flushed after the rename, so
    // that the rename itself lasts.
    zip_int64_t Commit()
    {
        if (!Flush()) return Fail(ZIP_ER_WRITE, errno);
        // Set before the file gets its name, so the archive never appears under it with the
        // temporary mode.
        if (fchmod(m_out.Descriptor(), m_mode) != 0) return Fail(ZIP_ER_WRITE, errno);
        if (const int error = m_out.Publish(m_leaf, UnnamedFile::Replace::Existing, m_fd >= 0))
            return Fail(ZIP_ER_WRITE, error);
        // Reported apart from the result, since the new archive is already in place by now.
        if (m_folderSyncError) *m_folderSyncError = m_out.FolderSyncError();
        close(m_dir);
        m_dir = -1;
        return 0;
    }

    // Also runs when nothing was begun, from BeginWrite and the destructor.
    void Rollback()
    {
        m_buffer.clear();
        m_out.Abandon();
        if (m_dir >= 0) close(m_dir);
        m_dir = -1;
    }

    std::string m_path, m_folder, m_leaf;
    int m_fd;  // the old archive, or -1
    std::uint64_t m_size, m_readAt = 0;
    time_t m_mtime;
    mode_t m_mode;
    std::uint64_t m_keptFront;  // bytes of the old archive copied first
    zip_error_t m_error;
    UnnamedFile m_out;  // the new archive
    int* m_folderSyncError;  // the caller's, or null
    // The archive's folder, open from BeginWrite until Commit or Rollback.
    int m_dir = -1;
    std::vector<char> m_buffer;  // written, not yet passed on to m_out
};

}  // namespace

// Returns null with `error` set when the path cannot be opened or is no regular file. `existing`
// stays all zero for a new archive. `folderSyncError` is written again at commit, so it must
// outlive the source.
zip_source_t* MakeArchiveTarget(const std::string& path, struct stat& existing, zip_error_t* error,
                                std::uint64_t keptFront, FileSystem& fs, int* folderSyncError)
{
    existing = {};
    if (folderSyncError) *folderSyncError = 0;
    // O_NONBLOCK keeps a named pipe at this path from hanging the open; it is cleared again once
    // the file proves regular.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT) {
        zip_error_set(error, ZIP_ER_OPEN, errno);
        return nullptr;
    }
    if (fd >= 0 && (fstat(fd, &existing) != 0 || !S_ISREG(existing.st_mode))) {
        const int sysError = S_ISREG(existing.st_mode) ? errno : EINVAL;
        close(fd);
        existing = {};
        zip_error_set(error, ZIP_ER_OPEN, sysError);
        return nullptr;
    }
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto* target = new ArchiveTarget(path, fd, existing, keptFront, fs, folderSyncError);
    zip_source_t* source = zip_source_function_create(&ArchiveTarget::Callback, target, error);
    // No source was made to send ZIP_SOURCE_FREE, so the target and its descriptor are released
    // here.
    if (!source) delete target;
    return source;
}

}  // namespace engine
