/*
 * Turns left-button events and the accessible press action into click signals for a widget that
 * draws nothing. The mouse handlers share two flags, one for a press under way and one for a
 * double click whose release is still to come; Press() bypasses both.
 */
#include "click_area.h"

#include <QAccessibleWidget>
#include <QMouseEvent>

namespace toolkit {

namespace {

// A click area as assistive technologies see it: a push button with the press action.
class ClickAreaAccessible : public QAccessibleWidget {
 public:
  explicit ClickAreaAccessible(ClickArea* area) : QAccessibleWidget(area, QAccessible::Button) {}

  QStringList actionNames() const override { return {pressAction()}; }

  void doAction(const QString& action) override {
    if (action == pressAction() && widget()->isEnabled()) static_cast<ClickArea*>(widget())->Press();
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt also asks with base class names, so classes derived from ClickArea are matched too.
QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String(ClickArea::staticMetaObject.className()))
    return new ClickAreaAccessible(static_cast<ClickArea*>(object));
  return nullptr;
}

}  // namespace

ClickArea::ClickArea(QWidget* parent) : QWidget(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(MakeAccessible);
    return true;
  }();
  (void)installed;
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
}

void ClickArea::Press() { emit clicked(); }

void ClickArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressed = true;
}

void ClickArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool wasPressed = m_pressed;
  // Cleared before the position test, so a release outside the area also ends the press, without a
  // click.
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
  // Qt sends press, release, double click, release: the first release emits clicked(), and this
  // flag makes the second one silent.
  m_afterDoubleClick = true;
  emit doubleClicked();
}

void ClickArea::paintEvent(QPaintEvent*) {}

}  // namespace toolkit
