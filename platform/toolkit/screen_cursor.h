#pragma once
// The screen-wide cursor: the hourglass (Qt's wait cursor) over every window of the
// program, or the default cursor of each control. Setting the cursor it already shows
// changes nothing, so the settings do not pile up. User-interface thread only.
namespace toolkit {

enum class ScreenCursor { Default, Hourglass };

void SetScreenCursor(ScreenCursor cursor);
ScreenCursor GetScreenCursor();

}  // namespace toolkit
