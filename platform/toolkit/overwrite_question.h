#pragma once
// The engine's question before it replaces an existing file (when the overwrite
// option is off): "Replace existing file …?" with Yes, No, Yes to All, No to All.
// Application-modal, above the main window (not its child: it stays usable while
// the main window is disabled); closing it without an answer counts as No.
#include <QString>

#include "../engine/engine_ui.h"

class QWidget;

namespace toolkit {

// The question's text for `path`.
QString OverwriteQuestionText(const QString& path);

// Asks about `path` above `owner` and waits for the answer.
OverwriteAnswer AskOverwrite(QWidget* owner, const QString& path);

}  // namespace toolkit
