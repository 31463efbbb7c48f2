/*
 * Creates folders, files and symbolic links for an extraction, relative to open folder descriptors
 * below the destination. Destination::Open must succeed first, since it gives the root of the tree
 * the handle from which all later descents start. Find then turns a member's folder names into a
 * tree node, ClaimFile marks its leaf there, and the descriptor from Open(Folder*) is what
 * PendingFile or PlaceSymlink can write through. The tree, the recency list m_open and the
 * shortcut m_last change together without a lock, so calls on one Destination must not overlap.
 * FinishFolders belongs after the last member is written, because adding entries changes a
 * folder's time.
 */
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

timespec Times(std::time_t mtime)
{
    return timespec{mtime, 0};
}

Failure Conflict(const std::string& display, const char* what)
{
    return Fail(ENGINE_ERR_NAME_CONFLICT, display + " " + what);
}

}  // namespace

// umask can only be read by setting it, so the mask is replaced for a moment and put back at once.
// The static initialiser confines that to a single time per process; later calls return the stored
// value.
mode_t CurrentUmask()
{
    static const mode_t mask = [] {
        const mode_t value = umask(022);
        umask(value);
        return value;
    }();
    return mask;
}

// A handle with `owned` false only borrows its descriptor and leaves it open.
FolderHandle::~FolderHandle()
{
    if (owned && fd >= 0) close(fd);
}

// The stat does not follow links, so a link is judged as itself, even when it points to a folder
// or to nothing.
Existing Probe(int dirfd, const std::string& leaf)
{
    struct stat st {};
    if (fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Existing::None;
    if (S_ISDIR(st.st_mode)) return Existing::Folder;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return Existing::File;
    return Existing::Other;
}

// ---- Destination ---------------------------------------------------------------

Destination::Destination() : m_root(std::make_unique<Folder>()) {}

Destination::~Destination()
{
    // The list holds bare pointers into the tree, so it is emptied before the folders go.
    m_open.clear();
    // Deep trees are let go of iteratively, not by a recursion as deep as the tree.
    std::vector<std::unique_ptr<Folder>> pending;
    pending.push_back(std::move(m_root));
    while (!pending.empty()) {
        std::unique_ptr<Folder> folder = std::move(pending.back());
        pending.pop_back();
        // Moving the children out leaves only null pointers in the map, so destroying `folder` at
        // the end of this round goes no deeper.
        for (auto& [name, child] : folder->folders) pending.push_back(std::move(child));
    }
}

// Links in the destination path itself are followed, as O_NOFOLLOW is not used here; only what
// lies below is held to the stricter rule.
Failure Destination::Open(const std::string& path)
{
    m_path = path.empty() ? std::string(".") : path;
    int fd = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Create the missing folders from the first missing one down.
        int parent = m_path.front() == '/' ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                           : open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) return SystemFailure(errno, "opening", m_path);
        std::size_t start = 0;
        // For "out/x" the rounds take "out" (0 to 3), then "x" (4 to 5), and start becomes 6, past
        // the size of 5. A leading, doubled or trailing slash gives an empty part, which is
        // skipped.
        while (start <= m_path.size()) {
            std::size_t end = m_path.find('/', start);
            if (end == std::string::npos) end = m_path.size();
            const std::string part = m_path.substr(start, end - start);
            start = end + 1;
            if (part.empty()) continue;
            // EEXIST is no failure: the leading components may exist already, or another process
            // may have just made one. The openat below decides whether it is usable as a folder.
            if (mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) {
                const int error = errno;
                close(parent);
                return SystemFailure(error, "creating folder", m_path.substr(0, end));
            }
            const int next = openat(parent, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Saved before close, which may overwrite errno.
            const int error = errno;
            close(parent);
            if (next < 0) return SystemFailure(error, "opening", m_path.substr(0, end));
            parent = next;
        }
        fd = parent;
    }
    if (fd < 0) return SystemFailure(errno, "opening", m_path);
    auto root = std::make_shared<FolderHandle>();
    root->fd = fd;
    m_root->handle = std::move(root);  // the root stays open, outside the cache
    return Failure{};
}

