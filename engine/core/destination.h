#pragma once
// Writing below an extraction's destination without ever following a symbolic link
// and without ever leaving a half-written file: folders are opened one component
// at a time with O_NOFOLLOW, files and links are made under a temporary name in
// their own folder and renamed into place only when complete.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

// The engine error number for a failed system call's errno while writing:
// disk full for ENOSPC/EDQUOT, "cannot write destination" otherwise.
int WriteErrorFromErrno(int error);

// The errno that the last WriteErrorFromErrno on this thread was given (0 before).
int LastSystemError();

// The process's file creation mask (read once).
mode_t CurrentUmask();

// Returned by PendingFile::Commit when a file that was to be new already exists
// (it is left alone).
constexpr int kAlreadyExists = -1;

// An open folder below the destination; closed when the last user lets go, so a
// worker thread may go on writing into it while the cache moves on.
struct FolderHandle {
    int fd = -1;
    bool owned = true;
    bool fresh = false;  // made by this extraction: nothing was in it before
    ~FolderHandle();
};
using FolderRef = std::shared_ptr<const FolderHandle>;

class Destination {
public:
    Destination() = default;
    ~Destination();
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // Opens the destination folder, creating it and its missing parents.
    // An empty path is the working folder. Returns an engine error number.
    int Open(const std::string& path);

    // The folder `folders` below the destination, created when missing. Returns
    // null and sets `error` (an engine error number: "unsafe name" when a component
    // is a symbolic link, "cannot write" when it cannot be made or passed).
    FolderRef Folder(const std::vector<std::string>& folders, int& error);

    // Remembers a folder entry's mode and time; applied by FinishFolders, deepest
    // first, so that a read-only folder does not stop its own members.
    void NoteFolder(const std::vector<std::string>& folders, bool hasMode, mode_t mode,
                    std::time_t mtime);
    void FinishFolders();

    // The text shown for a place below the destination.
    std::string DisplayPath(const std::vector<std::string>& folders, const std::string& leaf) const;

private:
    struct FolderNote {
        std::vector<std::string> folders;
        bool hasMode;
        mode_t mode;
        std::time_t mtime;
    };
    void CloseCache();

    std::string m_path;
    int m_root = -1;
    FolderRef m_rootRef;
    std::unordered_map<std::string, FolderRef> m_cache;
    std::vector<FolderNote> m_notes;
};

enum class Existing { None, File, Folder, Other };
// What is at `leaf` in folder `dirfd` (a link counts as Other/File, never followed).
Existing Probe(int dirfd, const std::string& leaf);

// A file being extracted: data goes to a temporary file beside its final place;
// Commit renames it into place, and anything else removes it.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { Abandon(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // A file that will replace whatever is at `leaf`: written under a temporary
    // name and renamed over it. `mode` is the final mode (permission bits).
    int Create(int dirfd, const std::string& leaf, mode_t mode = 0600);  // engine error number
    // A file where nothing is expected: an unnamed file linked in at Commit, which
    // never replaces anything (kAlreadyExists when something is there by then).
    int CreateNew(int dirfd, const std::string& leaf, mode_t mode = 0600);
    int Write(const void* data, std::size_t size);   // engine error number
    // Sets mode (permission bits only) and modification time, then puts the file
    // into place.
    int Commit(mode_t mode, std::time_t mtime);
    void Abandon();

private:
    int m_dir = -1;
    int m_fd = -1;
    bool m_unnamed = false;
    mode_t m_mode = 0;  // the mode the file got when made
    std::string m_temp;
    std::string m_leaf;
};

// Places a symbolic link `leaf` -> `target` in `dirfd` through a temporary name.
int PlaceSymlink(int dirfd, const std::string& leaf, const std::string& target, std::time_t mtime);

}  // namespace engine
