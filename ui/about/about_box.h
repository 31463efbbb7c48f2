// The About box TForm2: a fixed 350 x 303 modal window with a picture that fills it,
// the credits, the creation date, two contact links and a Return button.
//
// Created once at start-up, hidden, and shown modally (exec()) from the main window's
// Help > About. Closing only hides it, so the looks of the two links and the place the
// user moved it to are kept between showings. The first showing centres it on the screen.
// Each handler runs through toolkit::RunHandler, like the main window's.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

#include <memory>

#include "shell.h"

class QEvent;
class QLabel;
class QPushButton;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // The result of every way of ending a showing (the Return button, Esc, the close box).
  static constexpr int mrCancel = 2;

  // shell: the shell that opens the links; not owned, and it must outlive the box.
  // Null: the desktop's own shell.
  explicit TForm2(QWidget* parent = nullptr, shell::Shell* shell = nullptr);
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

  // The first showing centres the box on the screen; a later one puts it back where
  // it was when it was last hidden.
  void setVisible(bool visible) override;

  // The links of the two link labels and the texts of their fallback messages.
  static QString EmailLink();
  static QString WebLink();
  static QString EmailFallback();
  static QString WebFallback();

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

 private:
  // Both link labels in the plain look: black, no style.
  void SetPlainLooks();
  // The desktop's open on link, then the two browsers by name, each only when the one
  // before failed; after three failures the fallback message; last, both looks plain.
  void OpenLink(const QString& link, const QString& fallback);
  // The plain message box (captioned with the application's title, no icon, OK only),
  // through the program's message seam.
  void ShowPlainMessage(const QString& text);

  std::unique_ptr<shell::Shell> m_ownShell;
  shell::Shell* m_shell = nullptr;
  QObject* m_pressed = nullptr;  // the link label the left button went down on
  bool m_placed = false;
  QPoint m_lastPosition;
};
