// The zip engine library: adds a file (or a folder's tree) to an archive, creating
// the archive when missing. Entry point "dzip"; see engine_block.h for the block.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/archive_target.h"
#include "core/central_directory.h"
#include "core/deflate_source.h"
#include "core/destination.h"
#include "core/entry_guard.h"
#include "core/failure.h"
#include "core/worker_pool.h"
#include "engine_block.h"

namespace engine {
namespace {

constexpr std::uint16_t kExtendedTimestamp = 0x5455;

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

std::string TrimBlanks(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

// The item list holds one path between double quotes; the path is the text between
// the first and the last quote, so a name holding a quote still works. Without a
// pair of quotes the whole text is the path, as given when a file of that name
// exists (a name may begin or end with blanks), else trimmed.
std::string ItemPath(const std::string& list) {
    const std::size_t first = list.find('"');
    const std::size_t last = list.rfind('"');
    if (first != std::string::npos && last != first)
        return list.substr(first + 1, last - first - 1);
    struct stat st {};
    if (!list.empty() && lstat(list.c_str(), &st) == 0) return list;
    return TrimBlanks(list);
}

// Creates `folder` with its missing parents, as the unzip engine does for its
// destination. A failure names the folder that could not be made and why.
Failure MakeFolders(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || stat(folder.c_str(), &st) == 0) return Failure{};
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = folder.find('/', end + 1);
        const std::string step = folder.substr(0, end);
        if (step.empty() || stat(step.c_str(), &st) == 0) continue;
        if (mkdir(step.c_str(), 0777) != 0 && errno != EEXIST)
            return SystemFailure(errno, "creating folder", step);
    }
    return Failure{};
}

std::string BaseName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stored name of a path given with its folders: no leading "/", no "." or "..".
std::string StoredPathName(const std::string& path) {
    std::string name;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == "." || part == "..") continue;
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

struct Item {
    std::string path;  // on disk
    std::string name;  // in the archive ("/" at the end for a folder)
    struct stat st;
    // For a file, once added: its entry in the archive, whether its bytes are read
    // through our own source (which reports them), and the bytes of the files
    // libzip writes before it.
    zip_int64_t entry = -1;
    bool ownSource = false;
    std::uint64_t before = 0;
};

class ZipAddition {
  public:
    explicit ZipAddition(EngineCommandBlock* block) : m_block(block) {}

    // Runs the addition and tells the caller of a failure through `notice`.
    Failure Run() {
        Failure failure = Add();
        if (failure && failure.error != ENGINE_ERR_CANCELLED && m_block->notice)
            m_block->notice(m_block->callbackContext, m_archivePath.c_str(),
                            m_failedItem.empty() ? nullptr : m_failedItem.c_str(), failure.error,
                            failure.sysErrno, failure.Words());
        return failure;
    }

