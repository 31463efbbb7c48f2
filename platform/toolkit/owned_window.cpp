#include "owned_window.h"

#include <QWidget>
#include <QWindow>

namespace toolkit {

void KeepAbove(QWidget* window, QWidget* owner) {
    if (owner == nullptr) return;
    QWidget* ownerWindow = owner->window();
    // Both need their platform windows for the link; creating them shows nothing.
    ownerWindow->winId();
    window->winId();
    if (window->windowHandle() && ownerWindow->windowHandle())
        window->windowHandle()->setTransientParent(ownerWindow->windowHandle());
}

}  // namespace toolkit
