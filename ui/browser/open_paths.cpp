/*
 * Sorts paths from outside into one folder and a set of names, then applies them to the browser
 * window. For a drop, LocalPathsOfUriList first turns the dragged list into paths. PlanOpening
 * reads only the file system and fills an OpenPlan; OpenPlanned then drives the window from it.
 * OpenPlanned may add to the plan's leftOut, so LeftOutText has to be called after it for a
 * complete warning.
 */
#include "open_paths.h"

#include <sys/stat.h>

#include <QDir>
#include <QSysInfo>
#include <cerrno>
#include <cstring>

#include "browser_handlers.h"
#include "display_name.h"
#include "file_name.h"
#include "t_directory_list_box.h"
#include "t_file_list_box.h"
#include "t_filter_combo_box.h"

namespace browser {

namespace {

// An absolute path ignores the base. cleanPath works on the text alone and drops a trailing slash,
// so "/a/" and "/a" compare equal in PlanOpening; base "/home/u" with "../x.zip" gives
// "/home/x.zip".
QString Absolute(const QString& path, const QString& base) {
    if (path.startsWith(QLatin1Char('/'))) return QDir::cleanPath(path);
    return QDir::cleanPath(base + QLatin1Char('/') + path);
}

// The folder a file lies in, and its name: "/a/b.zip" gives "/a" and "b.zip", "/b.zip"
// gives "/" and "b.zip".
std::pair<QString, QString> SplitFile(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// ENOTDIR arises when a file stands where the path needs a folder, as in "/a/b.zip/c", so nothing
// can exist there either.
QString Missing(int error) {
    if (error == ENOENT || error == ENOTDIR) return QStringLiteral("does not exist");
    return QStringLiteral("cannot be looked at (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

OpenPlan PlanOpening(const QStringList& paths, const QString& base) {
    OpenPlan plan;
    for (const QString& given : paths) {
        const QString path = Absolute(given, base);
        struct stat status {};
        // stat follows symbolic links, so a link to a folder counts as a folder, under the link's
        // own path.
        if (stat(rtl::EncodeFileName(path).c_str(), &status) != 0) {
            plan.leftOut.push_back({path, Missing(errno)});
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // A path that failed above never gets here, so it cannot decide the folder. The same
            // folder given again is passed over without a reason.
            if (plan.folder.isEmpty()) {
                plan.folder = path;
            } else if (path != plan.folder) {
                plan.leftOut.push_back({path, QStringLiteral("a folder other than %1").arg(plan.folder)});
            }
            continue;
        }
        const auto [folder, name] = SplitFile(path);
        if (plan.folder.isEmpty()) plan.folder = folder;
        if (folder != plan.folder) {
            plan.leftOut.push_back({path, QStringLiteral("not in %1").arg(plan.folder)});
        } else if (!plan.names.contains(name)) {
            plan.names << name;
        }
    }
    return plan;
}

QString LeftOutText(const std::vector<LeftOut>& leftOut) {
    QStringList lines{leftOut.size() == 1 ? QStringLiteral("This was not opened (one folder is shown at a time):")
                                          : QStringLiteral("These were not opened (one folder is shown at a time):")};
    for (const LeftOut& item : leftOut) lines << rtl::DisplayName(item.path) + QStringLiteral(": ") + item.reason;
    return lines.join(QLatin1Char('\n'));
}

void OpenPlanned(BrowserWindow& window, OpenPlan& plan) {
    if (plan.folder.isEmpty()) return;
    window.DirectoryList().SetDirectory(plan.folder);
    TFileListBox& files = window.FileList();

    // The filter box shows every name given: its entry when it does, else the first
    // entry that does (a file given by name is meant to be seen).
    const auto shownBy = [&](const QString& mask) {
        // With no names, as when only a folder was given, every mask passes and the filter box
        // stays as it is.
        for (const QString& name : plan.names)
            if (!TFileListBox::MatchesMask(name, mask)) return false;
        return true;
    };
    TFilterComboBox& filter = window.FilterBox();
    // The entry is chosen before any index is looked up, since the mask decides which names the
    // list holds. For "a.zip" and "b.txt" under "*.zip", the entry "*.*" is taken; if no entry
    // fits all names, the filter stays and the hidden names are left out below.
    if (!shownBy(files.Mask())) {
        const QStringList masks = filter.Masks();
        for (int entry = 0; entry < masks.size(); ++entry) {
            if (shownBy(masks[entry])) {
                filter.ChooseEntry(entry);
                break;
            }
        }
    }

    // Exactly the names given end up selected.
    for (int index = 0; index < files.Count(); ++index)
        if (files.Selected(index)) files.SetSelected(index, false);
    int selected = 0;
    for (const QString& name : plan.names) {
        int index = 0;
        while (index < files.Count() && files.Name(index) != name) ++index;
        if (index == files.Count()) {
            plan.leftOut.push_back({QDir(plan.folder).filePath(name), QStringLiteral("not a file the file list shows")});
            continue;
        }
        files.SetSelected(index, true);
        ++selected;
    }
    // Run once after the loop, so that the total and the listing cover the whole selection.
    if (selected > 0) window.RunFileListClick();
}

QStringList LocalPathsOfUriList(const QByteArray& uriList) {
    QStringList paths;
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed();  // lines end in CR LF; a URI holds no blanks
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (!line.toLower().startsWith("file:")) continue;
        QByteArray rest = line.mid(5);
        if (rest.startsWith("//")) {
            const qsizetype slash = rest.indexOf('/', 2);
            if (slash < 0) continue;
            const QByteArray host = rest.mid(2, slash - 2).toLower();
            // This machine's own name is accepted too, in any letter case.
            if (!host.isEmpty() && host != "localhost" && host != QSysInfo::machineHostName().toUtf8().toLower())
                continue;
            rest = rest.mid(slash);
        }
        if (!rest.startsWith('/')) continue;
        // The path's bytes exactly: percent escapes give any byte, UTF-8 or not.
        const QByteArray bytes = QByteArray::fromPercentEncoding(rest);
        // A zero byte would end the C string given to stat, which would then look at a shorter
        // path.
        if (bytes.contains('\0')) continue;
        paths << rtl::DecodeFileName(bytes);
    }
    return paths;
}

}  // namespace browser
