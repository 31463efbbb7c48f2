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
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) Raise(folder, errno);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat info {};
        if (fstatat(fd, name, &info, 0) != 0) {
            // The entry itself is there (it was just listed): when even its own link cannot
            // be looked at, the folder cannot be searched, and nothing in it can be used.
            struct stat link {};
            if (fstatat(fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES) Raise(folder, EACCES);
            continue;  // a dangling link, or one removed meanwhile
        }
        if (S_ISDIR(info.st_mode))
            entries.folders << rtl::DecodeFileName(std::string_view(name));
        else if (S_ISREG(info.st_mode))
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

void SortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
}

void ChangeWorkingFolder(const QString& folder) {
    if (::chdir(rtl::EncodeFileName(folder).c_str()) != 0) Raise(folder, errno);
}

}  // namespace toolkit
