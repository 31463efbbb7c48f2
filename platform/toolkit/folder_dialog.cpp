/*
 * Lets the user pick or type a folder in a modal dialog and hands the name back. The drive box is
 * linked to the folder list, which in turn feeds the file list and the name box. ChosenFolder
 * reads the name box and uses the list only as the base for a relative name. Confirming decides
 * whether that name may leave the dialog; SelectDirectory then refuses an empty one, makes missing
 * folders if asked and writes the result. No folder is created while the dialog is still open.
 */
#include "folder_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "display_name.h"
#include "error_report.h"
#include "file_name.h"
#include "folder_join.h"
#include "t_drive_combo_box.h"
#include "t_file_list_box.h"

namespace {

// Folder names reach the system as their exact bytes (rtl::EncodeFileName), so that a
// name that is not valid UTF-8 names the very folder the lists showed.
bool IsFolder(const QString& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder, while a dangling link
    // or an unreadable path counts as none.
    return stat(rtl::EncodeFileName(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` with its missing parents; a failure is left for the caller to ignore.
void MakeFolders(const QString& path) {
    const std::string bytes = rtl::EncodeFileName(path);
    std::size_t end = 0;
    while (end != std::string::npos) {
        // Searching from end + 1 skips a leading "/". For "/a/b" the steps are "/a" and then, once
        // find returns npos, the whole "/a/b", so each parent exists before its child is made.
        end = bytes.find('/', end + 1);
        const std::string step = bytes.substr(0, end);
        struct stat st {};
        if (step.empty() || stat(step.c_str(), &st) == 0) continue;
        // EEXIST is no failure: something else may have made the folder between the stat and the
        // mkdir.
        if (mkdir(step.c_str(), 0777) != 0 && errno != EEXIST) return;
    }
}

}  // namespace

TFolderDialog::TFolderDialog(const QString& startFolder, TSelectDirOpts options, QWidget* parent)
    : QDialog(parent), m_options(options) {
    setWindowTitle(QStringLiteral("Select Folder"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    FolderName = new QLineEdit(this);
    FolderName->setObjectName(QStringLiteral("FolderName"));
    Folders = new TDirectoryListBox(this);
    Folders->setObjectName(QStringLiteral("Folders"));
    Files = new TFileListBox(this);
    Files->setObjectName(QStringLiteral("Files"));
    Files->setEnabled(false);
    Drives = new TDriveComboBox(this);
    Drives->setObjectName(QStringLiteral("Drives"));
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OK"));
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("Cancel"));

    auto* nameLabel = new QLabel(QStringLiteral("Folder &name:"), this);
    nameLabel->setBuddy(FolderName);
    auto* foldersLabel = new QLabel(QStringLiteral("&Folders:"), this);
    foldersLabel->setBuddy(Folders);
    auto* filesLabel = new QLabel(QStringLiteral("Files: (*.*)"), this);
    auto* drivesLabel = new QLabel(QStringLiteral("Dri&ves:"), this);
    drivesLabel->setBuddy(Drives);

    auto* grid = new QGridLayout(this);
    grid->addWidget(nameLabel, 0, 0, 1, 2);
    grid->addWidget(FolderName, 1, 0, 1, 2);
    grid->addWidget(foldersLabel, 2, 0);
    grid->addWidget(filesLabel, 2, 1);
    grid->addWidget(Folders, 3, 0);
    grid->addWidget(Files, 3, 1);
    grid->addWidget(drivesLabel, 4, 0);
    grid->addWidget(Drives, 5, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 5, 1);
    resize(440, 320);

    Drives->SetDirList(Folders);
    Folders->SetFileList(Files);
    connect(OkButton, &QPushButton::clicked, this, &TFolderDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &TFolderDialog::reject);
    // As in the main window, a folder opens on a single click or an arrow key.
    connect(Folders, &TDirectoryListBox::Click, this, [this] {
        // The slot is called from Qt's event loop, which exceptions must not pass through, so a
        // folder that cannot be opened is reported here and the dialog stays up.
        try {
            Folders->OpenCurrent();
        } catch (const std::exception& failure) {
            toolkit::ReportError(QString::fromUtf8(failure.what()));
        }
    });
    // Moving in the list replaces whatever the user had typed in the name box.
    connect(Folders, &TDirectoryListBox::Change, this,
            [this] { FolderName->setText(Folders->Directory()); });

    if (!startFolder.isEmpty() && IsFolder(startFolder)) {
        try {
            Folders->SetDirectory(startFolder);
        } catch (const FolderAccessError&) {
            // It stays at the working folder.
        }
    }
    // Filled in directly, because the start folder may have been empty, missing or refused, and
    // the box must show the list's folder in those cases too.
    FolderName->setText(Folders->Directory());
    FolderName->selectAll();
    FolderName->setFocus();
}

TFolderDialog::~TFolderDialog() = default;

QString TFolderDialog::ChosenFolder() const {
    const QString typed = FolderName->text();
    // An empty name is returned as it is; joined to the shown folder, it could no longer be told
    // from a real choice.
    if (typed.isEmpty() || typed.startsWith(QLatin1Char('/'))) return typed;
    return rtl::FolderJoin(Folders->Directory(), typed);
}

void TFolderDialog::accept() {
    const QString chosen = ChosenFolder();
    // An empty name passes too: the dialog closes and SelectDirectory raises the error afterwards.
    if (chosen.isEmpty() || IsFolder(chosen)) {
        QDialog::accept();
        return;
    }
    if (!m_options.AllowCreate) {
        QMessageBox box(QMessageBox::Information, windowTitle(),
                        QStringLiteral("The folder \"%1\" does not exist.").arg(rtl::DisplayName(chosen)),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("MissingFolder"));
        box.exec();
        return;
    }
    // Reached only with AllowCreate set, so Prompt has no effect on its own. Without Prompt, a
    // missing folder is accepted with no question.
    if (m_options.Prompt) {
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        QStringLiteral("The folder \"%1\" does not exist. Create it?").arg(rtl::DisplayName(chosen)),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("CreateQuestion"));
        box.setDefaultButton(QMessageBox::Yes);
        // Esc or closing the question counts as No, which returns to the open dialog with the
        // typed name kept.
        if (box.exec() != QMessageBox::Yes) return;
    }
    QDialog::accept();
}

bool SelectDirectory(QString& directory, TSelectDirOpts options, int /*helpContext*/,
                     QWidget* parent) {
    TFolderDialog dialog(directory, options, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    // The dialog is hidden by now but its widgets live until the function returns, so the name can
    // still be read from them.
    const QString chosen = dialog.ChosenFolder();
    // Thrown before the assignment below, so the caller's string keeps its old value.
    if (chosen.isEmpty()) throw FolderAccessError("The folder name is empty");
    // A folder that cannot be made is not reported; the name is returned all the same.
    if (options.PerformCreate && !IsFolder(chosen)) MakeFolders(chosen);
    directory = chosen;
    return true;
}
