#pragma once
// The default error report: every handler of the program runs through RunHandler.
//
// RunHandler runs `handler`; a failure it throws (any std::exception, whose what() is
// UTF-8 text) stops it at that point and is shown in the error box: a modal message
// box captioned with the application title, stop icon, one OK button, showing the
// failure's text with a "." added when the text is not empty and its last character's
// code is above that of ".". The box goes through the message seam of
// message_dialogs.h as MessageKind::ErrorReport. Afterwards the program takes the next
// event as usual. Nothing escapes RunHandler.
#include <QString>
#include <functional>

namespace toolkit {

// Returns true when `handler` ran to its end, false when it failed (and was reported).
bool RunHandler(const std::function<void()>& handler);

// The error box's text for a failure's text (the "." rule).
QString ErrorReportText(const QString& failureText);

// Shows the error box for `failureText`.
void ReportError(const QString& failureText);

}  // namespace toolkit
