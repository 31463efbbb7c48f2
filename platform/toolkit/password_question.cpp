/*
 * Asks for an archive password in a modal dialog and hands the answer back through a caller's
 * buffer. AskPassword builds a new dialog for each question and runs Ask, which blocks in exec().
 * The button handlers only record the choice and end the dialog; Ask then copies the text out if
 * the choice was Ok.
 */
#include "password_question.h"

#include <string.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "owned_window.h"

namespace toolkit {

QString PasswordQuestionText(const QString& archive, const QString& member, bool wrong) {
    // Both names are filled in by one arg() call, so a member name that itself contains "%2" is
    // shown as it is and not replaced by the archive name.
    return wrong ? QStringLiteral("Wrong password for %1 in %2.\nEnter the password again:").arg(member, archive)
                 : QStringLiteral("%1 in %2 is encrypted.\nEnter its password:").arg(member, archive);
}

PasswordQuestion::PasswordQuestion(QWidget* owner, const QString& archive, const QString& member, bool wrong)
    : QDialog(nullptr) {
    setObjectName("PasswordQuestion");
    setWindowTitle(QCoreApplication::applicationName());
    setWindowModality(Qt::ApplicationModal);
    KeepAbove(this, owner);

    auto* text = new QLabel(PasswordQuestionText(archive, member, wrong), this);
    text->setObjectName("PasswordText");
    // Names come from the archive, so they are shown literally; with automatic format detection a
    // name such as "<b>x" could be rendered as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("Password");
    m_edit->setEchoMode(QLineEdit::Password);
    // What a screen reader reads: the edit named for what it takes, the question as
    // the window's description, read when the window appears.
    m_edit->setAccessibleName(QStringLiteral("Password"));
    m_edit->setAccessibleDescription(text->text());
    setAccessibleDescription(text->text());
    // The limit counts UTF-16 units, each of which takes at most 3 bytes in UTF-8, so the longest
    // password is 255 * 3 = 765 bytes plus the NUL.
    m_edit->setMaxLength(kMaxLength);
    // No input method may see or remember what is typed.
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_skip = buttons->addButton(QStringLiteral("&Skip Archive"), QDialogButtonBox::RejectRole);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_ok->setObjectName("OkButton");
    m_skip->setObjectName("SkipButton");
    m_cancel->setObjectName("CancelButton");
    m_skip->setAccessibleDescription(QStringLiteral("Skips the rest of this archive"));
    m_cancel->setAccessibleDescription(QStringLiteral("Stops the whole command"));
    m_ok->setDefault(true);
    // Each button has its own handler because Skip and Cancel both have the reject role: the box's
    // rejected signal could not tell them apart.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_choice = PasswordAnswer::Ok;
        accept();
    });
    connect(m_skip, &QPushButton::clicked, this, [this] {
        m_choice = PasswordAnswer::Skip;
        reject();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_choice = PasswordAnswer::Cancel;
        reject();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    m_edit->setFocus();
}

PasswordAnswer PasswordQuestion::Ask(char* buffer, std::size_t size) {
    if (buffer && size > 0) buffer[0] = '\0';
    // Set before exec() because those two ways out run no button handler; it also drops the choice
    // of an earlier call.
    m_choice = PasswordAnswer::Cancel;  // Escape or the close box
    exec();
    if (m_choice == PasswordAnswer::Ok && buffer && size > 0) {
        QByteArray bytes = m_edit->text().toUtf8();
        // One byte is kept for the NUL: with a size of 8 and 10 bytes of password, 7 are copied.
        // An empty password still returns Ok, so the caller must go by the answer and not by an
        // empty buffer.
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), size - 1);
        memcpy(buffer, bytes.constData(), length);
        buffer[length] = '\0';
        // A plain memset on a buffer about to be destroyed may be optimised away; explicit_bzero
        // may not.
        explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    m_edit->clear();
    return m_choice;
}

PasswordAnswer AskPassword(QWidget* owner, const QString& archive, const QString& member, bool wrong,
                           char* buffer, std::size_t size) {
    PasswordQuestion question(owner, archive, member, wrong);
    return question.Ask(buffer, size);
}

}  // namespace toolkit
