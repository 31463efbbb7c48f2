// The About box TForm2: a fixed 350 x 303 modal window with a picture that fills it,
// the credits, the creation date, two contact links and a Return button.
//
// Created once at start-up, hidden, and shown modally (exec()) from the main window's
// Help > About. Closing only hides it, so the looks of the two links and the place the
// user moved it to are kept between showings. The first showing centres it on the screen.
#pragma once

#include <QDialog>
#include <QString>

class QEvent;
class QLabel;
class QPushButton;
class QHideEvent;
class QShowEvent;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // The result of every way of ending a showing (the Return button, Esc, the close box).
  static constexpr int mrCancel = 2;

  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // The handlers, named after the control and the event that runs them.
  void Button1Click();
  void Label1Click();
  void Label5Click();
  void Label1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void Label5MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void Image1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);

  // Every way of ending a showing comes here; the showing returns mrCancel.
  void reject() override;

  // The controls, back to front.
  QLabel* Image1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* Button1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Both link labels in the plain look: black, no style.
  void SetPlainLooks();
};
