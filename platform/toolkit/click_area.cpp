#include "click_area.h"

#include <QMouseEvent>

namespace toolkit {

ClickArea::ClickArea(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
}

void ClickArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressed = true;
}

void ClickArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool wasPressed = m_pressed;
  m_pressed = false;
  // The release that ends a double click is not a click of its own.
  if (m_afterDoubleClick) {
    m_afterDoubleClick = false;
    return;
  }
  if (wasPressed && rect().contains(event->position().toPoint())) emit clicked();
}

void ClickArea::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_afterDoubleClick = true;
  emit doubleClicked();
}

void ClickArea::paintEvent(QPaintEvent*) {}

}  // namespace toolkit