  private:
    // Reads the block, gathers the items, opens the archive, adds the items and
    // writes the new archive.
    Failure Add() {
        m_archivePath = Text(m_block->zipFile);
        const std::string itemPath = ItemPath(Text(m_block->itemList));
        if (m_archivePath.empty() || itemPath.empty()) return Fail(ENGINE_ERR_ARGUMENT);
        if (m_block->multiVolControl != 0) return Fail(ENGINE_ERR_UNSUPPORTED);
        const int level = m_block->compFactor;
        if (level < 0 || level > 9) return Fail(ENGINE_ERR_ARGUMENT);
        m_includeHidden = (m_block->options & ENGINE_ZIP_INCLUDE_SYS_HIDDEN) != 0;

        struct stat itemStat {};
        if (stat(itemPath.c_str(), &itemStat) != 0) return SourceFailure(itemPath, errno);
        struct stat archiveStat {};
        SourcePtr target;
        if (Failure failure = OpenTarget(itemStat, archiveStat, target)) return failure;

        m_reportProgress =
            (m_block->subOptions & ENGINE_SUB_EXTERNAL_PROGRESS) && m_block->progress;
        if (Failure failure = GatherItems(itemPath, itemStat)) return failure;
        for (const Item& item : m_items)
            if (S_ISREG(item.st.st_mode))
                m_total = SaturatingAdd(m_total, static_cast<std::uint64_t>(item.st.st_size));
        if (Report(std::string(), 0)) return Fail(ENGINE_ERR_CANCELLED);

        // The caller's password is used where it is, never copied into memory of ours.
        const char* password =
            m_block->password && *m_block->password ? m_block->password : nullptr;
        if (password && !zip_encryption_method_supported(ZIP_EM_AES_256, 1))
            return Fail(ENGINE_ERR_UNSUPPORTED);

        ArchivePtr archive;
        if (Failure failure = OpenArchive(archiveStat, std::move(target), archive)) return failure;
        for (Item& item : m_items)
            if (Failure failure = AddItem(archive.get(), item, level, password)) return failure;
        const std::string comment = Text(m_block->comment);
        if (!comment.empty() &&
            zip_set_archive_comment(
                archive.get(), comment.c_str(),
                static_cast<zip_uint16_t>(std::min<std::size_t>(comment.size(), 65535))) != 0)
            return Fail(ENGINE_ERR_ARGUMENT);
        return Close(std::move(archive));
    }

    // Opens the archive as the source it is read and replaced through, and notes
    // where it lies, so that a folder being zipped never takes it in (the old
    // archive, or the new one should it appear meanwhile).
    Failure OpenTarget(const struct stat& itemStat, struct stat& archiveStat, SourcePtr& target) {
        // The archive's folder is made when missing, as the unzip engine makes its
        // destination; one that cannot be made is named with the reason.
        {
            const std::size_t slash = m_archivePath.rfind('/');
            if (slash != std::string::npos && slash > 0)
                if (Failure made = MakeFolders(m_archivePath.substr(0, slash))) return made;
        }
        zip_error_t targetError;
        zip_error_init(&targetError);
        ExamineFront();
        target.reset(MakeArchiveTarget(m_archivePath, archiveStat, &targetError, m_keptFront,
                                       RealFileSystem(), &m_folderSyncError));
        if (!target) {
            Failure failure = FailErrno(
                ENGINE_ERR_OPEN_ARCHIVE, zip_error_code_system(&targetError),
                std::string("cannot open the archive: ") + zip_error_strerror(&targetError));
            zip_error_fini(&targetError);
            return failure;
        }
        zip_error_fini(&targetError);
        const bool archiveExists = archiveStat.st_nlink > 0;
        if (archiveExists && archiveStat.st_dev == itemStat.st_dev &&
            archiveStat.st_ino == itemStat.st_ino)
            return Fail(ENGINE_ERR_ARGUMENT, "the archive cannot hold itself");
        m_archiveFile = archiveExists ? std::make_pair(archiveStat.st_dev, archiveStat.st_ino)
                                      : std::make_pair(dev_t{0}, ino_t{0});
        const std::size_t slash = m_archivePath.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : m_archivePath.substr(0, slash);
        m_archiveLeaf =
            slash == std::string::npos ? m_archivePath : m_archivePath.substr(slash + 1);
        struct stat folderStat {};
        if (stat(folder.c_str(), &folderStat) == 0)
            m_archiveFolder = {folderStat.st_dev, folderStat.st_ino};
        return Failure{};
    }

