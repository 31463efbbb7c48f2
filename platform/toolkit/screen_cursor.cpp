/*
 * Keeps at most one entry of its own on Qt's stack of override cursors: g_cursor remembers the
 * last setting, so one restore undoes the hourglass.
 */
#include "screen_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace toolkit {
namespace {
ScreenCursor g_cursor = ScreenCursor::Default;
}

void SetScreenCursor(ScreenCursor cursor) {
  if (cursor == g_cursor) return;
  if (cursor == ScreenCursor::Hourglass) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
  g_cursor = cursor;
}

ScreenCursor GetScreenCursor() { return g_cursor; }

}  // namespace toolkit
