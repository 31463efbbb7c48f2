#pragma once
// The engine's question for the password of an encrypted archive: it names the
// archive and the member met, takes the password with echo off, and offers OK, Skip
// (the rest of this archive) and Cancel (the whole command). After a wrong password
// it says so and asks again. Application-modal, above the main window (not its
// child: it stays usable while the main window is disabled); closing it without an
// answer counts as Cancel.
//
// The password is handed over as UTF-8 into the caller's buffer; the window's own
// copies (the edit's text and the converted bytes) are cleared before it returns.
#include <QDialog>

#include <cstddef>

#include "../engine/engine_ui.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace toolkit {

// The question's text for `member` of `archive`, the first time or after a wrong password.
QString PasswordQuestionText(const QString& archive, const QString& member, bool wrong);

class PasswordQuestion : public QDialog {
    Q_OBJECT
public:
    // The most characters the edit takes: their UTF-8 form fits in the engine's buffer.
    static constexpr int kMaxLength = 255;

    PasswordQuestion(QWidget* owner, const QString& archive, const QString& member, bool wrong);

    QLineEdit* Edit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* SkipButton() const { return m_skip; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Shows the question and waits. On Ok the password is written into `buffer`
    // (NUL-terminated UTF-8, `size` bytes at most); on the other answers `buffer`
    // is left empty.
    PasswordAnswer Ask(char* buffer, std::size_t size);

private:
    QLineEdit* m_edit;
    QPushButton *m_ok, *m_skip, *m_cancel;
    PasswordAnswer m_choice = PasswordAnswer::Cancel;
};

// Asks about `member` of `archive` above `owner` and waits for the answer.
PasswordAnswer AskPassword(QWidget* owner, const QString& archive, const QString& member, bool wrong,
                           char* buffer, std::size_t size);

}  // namespace toolkit
