#pragma once
// Keeps the program's modal boxes within the user's reach. While a modal box (the About
// box, a message box, a question, the folder dialog, the engine's windows) is open, the
// windows it blocks take no input; when the box is minimised or lies behind other
// windows anyway, a click on a blocked window or a key pressed in it brings the box
// back to the front, restored and active, so that no window ever sits blocked with no
// box in sight. The same holds for a window that is disabled while a window of its own
// is shown above it (the main window during an unzip or zip, under the engine's
// progress window).
//
// Realised on X11 (the platform's "xcb" connection), where the window system delivers
// the click on the blocked window; elsewhere it does nothing.
namespace toolkit {

// Installs the watch for the application; call once, after the application object
// exists. Further calls do nothing.
void KeepModalBoxesInReach();

}  // namespace toolkit
