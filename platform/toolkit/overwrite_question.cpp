#include "overwrite_question.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "owned_window.h"

namespace toolkit {

QString OverwriteQuestionText(const QString& path) {
    return QStringLiteral("Replace existing file %1?").arg(path);
}

OverwriteAnswer AskOverwrite(QWidget* owner, const QString& path) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), OverwriteQuestionText(path),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll);
    box.setObjectName("OverwriteQuestion");
    box.setAccessibleDescription(box.text());  // read by a screen reader as the box appears
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    KeepAbove(&box, owner);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return OverwriteAnswer::Yes;
        case QMessageBox::YesToAll:
            return OverwriteAnswer::YesToAll;
        case QMessageBox::NoToAll:
            return OverwriteAnswer::NoToAll;
        default:
            return OverwriteAnswer::No;
    }
}

}  // namespace toolkit
