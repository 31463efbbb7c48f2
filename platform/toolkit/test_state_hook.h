#pragma once
// A test-only window of the program onto its own state, for end-to-end runs of the real
// binary in a real X server, where no accessibility bus is at hand. It stays in the
// shipped program because those runs test the installed program itself; it changes
// nothing unless asked for (README, "The test-state hook").
//
// Off unless the environment variable BINDLESTOW_TEST_STATE names a file. Then the state
// is written to that file once as soon as events flow (from then on the signals below
// are handled; a test waits for the file before it sends one), and:
//   SIGUSR1  writes the state of every visible top-level window to that file, as JSON,
//            replacing it at once (written beside it, then renamed): each window's title,
//            whether it is active, modal or minimised,
//            frame and client origin on the screen, and every named widget (and every
//            button and item view, named or not) below it with
//            its class, place (in the window's client area and on the screen), visibility,
//            keyboard focus,
//            enabled state, text, and, for item views, the rows' texts, the selected rows
//            and the screen point of each visible row; every named action with its text
//            and check mark; the menu bar's and open menus' items with their screen
//            points; the process's working folder (its text, and its bytes in hex as
//            "cwdBytes") and whether the busy cursor shows; the control with the
//            keyboard focus and the active window, by name.
//   SIGUSR2  closes the main window, exactly as File > Exit does.
// Both are handled on the user-interface thread, also while a modal box is open.
class QWidget;

namespace toolkit {

// Installs the hook for `mainWindow` when BINDLESTOW_TEST_STATE is set; otherwise does
// nothing. Call once, after the main window exists.
void InstallTestStateHook(QWidget* mainWindow);

}  // namespace toolkit