    // The item itself and, for a folder with the recurse option, everything below it.
    Failure GatherItems(const std::string& itemPath, const struct stat& itemStat) {
        const std::string name = (m_block->options & ENGINE_ZIP_NO_DIRECTORY_NAMES)
                                     ? BaseName(itemPath)
                                     : StoredPathName(itemPath);
        if (name.empty()) return Fail(ENGINE_ERR_ARGUMENT);
        if (m_includeHidden || name.front() != '.') {
            if (S_ISDIR(itemStat.st_mode)) {
                m_items.push_back(Item{itemPath, name + "/", itemStat});
                if (m_block->options & ENGINE_ZIP_RECURSE)
                    if (Failure failure = Walk(itemPath, name + "/")) return failure;
            } else if (S_ISREG(itemStat.st_mode)) {
                m_items.push_back(Item{itemPath, name, itemStat});
            } else {
                return Fail(ENGINE_ERR_READ_SOURCE);
            }
        }
        if (m_items.empty()) return Fail(ENGINE_ERR_NO_MATCH);
        return Failure{};
    }

    // An existing archive is opened for update; the new one is written unnamed and
    // takes the old one's place only when zip_close succeeds.
    Failure OpenArchive(const struct stat& archiveStat, SourcePtr target, ArchivePtr& archive) {
        if (archiveStat.st_nlink > 0 && archiveStat.st_size > 0 && m_unreadFront > 0)
            return Fail(ENGINE_ERR_UNSUPPORTED,
                        std::to_string(m_unreadFront) +
                            " bytes of other data lie in front of the archive "
                            "(a self-extracting program?) and its offsets do not count "
                            "them; adding to it would drop them, so it is left as it is");
        const bool archiveExists = archiveStat.st_nlink > 0;
        zip_error_t openFailure;
        zip_error_init(&openFailure);
        zip_t* opened = zip_open_from_source(
            target.get(), ZIP_CREATE | (archiveStat.st_size > 0 ? 0 : ZIP_TRUNCATE), &openFailure);
        const int openError = zip_error_code_zip(&openFailure);
        zip_error_fini(&openFailure);
        if (!opened) {
            switch (openError) {
                case ZIP_ER_NOZIP:
                    return Fail(ENGINE_ERR_NOT_ZIP);
                case ZIP_ER_INCONS:
                    return Fail(ENGINE_ERR_DAMAGED);
                case ZIP_ER_MEMORY:
                    return Fail(ENGINE_ERR_MEMORY);
                case ZIP_ER_OPEN:
                    return Fail(archiveExists ? ENGINE_ERR_OPEN_ARCHIVE : ENGINE_ERR_WRITE);
                default:
                    return Fail(ENGINE_ERR_OPEN_ARCHIVE);
            }
        }
        target.release();  // the archive owns it now
        archive.reset(opened);
        return RefuseEndInComment(archive.get());
    }

    // Writes the new archive in place of the old one.
    Failure Close(ArchivePtr archive) {
        if (m_reportProgress) {
            // libzip writes the entries in their order, old ones and replaced ones
            // first: the files' bytes are counted in that order.
            const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
            m_entries.assign(entries > 0 ? static_cast<std::size_t>(entries) : 0, nullptr);
            for (Item& item : m_items)
                if (item.entry >= 0 && static_cast<std::size_t>(item.entry) < m_entries.size())
                    m_entries[static_cast<std::size_t>(item.entry)] = &item;
            std::uint64_t before = 0;
            for (Item* item : m_entries) {
                if (!item) continue;
                item->before = before;
                before = SaturatingAdd(before, static_cast<std::uint64_t>(item->st.st_size));
            }
            zip_register_progress_callback_with_state(archive.get(), 0.001,
                                                      &ZipAddition::OnProgress, nullptr, this);
            zip_register_cancel_callback_with_state(archive.get(), &ZipAddition::OnCancel, nullptr,
                                                    this);
        }
        if (zip_close(archive.get()) != 0) {
            zip_error_t* error = zip_get_error(archive.get());
            const int zipError = zip_error_code_zip(error);
            const int systemError = zip_error_code_system(error);
            Failure failure = FailErrno(
                ENGINE_ERR_WRITE, zip_error_system_type(error) == ZIP_ET_SYS ? systemError : 0,
                zip_error_strerror(error));
            if (m_cancelled || zipError == ZIP_ER_CANCELLED)
                failure.error = ENGINE_ERR_CANCELLED;
            else if (systemError == ENOSPC || systemError == EDQUOT)
                failure.error = ENGINE_ERR_DISK_FULL;
            else
                switch (zipError) {
                    case ZIP_ER_OPEN:
                    case ZIP_ER_READ:
                        failure.error = ENGINE_ERR_READ_SOURCE;
                        break;
                    case ZIP_ER_MEMORY:
                        failure.error = ENGINE_ERR_MEMORY;
                        break;
                    case ZIP_ER_CRC:
                    case ZIP_ER_ZLIB:
                    case ZIP_ER_INCONS:
                        failure.error = ENGINE_ERR_DAMAGED;
                        break;
                    default:
                        break;
                }
            return failure;
        }
        archive.release();  // closed
        // The new archive is in place and whole; only the flush of its folder after
        // the rename failed (see UnnamedFile): a warning, not a failure.
        if (m_folderSyncError != 0 && m_block->notice)
            m_block->notice(m_block->callbackContext, m_archivePath.c_str(), nullptr, ENGINE_OK,
                            m_folderSyncError,
                            (std::string("the archive is written, but its folder could not be "
                                         "flushed to disk (") +
                             std::strerror(m_folderSyncError) +
                             "): a power cut soon may bring back the archive as it was")
                                .c_str());
        return Failure{};
    }

