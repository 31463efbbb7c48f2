#pragma once
// Gives the keyboard focus back after a handler: whatever the handler showed (its
// message boxes, the engine's windows, the About box, the folder dialog) or
// disabled (the main window while an action runs), the control that had the
// focus before it has it again afterwards, in a window that is active again, so a
// keyboard-only user goes on where they were.
#include <QPointer>
#include <QWidget>

namespace toolkit {

class FocusKeeper {
public:
    // Remembers the control of `window` that has (or last had) the focus.
    explicit FocusKeeper(QWidget* window);
    // Gives it the focus again, when the window and the control are still shown and
    // enabled and no modal window is up.
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

}  // namespace toolkit
