#include "overwrite_question.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace toolkit {

QString OverwriteQuestionText(const QString& path) {
    return QStringLiteral("Replace existing file %1?").arg(path);
}

OverwriteChoice AskOverwrite(QWidget* parent, const QString& path) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), OverwriteQuestionText(path),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll, parent);
    box.setObjectName("OverwriteQuestion");
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return OverwriteChoice::Yes;
        case QMessageBox::YesToAll:
            return OverwriteChoice::YesToAll;
        case QMessageBox::NoToAll:
            return OverwriteChoice::NoToAll;
        default:
            return OverwriteChoice::No;
    }
}

}  // namespace toolkit
