#pragma once
// Placing top-level windows within the user's reach on any screen, also on a small one
// or at a large scale factor: a window is centred on the screen's available area when
// it fits; where it does not, its top-left corner (and with it the title bar and the
// menu) stays on the area and the rest reaches past the right or bottom edge.
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace toolkit {

// The top-left corner for a window of `size` (with its frame, as far as known) on
// `available`.
QPoint CentredInReach(const QSize& size, const QRect& available);

// Moves `window` (a top-level widget) there on its screen (the primary screen when it
// has none yet).
void CentreInReach(QWidget* window);

}  // namespace toolkit
