#pragma once
// ClickArea: an invisible area laid over a caption that the background picture draws.
// It paints nothing, shows the hand cursor, and emits clicked() when the left button
// is pressed and released over it, and doubleClicked() on a double click. A double
// click gives clicked() and then doubleClicked(), once each.
//
// It takes no keyboard focus; Press() clicks it for the keys that the window binds to
// it. Assistive technologies see it as a push button named by its accessible name,
// with the press action, which clicks it.
#include <QWidget>

namespace toolkit {

class ClickArea : public QWidget {
  Q_OBJECT
 public:
  explicit ClickArea(QWidget* parent = nullptr);

  // A click by other means than the mouse: emits clicked().
  void Press();

 signals:
  void clicked();
  void doubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_pressed = false;
  bool m_afterDoubleClick = false;
};

}  // namespace toolkit
