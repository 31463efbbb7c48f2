// The modal folder dialog: a folder name box above a folder list, a greyed file list and
// a drive box (the browser controls, linked as in the main window), with OK and Cancel.
// The name box shows the folder list's folder and follows it; the user may type a name
// instead, absolute or relative to the folder shown.
//
// SelectDirectory runs it and returns whether the user confirmed it:
//  - it opens at `directory` when that names an existing folder, otherwise at the
//    process's working folder; its folder list changes the working folder like any other;
//  - with AllowCreate a name that is no existing folder may be confirmed; with Prompt as
//    well, confirming such a name asks whether to create it (Yes, No) and the dialog
//    stays open unless the answer is Yes; without AllowCreate it says the folder does
//    not exist and stays open;
//  - with PerformCreate, after OK the folder is created with its missing parents; a
//    creation that fails is not reported, the name is returned all the same;
//  - on OK `directory` receives the name exactly as typed when it is absolute, or joined
//    to the folder shown when it is relative, untrimmed; on Cancel it is left alone;
//  - names are kept as the lists keep them (rtl::DecodeFileName): a folder whose name is
//    not valid UTF-8 is taken, tested, created and given back with its exact bytes, and
//    the questions show it by the display-name rule;
//  - an empty name confirmed closes the dialog and throws FolderAccessError ("The
//    folder name is empty"), leaving `directory` alone.
// The program has no help system: no help context shows a Help button.
//
// The dialog's widgets carry object names so that a test (or an accessibility tool) can
// drive it while it runs: "FolderName", "Folders", "Files", "Drives", "OK", "Cancel";
// the create question is a QMessageBox child of the dialog named "CreateQuestion", and
// the note on a missing folder (without AllowCreate) one named "MissingFolder".
#pragma once

#include <QDialog>
#include <QString>

#include "t_directory_list_box.h"

class QLineEdit;
class QPushButton;
class TDriveComboBox;
class TFileListBox;

struct TSelectDirOpts {
    bool AllowCreate = false;
    bool PerformCreate = false;
    bool Prompt = false;
};

bool SelectDirectory(QString& directory, TSelectDirOpts options, int helpContext,
                     QWidget* parent = nullptr);

class TFolderDialog : public QDialog {
    Q_OBJECT

  public:
    TFolderDialog(const QString& startFolder, TSelectDirOpts options, QWidget* parent = nullptr);
    ~TFolderDialog() override;

    // The name to return, as SelectDirectory returns it ("" when the box is empty).
    QString ChosenFolder() const;

    // OK: applies the rules above; closes only when the name may be confirmed.
    void accept() override;

    QLineEdit* FolderName = nullptr;
    TDirectoryListBox* Folders = nullptr;
    TFileListBox* Files = nullptr;
    TDriveComboBox* Drives = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

  private:
    TSelectDirOpts m_options;
};