    // Whether `name` in folder `folder` (with its stat `st`) is the archive being
    // written: the old archive itself (under any name), or the archive's own name
    // in the archive's folder.
    bool IsTheArchive(const struct stat& folder, const std::string& name,
                      const struct stat& st) const {
        if (m_archiveFile.second != 0 && st.st_dev == m_archiveFile.first &&
            st.st_ino == m_archiveFile.second)
            return true;
        return folder.st_dev == m_archiveFolder.first && folder.st_ino == m_archiveFolder.second &&
               name == m_archiveLeaf;
    }

    Failure SourceFailure(const std::string& path, int sysErrno) {
        m_failedItem = path;
        return FailErrno(ENGINE_ERR_READ_SOURCE, sysErrno,
                         std::string("cannot read ") + path + ": " + std::strerror(sysErrno));
    }

    // Data in front of an existing archive (a self-extracting stub). Where the
    // archive's offsets count it (the usual self-extractor), the new archive keeps
    // it: the bytes before the first local header are written first, and libzip's
    // offsets, taken from where it writes, count them again. Where the offsets do
    // not count it, libzip cannot read the archive as it stands, and the archive is
    // not added to (m_unreadFront).
    void ExamineFront() {
        OpenedArchive existing;
        if (existing.Open(m_archivePath)) return;
        m_unreadFront = existing.Prefix();
        CentralDirectory* directory = existing.Directory();
        if (!directory || m_unreadFront > 0) return;
        std::uint64_t first = directory->Start();
        CentralEntry entry;
        while (directory->Next(entry)) first = std::min(first, entry.localHeaderOffset);
        m_keptFront = first;
    }

    // An archive whose comment holds the end of another archive is ambiguous: the
    // archive written back keeps that comment, and readers, ours included, would then
    // take the archive in the comment and not see what was added. It is not added to.
    Failure RefuseEndInComment(zip_t* archive) {
        int length = 0;
        const char* comment = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
        if (!comment || length <= 0) return Failure{};
        const std::string_view text(comment, static_cast<std::size_t>(length));
        for (const std::string_view signature :
             {std::string_view("PK\x05\x06", 4), std::string_view("PK\x06\x06", 4),
              std::string_view("PK\x06\x07", 4)}) {
            if (text.find(signature) == std::string_view::npos) continue;
            return Fail(ENGINE_ERR_UNSUPPORTED,
                        "the archive's comment holds the end of another archive; adding to it "
                        "would leave an "
                        "archive that readers see differently, so it is left as it is");
        }
        return Failure{};
    }