// Makes `folder` the most recently used one and stores its handle. At the limit the last folder in
// the list loses its handle, but the descriptor closes only when no FolderRef is left. The root
// returns early, so it is never in the list and never evicted.
void Destination::Remember(Folder* folder, FolderRef handle)
{
    if (folder == m_root.get()) return;
    if (folder->handle) {
        // `cached` is a valid iterator only while `handle` is set, so the handle is tested first.
        // Taking the old entry out keeps each folder in the list at most once.
        m_open.erase(folder->cached);
    } else if (m_open.size() >= kOpenFolders) {
        Folder* oldest = m_open.back();
        m_open.pop_back();
        oldest->handle.reset();
    }
    folder->handle = std::move(handle);
    m_open.push_front(folder);
    folder->cached = m_open.begin();
}

// Walks the tree by name and touches the disk only for components not met before. On failure it
// returns null and leaves m_last as it was, while folders made on the way stay in the tree.
Destination::Folder* Destination::Find(const std::vector<std::string>& folders, Failure& failure)
{
    // Members come folder by folder: start below the part shared with the last
    // folder found (compared by name, without hashing each component again).
    Folder* folder = m_root.get();
    std::size_t start = 0;
    if (m_last) {
        std::vector<Folder*> chain;
        // The chain runs from the leaf up and omits the root, so its last element is the first
        // component. With a/b/c found last and a/b/d wanted, the chain is c, b, a; two names
        // match, and chain[3 - 2] is b, where the walk resumes.
        for (Folder* at = m_last; at->parent; at = at->parent) chain.push_back(at);
        const std::size_t shared = std::min(chain.size(), folders.size());
        while (start < shared && chain[chain.size() - 1 - start]->name == folders[start]) ++start;
        if (start > 0) folder = chain[chain.size() - start];
    }
    for (std::size_t i = start; i < folders.size(); ++i) {
        const std::string& name = folders[i];
        auto found = folder->folders.find(name);
        if (found != folder->folders.end()) {
            folder = found->second.get();
            continue;
        }
        // A name claimed as a file is refused before the disk is looked at, since the file may not
        // have been given its name yet. The stored flag tells a link from a plain file and so
        // picks the error.
        if (auto file = folder->files.find(name); file != folder->files.end()) {
            const std::string display = DisplayPath(folder, name);
            failure = file->second ? Fail(ENGINE_ERR_UNSAFE_NAME, "unsafe: " + display +
                                                                      " is a symbolic link of this archive; nothing is written through it")
                                   : Conflict(display, "is a file of this archive, not a folder");
            return nullptr;
        }
        // A folder met for the first time: made when missing, then opened.
        const FolderRef parent = Open(folder, failure);
        if (!parent) return nullptr;
        bool made = false;
        if (mkdirat(parent->fd, name.c_str(), 0777) == 0) {
            // Only a successful mkdirat makes the folder fresh. One that was there already stays
            // not fresh, and NoteFolder then ignores it.
            made = true;
        } else if (errno != EEXIST) {
            const int error = errno;
            failure = SystemFailure(error, "creating folder", DisplayPath(folder, name));
            return nullptr;
        }
        const int fd = openat(parent->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int openError = errno;
            const std::string display = DisplayPath(folder, name);
            struct stat st {};
            // The openat error alone does not tell a link from a plain file, so the entry is
            // looked at again, without following it, to choose the message.
            const bool there = fstatat(parent->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (there && S_ISLNK(st.st_mode))
                failure = Fail(ENGINE_ERR_UNSAFE_NAME, "unsafe: " + display + " is a symbolic link; nothing is written through it");
            else if (there && !S_ISDIR(st.st_mode))
                failure = Conflict(display, "exists and is not a folder; it is left as it is");
            else
                failure = SystemFailure(openError, "opening folder", display);
            return nullptr;
        }
        auto child = std::make_unique<Folder>();
        child->parent = folder;
        child->name = name;
        child->depth = folder->depth + 1;
        child->fresh = made;
        Folder* next = child.get();
        // The tree owns the node from here on. Nodes are not removed before the destructor, so the
        // Folder pointers in m_open, m_noted and m_last stay valid.
        folder->folders.emplace(name, std::move(child));
        auto handle = std::make_shared<FolderHandle>();
        handle->fd = fd;
        Remember(next, std::move(handle));
        folder = next;
    }
    m_last = folder;
    return folder;
}

// Returns the cached handle, or reopens each folder from the nearest open ancestor down. A caller
// keeps the returned reference for as long as it uses the descriptor, because later calls may
// evict the folder.
FolderRef Destination::Open(Folder* folder, Failure& failure)
{
    if (folder->handle) {
        // Passing the folder's own handle again only moves it to the front of the list.
        Remember(folder, folder->handle);
        return folder->handle;
    }
    // Down from the nearest ancestor still open.
    std::vector<Folder*> path;
    Folder* open = folder;
    // Ends at the root at the latest, whose handle is set by Open(path) and never let go.
    while (!open->handle) {
        path.push_back(open);
        open = open->parent;
    }
    FolderRef parent = open->handle;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Folder* next = *it;
        const int fd = openat(parent->fd, next->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            const std::string display = DisplayPath(next);
            // These errors mean that a link or a non-folder now stands where a folder was opened
            // earlier, so the entry changed during the run.
            if (error == ELOOP || error == ENOTDIR)
                failure = Fail(ENGINE_ERR_UNSAFE_NAME, "unsafe: " + display + " was replaced by something other than a folder");
            else
                failure = SystemFailure(error, "opening folder", display);
            return nullptr;
        }
        auto handle = std::make_shared<FolderHandle>();
        handle->fd = fd;
        // Each reopened folder enters the cache too, which may evict others; `parent` holds its
        // own reference, so the descent goes on regardless.
        Remember(next, handle);
        parent = std::move(handle);
    }
    return parent;
}

