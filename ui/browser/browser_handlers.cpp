#include "browser_handlers.h"

#include "folder_dialog.h"
#include "t_directory_list_box.h"
#include "t_file_list_box.h"

namespace browser {

QString SelectionText(int count) {
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" Item Selected") : QStringLiteral(" Items Selected"));
}

void FileListBox1Click(BrowserWindow& window) {
    TFileListBox& files = window.FileList();
    // The folder exactly: a folder's name may begin or end with blanks.
    window.SetCurrentFolder(files.Directory());
    window.SetSelectionText(SelectionText(files.SelCount()));
}

void DirectoryListBox1Click(BrowserWindow& window) { window.DirectoryList().OpenCurrent(); }

void DirectoryListBox1Change(BrowserWindow& window) {
    window.ClearMemberRows();
    window.SetSelectionText(QString());
    window.SetTotalText(QString());
}

void FilterComboBox1Change(BrowserWindow& window) {
    window.SetSelectionText(QString());
    window.SetTotalText(QString());
    Clear1Click(window);
}

void DriveComboBox1Change(BrowserWindow& window) { FilterComboBox1Change(window); }

void Refresh1Click(BrowserWindow& window) {
    TFileListBox& files = window.FileList();
    // Passed on to the folder list; nothing changes when the two agree, as they do.
    files.SetDirectory(window.DirectoryList().Directory());
    files.ReadFileNames();
    DirectoryListBox1Change(window);
}

void SelectAll1Click(BrowserWindow& window) {
    // Every index from the first to the last, selected in one step: a name at a time
    // costs time in proportion to the names already selected.
    window.FileList().SelectAllNames();
    window.RunFileListClick();
}

void Clear1Click(BrowserWindow& window) { window.ClearMemberRows(); }

void PanelUp(BrowserWindow& window) {
    const int height = window.MemberListHeight();
    if (height > kPanelTop) window.SetMemberListHeight(height - kPanelStep);
}

void PanelDown(BrowserWindow& window) {
    const int height = window.MemberListHeight();
    if (height < kPanelBottom) window.SetMemberListHeight(height + kPanelStep);
}

void Image4Click(BrowserWindow& window) {
    QString folder;  // empty: the dialog opens at the working folder
    TSelectDirOpts options;
    options.AllowCreate = true;
    options.PerformCreate = true;
    options.Prompt = true;
    if (SelectDirectory(folder, options, 0, window.DialogParent())) window.SetTargetText(folder);
}

}  // namespace browser
