#pragma once
// The engine's report window: shown once at the end of an unzip or zip in which
// something failed, under a heading that names the command and how much of it had
// problems, listing each failed archive, file or member with the reason in plain
// words, and at the end of every integrity test, with its results. Application-modal above the main window, with one OK button; its
// text can be selected and copied (mouse or keyboard, Ctrl+C).
#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

namespace toolkit {

class ReportWindow : public QDialog {
    Q_OBJECT
public:
    // `lines` one per failure, shown as given, under `heading` (empty: the words for
    // failures, "These did not succeed:").
    ReportWindow(QWidget* owner, const QStringList& lines, const QString& heading = {});
    QPlainTextEdit* Text() const { return m_text; }

private:
    QPlainTextEdit* m_text;
};

// Shows the report above `owner` and waits until it is closed.
void ShowReport(QWidget* owner, const QStringList& lines, const QString& heading = {});

}  // namespace toolkit
