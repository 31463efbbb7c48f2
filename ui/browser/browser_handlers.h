// The browser's handlers: what the main window does on top of its linked folder list,
// file list, drive box and filter box, on the panel areas and on the browse area.
//
// Each handler works on the window through BrowserWindow and reports nothing itself: a
// failure of a control (a folder that vanished, one that cannot be read, an empty name
// confirmed in the folder dialog) is thrown as a std::exception and stops the handler at
// that step; the window's dispatcher shows it in the error box.
#pragma once

#include <QString>

class QWidget;
class TDirectoryListBox;
class TFileListBox;
class TFilterComboBox;

namespace browser {

// What the browser handlers see of the main window.
class BrowserWindow {
  public:
    virtual ~BrowserWindow() = default;

    // The linked lists (FileListBox1, DirectoryListBox1) and the filter box
    // (FilterComboBox1).
    virtual TFileListBox& FileList() = 0;
    virtual TDirectoryListBox& DirectoryList() = 0;
    virtual TFilterComboBox& FilterBox() = 0;

    // CurrentFolder: the file list's folder at the last click on it, exactly.
    virtual void SetCurrentFolder(const QString& folder) = 0;

    // The selection label (Label2) and the total label (Label3).
    virtual void SetSelectionText(const QString& text) = 0;
    virtual void SetTotalText(const QString& text) = 0;

    // The member list (ZipList): removes every row; its height in pixels (the top edge
    // stays where it is).
    virtual void ClearMemberRows() = 0;
    virtual int MemberListHeight() const = 0;
    virtual void SetMemberListHeight(int height) = 0;

    // The target folder box (Edit1).
    virtual void SetTargetText(const QString& text) = 0;

    // The window that the folder dialog belongs to.
    virtual QWidget* DialogParent() = 0;

    // The window's whole file-list click: FileListBox1Click below, then the total and the
    // member listing.
    virtual void RunFileListClick() = 0;
};

// The selection label's text for `count` selected names: "1 Item Selected", otherwise
// "<count> Items Selected" (0 included).
QString SelectionText(int count);

// The panel steps: 25 pixels, up while the list is higher than 50, down while it is
// lower than 150. Heights off the steps move from where they are.
inline constexpr int kPanelStep = 25;
inline constexpr int kPanelTop = 50;
inline constexpr int kPanelBottom = 150;

// A click on the file list, the browser's part: CurrentFolder and the selection label.
// The window then runs the total and the member listing.
void FileListBox1Click(BrowserWindow& window);
// A click in the folder list: opens the entry now selected.
void DirectoryListBox1Click(BrowserWindow& window);
// The folder list has moved: empties the member list and both labels.
void DirectoryListBox1Change(BrowserWindow& window);
// A filter entry was chosen: empties both labels, then runs Clear1Click.
void FilterComboBox1Change(BrowserWindow& window);
// A drive was chosen (or the folder list moved to another volume): runs
// FilterComboBox1Change.
void DriveComboBox1Change(BrowserWindow& window);
// "Refresh": the file list reads its folder again; then DirectoryListBox1Change.
void Refresh1Click(BrowserWindow& window);
// "Select All": selects every name, then runs the window's whole file-list click.
void SelectAll1Click(BrowserWindow& window);
// "Clear All Contents": removes every row of the member list.
void Clear1Click(BrowserWindow& window);
// Panel up (Image1Click, Image1DblClick) and panel down (Image3Click, Image3DblClick).
void PanelUp(BrowserWindow& window);
void PanelDown(BrowserWindow& window);
// The browse area: the folder dialog; on OK the target box gets the folder chosen.
void Image4Click(BrowserWindow& window);

}  // namespace browser