    Failure Walk(const std::string& folder, const std::string& prefix) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return SourceFailure(folder, errno);
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (!m_includeHidden && name.front() == '.') continue;
            names.push_back(name);
        }
        struct stat here {};
        fstat(dirfd(dir), &here);
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) return SourceFailure(path, errno);
            if (S_ISLNK(st.st_mode)) {
                // A link to a file is stored with the file's content; links to folders
                // are not followed (they could loop).
                if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            }
            if (IsTheArchive(here, name, st)) continue;
            if (S_ISDIR(st.st_mode)) {
                m_items.push_back(Item{path, prefix + name + "/", st});
                if (Failure failure = Walk(path, prefix + name + "/")) return failure;
            } else if (S_ISREG(st.st_mode)) {
                m_items.push_back(Item{path, prefix + name, st});
            }
        }
        return Failure{};
    }

    // Adds one item to the archive (a file replaces a member of its name) with its
    // time, mode and attributes.
    Failure AddItem(zip_t* archive, Item& item, int level, const char* password) {
        const bool folder = S_ISDIR(item.st.st_mode);
        bool stored = level == 0;
        zip_int64_t index;
        if (folder) {
            index = zip_name_locate(archive, item.name.c_str(), 0);
            if (index < 0) index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_GUESS);
        } else if (password) {
            // libzip encrypts what it compresses itself.
            zip_source_t* source = zip_source_file(archive, item.path.c_str(), 0, -1);
            if (!source) return Fail(ENGINE_ERR_READ_SOURCE);
            index = zip_file_add(archive, item.name.c_str(), source,
                                 ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
            if (index < 0) zip_source_free(source);
        } else {
            const Item* reported = &item;
            const DeflateSourceResult made = MakeDeflateSource(
                archive, item.path, item.st, level, m_pool, [this, reported](std::uint64_t done) {
                    return Report(reported->name, reported->before + done);
                });
            if (!made.source) return made.failure;
            stored = made.stored;
            index = zip_file_add(archive, item.name.c_str(), made.source,
                                 ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
            if (index < 0) zip_source_free(made.source);
        }
        if (index < 0) return Fail(ENGINE_ERR_INTERNAL);
        const auto entry = static_cast<zip_uint64_t>(index);
        if (!folder) {
            item.entry = index;
            item.ownSource = !password;
        }

        // A replaced member keeps its old extra fields in libzip: drop them, so that
        // the old time stamp does not survive.
        zip_file_extra_field_delete(archive, entry, ZIP_EXTRA_FIELD_ALL,
                                    ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
        const std::uint32_t mtime = static_cast<std::uint32_t>(item.st.st_mtime);
        const zip_uint8_t stamp[5] = {
            1, static_cast<zip_uint8_t>(mtime), static_cast<zip_uint8_t>(mtime >> 8),
            static_cast<zip_uint8_t>(mtime >> 16), static_cast<zip_uint8_t>(mtime >> 24)};
        std::uint32_t dos = folder ? 0x10u : 0u;
        if (!(item.st.st_mode & S_IWUSR)) dos |= 0x01u;
        const std::uint32_t unixMode = item.st.st_mode & (S_IFMT | 07777);
        if (zip_file_set_mtime(archive, entry, item.st.st_mtime, 0) != 0 ||
            zip_file_extra_field_set(archive, entry, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW, stamp,
                                     sizeof stamp, ZIP_FL_LOCAL | ZIP_FL_CENTRAL) != 0 ||
            zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX,
                                             (unixMode << 16) | dos) != 0)
            return Fail(ENGINE_ERR_INTERNAL);
        if (!folder) {
            // Data deflated by our own source is taken as it is; stored data must
            // be marked so, or libzip would deflate it.
            const zip_int32_t method = stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
            if (zip_set_file_compression(archive, entry, method,
                                         static_cast<zip_uint32_t>(level)) != 0)
                return Fail(ENGINE_ERR_INTERNAL);
            if (password && zip_file_set_encryption(archive, entry, ZIP_EM_AES_256, password) != 0)
                return Fail(ENGINE_ERR_INTERNAL);
        }
        return Failure{};
    }

    // Reports `done` bytes of the files, with the file they belong with; true when
    // the caller asked to cancel.
    bool Report(const std::string& member, std::uint64_t done) {
        if (!m_reportProgress) return false;
        m_lastDone = std::max(m_lastDone, std::min(done, m_total));
        if (&member != &m_lastMember) m_lastMember = member;
        const int cancel = m_block->progress(m_block->callbackContext, m_archivePath.c_str(),
                                             m_lastMember.c_str(), m_lastDone, m_total);
        if (cancel != 0 && (m_block->subOptions & ENGINE_SUB_PROGRESS_CANCEL)) m_cancelled = true;
        return m_cancelled;
    }

    // libzip's progress over the whole archive: `fraction` of its entries written,
    // old ones included, so not of bytes. Inside a file our own source does not
    // read, it gives how far that file is; elsewhere it is only a moment to hear a
    // cancel, and the report stays as it was.
    static void OnProgress(zip_t*, double fraction, void* context) {
        auto* self = static_cast<ZipAddition*>(context);
        const std::size_t entries = self->m_entries.size();
        if (fraction >= 1.0 || entries == 0) {
            const Item* last = nullptr;
            for (const Item* item : self->m_entries)
                if (item) last = item;
            self->Report(last ? last->name : self->m_lastMember, self->m_total);
            return;
        }
        const double position = std::max(0.0, fraction) * static_cast<double>(entries);
        const auto at = std::min(entries - 1, static_cast<std::size_t>(position));
        const Item* item = self->m_entries[at];
        if (!item || item->ownSource) {
            self->Report(self->m_lastMember, self->m_lastDone);
            return;
        }
        const double inside = std::min(1.0, position - static_cast<double>(at));
        self->Report(item->name,
                     item->before + static_cast<std::uint64_t>(
                                        inside * static_cast<double>(item->st.st_size)));
    }

    static int OnCancel(zip_t*, void* context) {
        return static_cast<ZipAddition*>(context)->m_cancelled ? 1 : 0;
    }

    EngineCommandBlock* m_block;
    std::string m_archivePath;
    std::vector<Item> m_items;
    bool m_includeHidden = true;
    bool m_reportProgress = false;
    bool m_cancelled = false;
    std::uint64_t m_total = 0, m_lastDone = 0;
    std::string m_lastMember;      // the file reported last
    std::vector<Item*> m_entries;  // by entry: the file added there, or null
    std::string m_failedItem;      // the input file a failure is about, if any
    std::pair<dev_t, ino_t> m_archiveFile{0, 0}, m_archiveFolder{0, 0};
    WorkerPool m_pool{kDeflateThreads};  // deflates the files' chunks
    std::string m_archiveLeaf;
    std::uint64_t m_unreadFront = 0;  // bytes in front that the offsets do not count
    std::uint64_t m_keptFront = 0;    // bytes in front that the offsets count: kept
    int m_folderSyncError = 0;        // of the new archive's folder, after the rename
};

Failure Run(EngineCommandBlock* block) {
    if (block->control == ENGINE_CONTROL_RELEASE)
        return Failure{};  // the zip engine keeps no state
    if (block->control != ENGINE_CONTROL_RUN) return Fail(ENGINE_ERR_BAD_ACTION);
    if (block->action != ENGINE_ACTION_ZIP_ADD) return Fail(ENGINE_ERR_BAD_ACTION);
    return ZipAddition(block).Run();
}

}  // namespace
}  // namespace engine

extern "C" __attribute__((visibility("default"))) int dzip(EngineCommandBlock* block) {
    return engine::GuardedEntry(block, engine::Run);
}
