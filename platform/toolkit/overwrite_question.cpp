/*
 * Asks whether an existing file may be replaced, showing the size and time of both versions, and
 * turns the button pressed into an OverwriteAnswer. It only asks: no file is touched here, and
 * acting on the answer, including remembering the "to all" ones, is left to the caller.
 */
#include "overwrite_question.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>

#include "owned_window.h"

namespace toolkit {

namespace {

QString SizeAndDate(std::uint64_t size, std::int64_t time) {
    // Digits are grouped by the default locale, so 1234567 reads "1,234,567 bytes" in US English.
    const QString bytes = size == 1 ? QStringLiteral("1 byte")
                                    : QStringLiteral("%1 bytes").arg(QLocale().toString(static_cast<qulonglong>(size)));
    // The time is in seconds since 1970 UTC and is shown in local time.
    const QString date = QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("%1, modified %2").arg(bytes, date);
}

}  // namespace

QString OverwriteQuestionText(const QString& path) {
    return QStringLiteral("Replace existing file %1?").arg(path);
}

QString OverwriteDetailsText(const OverwriteQuery& query) {
    return QStringLiteral("Existing file: %1\nFrom the archive: %2")
        .arg(SizeAndDate(query.existingSize, query.existingTime), SizeAndDate(query.newSize, query.newTime));
}

OverwriteAnswer AskOverwrite(QWidget* owner, const QString& path, const OverwriteQuery& query) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), OverwriteQuestionText(path),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::NoToAll |
                        QMessageBox::Cancel);
    box.setObjectName("OverwriteQuestion");
    box.setInformativeText(OverwriteDetailsText(query));
    box.setAccessibleDescription(box.text());  // read by a screen reader as the box appears
    // Enter pressed straight away therefore answers No, not a replacement.
    box.setDefaultButton(QMessageBox::No);
    // Esc and the close box answer with the escape button.
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::ApplicationModal);
    // Done before exec, which does not return until the question is answered.
    KeepAbove(&box, owner);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return OverwriteAnswer::Yes;
        case QMessageBox::YesToAll:
            return OverwriteAnswer::YesToAll;
        case QMessageBox::NoToAll:
            return OverwriteAnswer::NoToAll;
        case QMessageBox::No:
            return OverwriteAnswer::No;
        // Takes in the Cancel button, Esc and the close box, so no unexpected result can count as
        // leave to overwrite.
        default:
            return OverwriteAnswer::Cancel;
    }
}

}  // namespace toolkit
