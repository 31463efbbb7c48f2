#include "focus_keeper.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace toolkit {

namespace {
// A menu bar or menu holds the focus only while the user walks it: it is no
// control to come back to.
bool IsMenu(const QWidget* widget) { return qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget); }
}  // namespace

FocusKeeper::FocusKeeper(QWidget* window) : m_window(window) {
    QWidget* focus = window ? window->focusWidget() : nullptr;
    if (focus && !IsMenu(focus)) m_focus = focus;
}

FocusKeeper::~FocusKeeper() {
    if (!m_window || !m_focus || !m_window->isVisible() || !m_window->isEnabled()) return;
    if (!m_focus->isVisible() || !m_focus->isEnabled() || QApplication::activeModalWidget()) return;
    if (!m_window->isActiveWindow()) m_window->activateWindow();
    if (m_window->focusWidget() != m_focus || QApplication::focusWidget() != m_focus)
        m_focus->setFocus(Qt::OtherFocusReason);
}

}  // namespace toolkit