// The check against folders here and the one against files in Find keep a name from being both
// within one parent. A repeated name is reported as Again, with its link flag updated.
Destination::Claim Destination::ClaimFile(Folder* folder, const std::string& leaf, bool link)
{
    if (folder->folders.count(leaf)) return Claim::Conflict;
    auto [at, first] = folder->files.emplace(leaf, link);
    if (!first) at->second = link;  // the later member decides what it is
    return first ? Claim::First : Claim::Again;
}

void Destination::Unclaim(Folder* folder, const std::string& leaf)
{
    folder->files.erase(leaf);
}

bool Destination::Fresh(const Folder* folder)
{
    return folder->fresh;
}

// A folder named twice is listed once, and the later mode and time win.
void Destination::NoteFolder(Folder* folder, bool hasMode, mode_t mode, std::time_t mtime)
{
    if (!folder->fresh || folder == m_root.get()) return;  // an existing folder is left as it is
    if (!folder->noted) m_noted.push_back(folder);
    folder->noted = true;
    folder->hasMode = hasMode;
    folder->mode = mode;
    folder->mtime = mtime;
}

void Destination::FinishFolders()
{
    // The order matters for opening as well: a parent that lost its search permission would block
    // reopening a child whose handle was evicted.
    std::stable_sort(m_noted.begin(), m_noted.end(),
                     [](const Folder* a, const Folder* b) { return a->depth > b->depth; });
    for (Folder* folder : m_noted) {
        Failure ignored;
        const FolderRef handle = Open(folder, ignored);
        // Modes and times are applied as far as possible: a folder that cannot be opened is
        // skipped and the rest still get theirs.
        if (!handle) continue;
        const timespec times[2] = {Times(folder->mtime), Times(folder->mtime)};
        futimens(handle->fd, times);
        // For mode 04775 and umask 022 this gives 0755: the first mask drops set-id, the second
        // group write.
        if (folder->hasMode) fchmod(handle->fd, folder->mode & 0777 & ~CurrentUmask());
    }
    m_noted.clear();
}

