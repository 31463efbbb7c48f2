// Folder trees for the browser tests, made of real files in a temporary folder, and the
// process conditions they need.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <stdexcept>

namespace browser_fixture {

// Writes `content` to `path`, making missing folders.
void WriteFile(const QString& path, const QByteArray& content = "x");

// The tree the browser tests share, below Root():
//   A.ZIP  b.zip  c.Zip  .hidden.zip  a.zip.txt  notes.txt  README  link.zip -> b.zip
//   dangling.zip -> (nothing)  pipe.zip (a named pipe)
//   Sub1/ (inner.zip)  sub2/  .hiddendir/  linkdir -> Sub1
struct Tree {
    Tree();
    QString Root() const { return QDir::cleanPath(m_dir.path()); }
    QString Path(const QString& relative) const { return Root() + QLatin1Char('/') + relative; }

    QTemporaryDir m_dir;
};

// Names in that tree per mask, in the order the file list shows them.
inline const QStringList kZipNames{".hidden.zip", "A.ZIP", "b.zip", "c.Zip", "link.zip"};
inline const QStringList kAllNames{".hidden.zip", "A.ZIP",    "a.zip.txt", "b.zip",
                                   "c.Zip",       "link.zip", "notes.txt", "README"};
inline const QStringList kSubfolders{".hiddendir", "linkdir", "Sub1", "sub2"};

// Takes from this process the right to pass over file permissions (root has it), so that
// a folder without read permission fails here as it does for any user. Throws when
// permissions still do not apply afterwards.
void MakeFilePermissionsApply();

// Restores the working folder that was current when it was made.
class WorkingFolderGuard {
  public:
    WorkingFolderGuard() : m_folder(QDir::currentPath()) {}
    ~WorkingFolderGuard() { QDir::setCurrent(m_folder); }

  private:
    QString m_folder;
};

}  // namespace browser_fixture
