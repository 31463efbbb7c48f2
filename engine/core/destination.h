#pragma once
// Writing below an extraction's destination without ever following a symbolic link
// and without ever leaving a half-written file: folders are opened one component
// at a time with O_NOFOLLOW, files are written unnamed and given their name only
// when complete, links are made under a temporary name and renamed into place.
//
// The destination keeps one tree of the folders it has met, in which it also marks
// the files this extraction places: a member that would need a file of this run to
// be a folder, or the other way round, is refused the same way whatever the
// workers' timing. At most kOpenFolders folder descriptors are kept open; a folder
// whose descriptor was let go is opened again from its nearest open ancestor.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "failure.h"
#include "file_system.h"

namespace engine {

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
    ~FolderHandle();
};
using FolderRef = std::shared_ptr<const FolderHandle>;

// What a file member finds where it would go.
enum class Existing { None, File, Folder, Other };
// What is at `leaf` in folder `dirfd` (a link counts as File, never followed).
Existing Probe(int dirfd, const std::string& leaf);

class Destination {
public:
    static constexpr std::size_t kOpenFolders = 64;

    Destination();
    ~Destination();
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // Opens the destination folder, creating it and its missing parents (within the
    // umask). An empty path is the working folder.
    Failure Open(const std::string& path);

    struct Folder;  // a folder of the tree

    // The folder `folders` below the destination, created where missing. Refused
    // with "name conflict" when a component is a file placed by this extraction or
    // something other than a folder at the destination, "unsafe name" when it is a
    // symbolic link (of this extraction or found there), "cannot write" when it
    // cannot be made or opened.
    Folder* Find(const std::vector<std::string>& folders, Failure& failure);
    // An open descriptor of `folder` (opened again when the cache let it go).
    FolderRef Open(Folder* folder, Failure& failure);

    // A file (or link) member `leaf` in `folder`: recorded as placed by this
    // extraction, so that a later member that needs it to be a folder is refused.
    enum class Claim {
        First,     // its first file of that name here in this extraction
        Again,     // the archive names it twice: judge it against the earlier one
        Conflict,  // a folder of this extraction has that name
    };
    Claim ClaimFile(Folder* folder, const std::string& leaf, bool link);
    // A member refused before it was handed to the writer gives its name back.
    void Unclaim(Folder* folder, const std::string& leaf);
    // Whether `folder` was made by this extraction (then nothing was in it before).
    static bool Fresh(const Folder* folder);

    // Remembers a folder entry's mode and time, for a folder this extraction made
    // only: an existing folder keeps its mode, owner and times. Applied by
    // FinishFolders, deepest first (so that a read-only folder does not stop its own
    // members); the mode within the umask, never set-id or sticky.
    void NoteFolder(Folder* folder, bool hasMode, mode_t mode, std::time_t mtime);
    void FinishFolders();

    // The text shown for a place below the destination.
    std::string DisplayPath(const Folder* folder, const std::string& leaf = {}) const;

private:
    void Remember(Folder* folder, FolderRef handle);

    std::string m_path;
    std::unique_ptr<Folder> m_root;
    std::list<Folder*> m_open;  // folders whose descriptor is kept, most recently used first
    std::vector<Folder*> m_noted;
    Folder* m_last = nullptr;  // the folder Find returned last
};

struct Destination::Folder {
    Folder* parent = nullptr;
    std::string name;
    std::size_t depth = 0;
    bool fresh = false;     // made by this extraction
    bool noted = false;     // a folder entry gave its mode and time
    bool hasMode = false;
    mode_t mode = 0;
    std::time_t mtime = 0;
    FolderRef handle;       // set while in the cache
    std::list<Folder*>::iterator cached;
    std::unordered_map<std::string, std::unique_ptr<Folder>> folders;
    std::unordered_map<std::string, bool> files;  // placed here by this extraction: true for a link
};

// A file being extracted, written through UnnamedFile: unnamed in its own folder
// and given its name only by Commit, so that an interrupted extraction leaves
// nothing of it. A file that replaces an existing one takes its place in one rename.
class PendingFile {
public:
    explicit PendingFile(FileSystem& fs = RealFileSystem()) : m_file(fs) {}
    ~PendingFile() { Abandon(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // `replace`: whatever is at `leaf` (a file or link) is replaced at Commit;
    // otherwise Commit never replaces anything. `mode` is the final mode.
    Failure Create(int dirfd, const std::string& leaf, bool replace, mode_t mode, const std::string& display);
    Failure Write(const void* data, std::size_t size);
    // Sets mode (permission bits only) and modification time, then puts the file
    // into place. kAlreadyExists when a new file found its name taken.
    Failure Commit(mode_t mode, std::time_t mtime);
    void Abandon() { m_file.Abandon(); }

private:
    UnnamedFile m_file;
    bool m_replace = false;
    mode_t m_mode = 0;  // the mode the file got when made
    std::string m_leaf, m_display;
};

// Places a symbolic link `leaf` -> `target` in `dirfd` through a temporary name.
Failure PlaceSymlink(int dirfd, const std::string& leaf, const std::string& target, std::time_t mtime,
                     const std::string& display);

}  // namespace engine
