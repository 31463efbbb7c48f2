#pragma once
// The engine's question before it replaces an existing file (when the overwrite
// option is off): "Replace existing file …?" with Yes, No, Yes to All, No to All.
// Modal; closing it without an answer counts as No.
#include <QString>

class QWidget;

namespace toolkit {

enum class OverwriteChoice { Yes, No, YesToAll, NoToAll };

// The question's text for `path`.
QString OverwriteQuestionText(const QString& path);

// Asks about `path` above `parent` and waits for the answer.
OverwriteChoice AskOverwrite(QWidget* parent, const QString& path);

}  // namespace toolkit
