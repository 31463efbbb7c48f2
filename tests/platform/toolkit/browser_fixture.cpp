/*
 * Builds a temporary tree of real files, links and a named pipe, and takes from the process its
 * right to pass over file permissions. Tree makes its files through WriteFile, and a failed write,
 * link or pipe ends in std::runtime_error.
 */
#include "browser_fixture.h"

#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace browser_fixture {

void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

Tree::Tree() {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary folder");
    for (const char* name :
         {"A.ZIP", "b.zip", "c.Zip", ".hidden.zip", "a.zip.txt", "notes.txt", "README"})
        WriteFile(Path(QString::fromUtf8(name)));
    WriteFile(Path("Sub1/inner.zip"));
    QDir(Root()).mkpath("sub2");
    QDir(Root()).mkpath(".hiddendir");
    // Link targets are stored as written and resolve from the link's own folder, so b.zip means
    // the one beside link.zip.
    if (symlink("b.zip", Path("link.zip").toUtf8().constData()) != 0 ||
        symlink("gone.zip", Path("dangling.zip").toUtf8().constData()) != 0 ||
        symlink("Sub1", Path("linkdir").toUtf8().constData()) != 0 ||
        mkfifo(Path("pipe.zip").toUtf8().constData(), 0600) != 0)
        throw std::runtime_error(std::string("cannot make links: ") + std::strerror(errno));
}

void MakeFilePermissionsApply() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
        // Capabilities are bits in 32-bit words: CAP_DAC_READ_SEARCH is 2, so bit 2 of data[0] is
        // cleared.
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        syscall(SYS_capset, &header, data);
    }
    // The outcome is tested, not the result of capset: a folder of mode 0 must refuse opendir.
    QTemporaryDir probe;
    const QByteArray locked = (probe.path() + "/locked").toUtf8();
    mkdir(locked.constData(), 0);
    DIR* opened = opendir(locked.constData());
    const bool applies = opened == nullptr;
    if (opened) closedir(opened);
    // Access comes back before the throw, so that the temporary folder can be removed.
    chmod(locked.constData(), 0700);
    if (!applies) throw std::runtime_error("file permissions do not apply to this process");
}

}  // namespace browser_fixture
