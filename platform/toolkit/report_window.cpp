/*
 * Shows a list of result lines in a read-only text box under a heading and blocks until the user
 * closes it. ShowReport builds the window on the stack and runs it; the constructor does all the
 * set-up, so nothing has to be called between the two.
 */
#include "report_window.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "owned_window.h"

namespace toolkit {

ReportWindow::ReportWindow(QWidget* owner, const QStringList& lines, const QString& heading)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_text(new QPlainTextEdit(this)) {
    setObjectName("EngineReport");
    setWindowTitle(QCoreApplication::applicationName());
    setWindowModality(Qt::ApplicationModal);
    // A given heading wins; otherwise one line gets the singular wording, and any other number,
    // zero included, the plural.
    auto* headingLabel = new QLabel(
        !heading.isEmpty() ? heading : lines.size() == 1 ? tr("This did not succeed:") : tr("These did not succeed:"),
        this);
    headingLabel->setObjectName("ReportHeading");
    m_text->setObjectName("ReportText");
    m_text->setReadOnly(true);
    // Comes after setReadOnly, which chooses interaction flags of its own and would replace these.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setPlainText(lines.join(QLatin1Char('\n')));
    m_text->setMinimumSize(460, 140);
    // What a screen reader reads: the list named by its heading, and the whole text as
    // the window's description, read when the window appears.
    m_text->setAccessibleName(headingLabel->text());
    setAccessibleDescription(headingLabel->text() + QLatin1Char('\n') + m_text->toPlainText());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ReportOk");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headingLabel);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // The focus goes to OK and not to the text, so that Return or Space closes the report at once;
    // Tab still reaches the text for copying.
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    KeepAbove(this, owner);
}

void ShowReport(QWidget* owner, const QStringList& lines, const QString& heading) {
    ReportWindow window(owner, lines, heading);
    window.exec();
}

}  // namespace toolkit
