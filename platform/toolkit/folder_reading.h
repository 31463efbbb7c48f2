#pragma once
// Reading folders as the browser lists show them, and moving the process's working
// folder. Names are kept byte for byte (rtl::DecodeFileName); the texts of failures show
// them by the display-name rule.
#include <QString>
#include <QStringList>
#include <stdexcept>

// A folder that cannot be entered or read. what() is the text for the error box, UTF-8.
class FolderAccessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace toolkit {

// The entries of one folder: names without a path, "." and ".." left out, hidden names
// kept, each list sorted by SortNames. A symbolic link counts as what it points to;
// dangling links and special files (pipes, sockets, devices) are neither.
struct FolderEntries {
    QStringList folders;
    QStringList files;
};

// Reads the folder; throws FolderAccessError with the system's reason when it cannot
// (also when an entry shows that the folder cannot be searched).
FolderEntries ReadFolder(const QString& folder);

// Absolute and cleaned ("." and ".." resolved, no trailing "/" except for the root "/").
// A relative folder is taken from the process's working folder.
QString NormalFolder(const QString& folder);

// Sorts names as the lists show them: without regard to case, ties in byte order.
void SortNames(QStringList& names);

// Makes `folder` the process's working folder; throws FolderAccessError on failure.
void ChangeWorkingFolder(const QString& folder);

}  // namespace toolkit
