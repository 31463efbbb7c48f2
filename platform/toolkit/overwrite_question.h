#pragma once
// The engine's question before it replaces an existing file (when the overwrite
// option is off): "Replace existing file …?" with the size and date of the file there
// and of the member that would replace it, and the answers Yes, No, Yes to All, No to
// All and Cancel. Cancel ends the whole command, as the progress window's Cancel does;
// Esc and the close box mean Cancel too. Application-modal, above the main window (not
// its child: it stays usable while the main window is disabled).
#include <QString>

#include "../engine/engine_ui.h"

class QWidget;

namespace toolkit {

// The question's text for `path`.
QString OverwriteQuestionText(const QString& path);
// The lines under it: the sizes and modification dates of both files, in local time.
QString OverwriteDetailsText(const OverwriteQuery& query);

// Asks about the file shown as `path` above `owner` and waits for the answer.
OverwriteAnswer AskOverwrite(QWidget* owner, const QString& path, const OverwriteQuery& query);

}  // namespace toolkit
