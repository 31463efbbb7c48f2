// The password question on its own: what it says, that it hides what is typed, and
// the three answers given through its buttons and keys.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "password_question.h"

namespace {

// Types `text` key by key, letters outside ASCII too (as an input method sends them).
void Type(QWidget* widget, const QString& text) {
    // The letter travels as the event's text with no key code, so "€" needs no key of its own.
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Answers the question once it shows, through `act`, and returns what Ask gave.
PasswordAnswer AskAndAnswer(toolkit::PasswordQuestion& question, char* buffer, std::size_t size,
                                     const std::function<void(toolkit::PasswordQuestion&)>& act) {
    // Queued before Ask starts, the timer fires inside the event loop that Ask runs, so act works
    // on the question while Ask is still waiting for its answer.
    QTimer::singleShot(0, &question, [&question, act] {
        QTRY_VERIFY(question.isVisible());
        act(question);
    });
    return question.Ask(buffer, size);
}

}  // namespace

// The answer rows check three things together: the choice returned, the bytes left in the caller's
// buffer and the emptied input line.
class PasswordQuestionTest : public QObject {
    Q_OBJECT

private slots:
    void NamesTheArchiveAndTheMemberAndHidesTheInput() {
        toolkit::PasswordQuestion first(nullptr, "/data/a.zip", "docs/x.txt", false);
        const auto* text = first.findChild<QLabel*>("PasswordText");
        QVERIFY(text);
        QVERIFY(text->text().contains("docs/x.txt"));
        QVERIFY(text->text().contains("/data/a.zip"));
        QVERIFY(!text->text().contains("Wrong"));
        QCOMPARE(first.Edit()->echoMode(), QLineEdit::Password);
        // Either way of being modal will do: the dialog's own flag or a window modality that
        // blocks the whole application.
        QVERIFY(first.isModal() || first.windowModality() == Qt::ApplicationModal);

        // The last argument marks a repeated question, and the text must then open with the wrong
        // password.
        toolkit::PasswordQuestion again(nullptr, "/data/a.zip", "docs/x.txt", true);
        QVERIFY(again.findChild<QLabel*>("PasswordText")->text().startsWith("Wrong password for docs/x.txt"));
    }

    void Answers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("press");  // a button's object name, or "Return" / "Escape"
        QTest::addColumn<int>("choice");
        QTest::addColumn<QByteArray>("password");
        const int ok = int(PasswordAnswer::Ok), skip = int(PasswordAnswer::Skip),
                  cancel = int(PasswordAnswer::Cancel);
        QTest::newRow("ok") << "s3cret pass" << "OkButton" << ok << QByteArray("s3cret pass");
        QTest::newRow("return") << "s3cret" << "Return" << ok << QByteArray("s3cret");
        // The buffer receives UTF-8, not characters: ä and ö take two bytes each and € three, so
        // these 9 characters become 13 bytes.
        QTest::newRow("not ascii") << QString::fromUtf8("pässwörd€") << "OkButton" << ok
                                   << QByteArray("p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac");
        // Skip and both ways to cancel must give an empty password although something was typed.
        QTest::newRow("skip") << "typed" << "SkipButton" << skip << QByteArray();
        QTest::newRow("cancel") << "typed" << "CancelButton" << cancel << QByteArray();
        QTest::newRow("escape") << "typed" << "Escape" << cancel << QByteArray();
    }

    void Answers() {
        QFETCH(QString, typed);
        QFETCH(QString, press);
        QFETCH(int, choice);
        QFETCH(QByteArray, password);
        toolkit::PasswordQuestion question(nullptr, "a.zip", "x.txt", false);
        char buffer[64];
        // Filled with 'x' so that an empty password shows only when Ask itself writes the
        // terminating NUL.
        std::memset(buffer, 'x', sizeof buffer);
        const auto got = AskAndAnswer(question, buffer, sizeof buffer, [&](toolkit::PasswordQuestion& q) {
            Type(q.Edit(), typed);
            // Checked before the answer is given, while the typed text is still in the line.
            QCOMPARE(q.Edit()->displayText().contains(typed), false);
            if (press == "Return") QTest::keyClick(q.Edit(), Qt::Key_Return);
            else if (press == "Escape") QTest::keyClick(q.Edit(), Qt::Key_Escape);
            else q.findChild<QPushButton*>(press)->click();
        });
        QCOMPARE(int(got), choice);
        QCOMPARE(QByteArray(buffer), password);
        // The question outlives Ask here, so the password must not stay behind in its input line.
        QVERIFY(question.Edit()->text().isEmpty());
    }

    // A password longer than the buffer is cut at a whole byte count, NUL-terminated.
    void LongPasswordIsCutToTheBuffer() {
        toolkit::PasswordQuestion question(nullptr, "a.zip", "x.txt", false);
        // Room for seven bytes and the NUL, against ten digits typed.
        char buffer[8];
        AskAndAnswer(question, buffer, sizeof buffer, [](toolkit::PasswordQuestion& q) {
            QTest::keyClicks(q.Edit(), "0123456789");
            q.OkButton()->click();
        });
        // "0123456" is what fits: the digits 7, 8 and 9 are dropped, and the answer is still
        // taken.
        QCOMPARE(QByteArray(buffer), QByteArray("0123456"));
    }
};

QTEST_MAIN(PasswordQuestionTest)
#include "password_question_test.moc"
