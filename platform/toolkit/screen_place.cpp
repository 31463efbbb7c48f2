/*
 * Centres a window's frame on its screen, or leaves it alone when there is no screen.
 */
#include "screen_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace toolkit {

QPoint CentredInReach(const QSize& size, const QRect& available) {
    // For a 1000x400 window on an 800x600 area at (0,0), the centre (399,299) gives (-101,99),
    // which becomes (0,99).
    const QPoint centred = available.center() - QPoint(size.width() / 2, size.height() / 2);
    return {std::max(centred.x(), available.left()), std::max(centred.y(), available.top())};
}

void CentreInReach(QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    window->move(CentredInReach(window->frameGeometry().size(), screen->availableGeometry()));
}

}  // namespace toolkit
