// Opening paths given from outside the window: the program's command line (a file
// manager's "Open with") and files dropped on the window. The browser shows one folder
// at a time, so the paths are sorted first:
//
//   - the first path that exists decides the folder: a folder is opened itself, a file
//     opens the folder it lies in;
//   - every later file of that folder is selected with it;
//   - everything else is left out, each with its reason: a path that does not exist or
//     cannot be looked at, a file or folder elsewhere, a name the file list does not
//     show (a pipe, a device).
//
// Opening then works as the user would: the folder list moves to the folder (which
// empties the member list and the labels), the filter box shows every file given when
// its entry does not (the first entry that does), the names are selected, and the
// window's whole file-list click runs (label, total, listing). When paths were left
// out, one warning names each with its reason.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace browser {

class BrowserWindow;

// A path that was not opened, and why, in plain words.
struct LeftOut {
    QString path;
    QString reason;
};

// What opening a list of paths comes to.
struct OpenPlan {
    QString folder;        // the folder to open; empty when no path could be used
    QStringList names;     // the files of `folder` to select, in the order given, once each
    std::vector<LeftOut> leftOut;
};

// Sorts `paths` (names as rtl::DecodeFileName gives them; a relative path is taken from
// `base`) by looking at the file system now.
OpenPlan PlanOpening(const QStringList& paths, const QString& base);

// The warning's text for what was left out.
QString LeftOutText(const std::vector<LeftOut>& leftOut);

// Opens `plan` in the window as described above; the names that the file list does not
// show are added to the plan's leftOut. Throws FolderAccessError (nothing changed) when
// the folder cannot be entered or read. Does not show the warning.
void OpenPlanned(BrowserWindow& window, OpenPlan& plan);

// The paths of a text/uri-list (RFC 2483) that are local files ("file:" with no host or
// "localhost"), as rtl::DecodeFileName gives their bytes; other lines are skipped.
QStringList LocalPathsOfUriList(const QByteArray& uriList);

}  // namespace browser
