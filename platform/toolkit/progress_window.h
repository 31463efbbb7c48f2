#pragma once
// The engine's progress window: shown above the main window while a long
// extraction or zip runs, with the archive's name, the member being worked on, a
// bar, and a Cancel button. It is a window of its own above the main window, not its
// child, so that it stays usable while the main window is disabled (the main window
// takes no input then, but still repaints). It is not modal, so that the main
// window's close box still reaches the main window, which cancels the command and
// closes once it has stopped. Cancel, Esc and the close box all cancel.
#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace toolkit {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    // Above the window of `owner` (may be null).
    explicit ProgressWindow(QWidget* owner = nullptr);

    // Shows what the engine is doing now: `done` of `total` bytes.
    void Show(const QString& archive, const QString& member, std::uint64_t done, std::uint64_t total);
    // Whether Cancel was pressed.
    bool CancelRequested() const { return m_cancelRequested; }

    QLabel* ArchiveLabel() const { return m_archive; }
    QLabel* MemberLabel() const { return m_member; }
    QProgressBar* Bar() const { return m_bar; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    // Closing the window from its title bar cancels, as the button does.
    void reject() override;

private:
    QLabel* m_archive;
    QLabel* m_member;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QString m_shownArchive, m_shownMember;  // the texts the labels show, before eliding
    bool m_cancelRequested = false;
};

}  // namespace toolkit
