#include "folder_reading.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display_name.h"
#include "file_name.h"

namespace toolkit {

namespace {

[[noreturn]] void Raise(const QString& folder, int error) {
    const QString text = QStringLiteral("Cannot open folder \"%1\": %2")
                             .arg(rtl::DisplayName(folder), QString::fromLocal8Bit(std::strerror(error)));
    throw FolderAccessError(text.toStdString());
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

FolderEntries ReadFolder(const QString& folder) {
    const std::string path = rtl::EncodeFileName(folder);
    std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
    if (!dir) Raise(folder, errno);
    const int fd = dirfd(dir.get());
    FolderEntries entries;
    bool searchable = false;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) Raise(folder, errno);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // The entry's type as the folder records it spares a look at each plain file and
        // folder; links and entries of unrecorded type are looked at. The first entry is
        // looked at in every case: that shows whether the folder can be searched.
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN || !searchable) {
            struct stat info {};
            if (fstatat(fd, name, &info, 0) != 0) {
                // The entry itself is there (it was just listed): when even its own link
                // cannot be looked at, the folder cannot be searched, and nothing in it can
                // be used.
                struct stat link {};
                if (fstatat(fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == EACCES) Raise(folder, EACCES);
                } else {
                    searchable = true;
                }
                continue;  // a dangling link, or one removed meanwhile
            }
            searchable = true;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            entries.folders << rtl::DecodeFileName(std::string_view(name));
        else if (type == DT_REG)
            entries.files << rtl::DecodeFileName(std::string_view(name));
    }
    SortNames(entries.folders);
    SortNames(entries.files);
    return entries;
}

QString NormalFolder(const QString& folder) {
    if (folder.startsWith(QLatin1Char('/'))) return QDir::cleanPath(folder);
    return QDir::cleanPath(rtl::WorkingFolder() + QLatin1Char('/') + folder);
}

namespace {

// The sort key of a name: each UTF-16 unit replaced by what the case-blind comparison
// compares it as (the case fold of its character; for the second half of a pair, the
// fold of the whole pair's character), so that comparing keys orders as
// QString::compare with Qt::CaseInsensitive does, without folding again at every
// comparison.
std::u32string FoldedKey(const QString& name) {
    std::u32string key;
    key.resize(static_cast<std::size_t>(name.size()));
    const char16_t* units = reinterpret_cast<const char16_t*>(name.utf16());
    char32_t last = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = units[i];
        char32_t folded;
        if (unit < 0x80) {
            folded = unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
        } else if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last)) {
            folded = QChar::toCaseFolded(QChar::surrogateToUcs4(static_cast<char16_t>(last), unit));
        } else {
            folded = QChar::toCaseFolded(static_cast<char32_t>(unit));
        }
        last = unit;
        key[static_cast<std::size_t>(i)] = folded;
    }
    return key;
}

}  // namespace

void SortNames(QStringList& names) {
    // Keys made once per name: folding case inside each of the n log n comparisons
    // was most of the time a large folder took to open.
    std::vector<std::pair<std::u32string, QString>> keyed;
    keyed.reserve(static_cast<std::size_t>(names.size()));
    for (QString& name : names) keyed.emplace_back(FoldedKey(name), std::move(name));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    for (qsizetype i = 0; i < names.size(); ++i) names[i] = std::move(keyed[static_cast<std::size_t>(i)].second);
}

void ChangeWorkingFolder(const QString& folder) {
    if (::chdir(rtl::EncodeFileName(folder).c_str()) != 0) Raise(folder, errno);
}

}  // namespace toolkit