// With destination "out", folder a/b and leaf "c" the text is "out/a/b/c"; with no leaf the
// closing slash is dropped, giving "out/a/b". A lone "/" is kept.
std::string Destination::DisplayPath(const Folder* folder, const std::string& leaf) const
{
    std::vector<const std::string*> parts;
    for (const Folder* at = folder; at && at->parent; at = at->parent) parts.push_back(&at->name);
    std::string text = m_path;
    if (text != "/") text += '/';
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        text += **it;
        text += '/';
    }
    text += leaf;
    if (leaf.empty() && text.size() > 1) text.pop_back();
    return text;
}

// ---- PendingFile ---------------------------------------------------------------

Failure PendingFile::Create(int dirfd, const std::string& leaf, bool replace, mode_t mode, const std::string& display)
{
    m_leaf = leaf;
    m_display = display;
    m_replace = replace;
    // What the kernel leaves of `mode` at creation, kept so that Commit can skip a needless
    // fchmod: 0664 under umask 022 becomes 0644.
    m_mode = mode & 0777 & ~CurrentUmask();
    if (const int error = m_file.Create(dirfd, O_WRONLY, mode & 0777)) return SystemFailure(error, "writing", display);
    return Failure{};
}

Failure PendingFile::Write(const void* data, std::size_t size)
{
    if (const int error = m_file.Write(data, size)) return SystemFailure(error, "writing", m_display);
    return Failure{};
}

// Call it after the last Write, since writing would change the modification time again. Mode and
// time are set before Publish, so the file already has both when its name appears.
Failure PendingFile::Commit(mode_t mode, std::time_t mtime)
{
    const int fd = m_file.Descriptor();
    // fchmod is not subject to the umask, so the caller's permission bits apply exactly as passed.
    if ((mode & 0777) != m_mode && fchmod(fd, mode & 0777) != 0) return SystemFailure(errno, "writing", m_display);
    const timespec times[2] = {Times(mtime), Times(mtime)};
    if (futimens(fd, times) != 0) return SystemFailure(errno, "writing", m_display);
    const int error = m_file.Publish(m_leaf, m_replace ? UnnamedFile::Replace::Existing : UnnamedFile::Replace::Never,
                                     false);
    if (error == EEXIST && !m_replace) return Fail(kAlreadyExists);
    if (error != 0) return SystemFailure(error, "writing", m_display);
    return Failure{};
}

// symlinkat cannot replace an existing entry but renameat can, so the link is made beside its
// place and moved over in one step. A taken temporary name leads to another try, up to 100 times;
// other errors end it at once.
Failure PlaceSymlink(int dirfd, const std::string& leaf, const std::string& target, std::time_t mtime,
                     const std::string& display)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TemporaryName();
        if (symlinkat(target.c_str(), dirfd, temp.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return SystemFailure(errno, "writing", display);
        }
        const timespec times[2] = {Times(mtime), Times(mtime)};
        // The result is not checked: a link whose time cannot be set is still placed.
        utimensat(dirfd, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
        if (renameat(dirfd, temp.c_str(), dirfd, leaf.c_str()) != 0) {
            const int error = errno;
            // Removes the temporary link so that a failed rename leaves nothing behind; errno was
            // saved first because unlinkat may change it.
            unlinkat(dirfd, temp.c_str(), 0);
            return SystemFailure(error, "writing", display);
        }
        return Failure{};
    }
    return Fail(ENGINE_ERR_WRITE, "no temporary name free beside " + display);
}

}  // namespace engine
