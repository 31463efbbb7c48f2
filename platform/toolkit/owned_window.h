#pragma once
// The engine's windows (progress, question, report) are windows of their own, not
// children of the main window: an action disables the main window, and a child
// would be disabled with it, Cancel and all. They are kept above the main window
// as its transient windows instead.
class QWidget;

namespace toolkit {

// Makes the top-level `window` (which has no parent widget) stay above the window
// of `owner` and be placed over it by the window manager. `owner` may be null.
void KeepAbove(QWidget* window, QWidget* owner);

}  // namespace toolkit
