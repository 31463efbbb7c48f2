/*
 * Presents drop-down boxes derived from QComboBox to assistive technologies. ExposeNamedComboBoxes
 * registers MakeAccessible as a factory, which Qt calls with a class name and an object and which
 * answers with a NamedComboBox or null. That object holds no copy of the box's state: name, value,
 * text and open state are read from the box at each query, and actions go back to it through
 * showPopup and hidePopup.
 */
#include "accessible_combo_box.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

namespace toolkit {

namespace {

class NamedComboBox : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  // The cast holds because the constructor accepts nothing but a QComboBox.
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? Box()->currentText() : name;
    }
    if (kind == QAccessible::Value) return Box()->currentText();
    return QAccessibleWidget::text(kind);
  }

  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == Box()->view() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = Box()->view()->isVisible();
    state.editable = Box()->isEditable();
    return state;
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) return;
    // Both actions toggle: either one closes a list that is already open.
    if (Box()->view()->isVisible()) {
      Box()->hidePopup();
    } else {
      Box()->showPopup();
    }
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // With two base classes the text interface lies at its own address inside the object, so the
    // cast must come before the conversion to void*.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The text: the current entry, read-only, with no caret and no selection.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const QString current = Box()->currentText();
    // A negative or too large end means the end of the text. For "/data", (1, -1) gives "data";
    // (6, 9) has its end cut to 5, below start, and gives an empty text.
    if (end < 0 || end > current.size()) end = static_cast<int>(current.size());
    return start < 0 || start > end ? QString() : current.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Box()->currentText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }
};

QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
  // Only at the box's own class, before the toolkit's exposure of QComboBox is tried.
  auto* box = qobject_cast<QComboBox*>(object);
  // Qt retries with the names of the base classes, so a derived box asked about as "QWidget" gets
  // null here. Null passes the request on to other factories, which leaves a plain QComboBox with
  // Qt's own exposure.
  if (box == nullptr || className != QLatin1String(object->metaObject()->className()) ||
      className == QLatin1String("QComboBox"))
    return nullptr;
  return new NamedComboBox(box);
}

}  // namespace

void ExposeNamedComboBoxes() {
  static const bool installed = [] {
    QAccessible::installFactory(MakeAccessible);
    return true;
  }();
  (void)installed;
}

}  // namespace toolkit
