/*
 * Lets another process observe and close the running program: one signal makes it write a JSON
 * description of its visible windows to a file, another asks the main window to close. The signal
 * handler only puts a byte into a pipe; a socket notifier picks it up in the event loop, where Qt
 * may be called. WriteState then descends through DescribeWindow and DescribeWidget to the rows of
 * views and the entries of menus. Nothing is installed unless an environment variable gives the
 * path of the file.
 */
#include "test_state_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "display_name.h"
#include "file_name.h"

namespace toolkit {
namespace {

// The read end is [0], the write end [1]; -1 means the hook is not installed. Global because a
// signal handler is given no context of its own.
int g_pipe[2] = {-1, -1};

// Runs between any two instructions of the program, so it keeps to write, which is
// async-signal-safe; allocating or calling Qt here could deadlock. errno is restored because the
// interrupted code may be about to read it. The pipe does not block, so when it is full the byte
// is dropped rather than the program hanging.
void OnSignal(int number) {
  const char byte = number == SIGUSR1 ? 'd' : 'c';
  const int saved = errno;
  [[maybe_unused]] const ssize_t ignored = write(g_pipe[1], &byte, 1);
  errno = saved;
}

// A text as JSON can carry it: one holding bytes of a file name that are not UTF-8
// (lone surrogates) by the display-name rule, every other text as it is.
QString Json(const QString& text) {
  return text.isValidUtf16() ? text : rtl::DisplayName(text);
}

QJsonArray Rect(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }
QJsonArray Point(const QPoint& point) { return {point.x(), point.y()}; }

// The origin of the window's client area: the central widget of a main window, the
// window itself otherwise.
QWidget* ClientOf(QWidget* window) {
  if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget()) return main->centralWidget();
  return window;
}

QJsonObject DescribeView(QAbstractItemView* view) {
  QJsonObject out;
  QAbstractItemModel* model = view->model();
  if (!model) return out;
  // Bounds the size of the output for long lists. A model of 5000 rows gives 2000 entries in
  // "rows", while "rowCount" still says 5000; "selected" covers only the rows described.
  constexpr int kMaxRows = 2000;
  const QModelIndex root = view->rootIndex();
  const int rows = std::min(model->rowCount(root), kMaxRows);
  const int columns = model->columnCount(root);
  QJsonArray texts, points, selected;
  for (int row = 0; row < rows; ++row) {
    QJsonArray line;
    for (int column = 0; column < columns; ++column)
      line.append(model->index(row, column, root).data(Qt::DisplayRole).toString());
    texts.append(line);
    const QModelIndex first = model->index(row, 0, root);
    const QRect place = view->visualRect(first);
    // A row whose centre is scrolled out of view gets null instead of a point, so that entry n of
    // "rowPoints" and entry n of "rows" stay the same row.
    if (place.isValid() && view->viewport()->rect().contains(place.center()))
      points.append(Point(view->viewport()->mapToGlobal(place.center())));
    else
      points.append(QJsonValue());
    if (view->selectionModel() && view->selectionModel()->isSelected(first)) selected.append(row);
  }
  out[QStringLiteral("rows")] = texts;
  out[QStringLiteral("rowPoints")] = points;
  out[QStringLiteral("selected")] = selected;
  out[QStringLiteral("current")] = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
  out[QStringLiteral("rowCount")] = model->rowCount(root);
  return out;
}

QJsonArray DescribeMenuItems(QWidget* widget) {
  QJsonArray items;
  for (QAction* action : widget->actions()) {
    QRect place;
    if (auto* bar = qobject_cast<QMenuBar*>(widget)) place = bar->actionGeometry(action);
    if (auto* menu = qobject_cast<QMenu*>(widget)) place = menu->actionGeometry(action);
    // An entry without a valid rectangle has no place on the screen to click, so it is left out,
    // as separators are.
    if (!place.isValid() || action->isSeparator()) continue;
    QJsonObject item;
    // An entry that opens a submenu goes by the object name of the QMenu, not of the action that
    // stands for it.
    const QObject* named = action->menu() ? static_cast<QObject*>(action->menu()) : action;
    item[QStringLiteral("name")] = named->objectName();
    item[QStringLiteral("text")] = action->text();
    item[QStringLiteral("point")] = Point(widget->mapToGlobal(place.center()));
    items.append(item);
  }
  return items;
}

QJsonObject DescribeWidget(QWidget* widget, QWidget* client) {
  QJsonObject out;
  out[QStringLiteral("name")] = widget->objectName();
  out[QStringLiteral("class")] = QString::fromLatin1(widget->metaObject()->className());
  // Taking the difference of two global positions works at any nesting depth and also for widgets
  // outside the client area. A widget at (130, 90) with the client at (100, 50) gives (30, 40); a
  // menu bar above the central widget gets a negative y.
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0)) - client->mapToGlobal(QPoint(0, 0));
  out[QStringLiteral("rect")] = Rect(QRect(origin, widget->size()));
  out[QStringLiteral("global")] = Rect(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
  out[QStringLiteral("visible")] = widget->isVisible();
  out[QStringLiteral("enabled")] = widget->isEnabled();
  out[QStringLiteral("focus")] = widget->hasFocus();
  if (auto* label = qobject_cast<QLabel*>(widget)) out[QStringLiteral("text")] = Json(label->text());
  // A password edit shows what the screen shows (its bullets), never the password.
  if (auto* edit = qobject_cast<QLineEdit*>(widget))
    out[QStringLiteral("text")] = Json(edit->echoMode() == QLineEdit::Normal ? edit->text() : edit->displayText());
  if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
    out[QStringLiteral("text")] = Json(text->toPlainText());
    // QTextCursor separates the lines of a selection with U+2029; as newlines they compare
    // directly with "text".
    out[QStringLiteral("selectedText")] = Json(text->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'));
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) out[QStringLiteral("text")] = button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    out[QStringLiteral("text")] = combo->currentText();
    QJsonArray entries;
    for (int i = 0; i < combo->count(); ++i) entries.append(combo->itemText(i));
    out[QStringLiteral("items")] = entries;
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
    const QJsonObject rows = DescribeView(view);
    // The view's keys are merged into the widget's own object, not nested below it.
    for (auto it = rows.begin(); it != rows.end(); ++it) out[it.key()] = it.value();
  }
  if (qobject_cast<QMenuBar*>(widget) || qobject_cast<QMenu*>(widget))
    out[QStringLiteral("items")] = DescribeMenuItems(widget);
  return out;
}

QJsonObject DescribeWindow(QWidget* window) {
  QJsonObject out;
  QWidget* client = ClientOf(window);
  out[QStringLiteral("name")] = window->objectName();
  out[QStringLiteral("class")] = QString::fromLatin1(window->metaObject()->className());
  out[QStringLiteral("title")] = Json(window->windowTitle());
  out[QStringLiteral("enabled")] = window->isEnabled();
  out[QStringLiteral("active")] = window->isActiveWindow();
  out[QStringLiteral("minimized")] = window->isMinimized();
  out[QStringLiteral("modal")] = window->isModal();
  out[QStringLiteral("frame")] = Rect(window->frameGeometry());
  out[QStringLiteral("client")] = Rect(QRect(client->mapToGlobal(QPoint(0, 0)), client->size()));
  if (auto* label = qobject_cast<QLabel*>(window)) out[QStringLiteral("text")] = label->text();
  QJsonArray widgets;
  // An open popup menu is itself the window, and findChildren does not return the object it is
  // called on.
  if (qobject_cast<QMenu*>(window)) widgets.append(DescribeWidget(window, client));
  for (QWidget* child : window->findChildren<QWidget*>()) {
    // Named widgets, and the buttons and lists of boxes whose parts have no names.
    const bool wanted = !child->objectName().isEmpty() || qobject_cast<QAbstractButton*>(child) ||
                        qobject_cast<QAbstractItemView*>(child);
    // A child window's widgets are told with that window (when it shows).
    if (child->window() != window || !wanted) continue;
    widgets.append(DescribeWidget(child, client));
  }
  out[QStringLiteral("widgets")] = widgets;
  QJsonArray actions;
  // Searched by ownership, not by what is on the screen, so the state of a named action is
  // reported even while its menu is closed.
  for (QAction* action : window->findChildren<QAction*>()) {
    if (action->objectName().isEmpty()) continue;
    QJsonObject item;
    item[QStringLiteral("name")] = action->objectName();
    item[QStringLiteral("text")] = action->text();
    item[QStringLiteral("checkable")] = action->isCheckable();
    item[QStringLiteral("checked")] = action->isChecked();
    item[QStringLiteral("enabled")] = action->isEnabled();
    actions.append(item);
  }
  out[QStringLiteral("actions")] = actions;
  return out;
}

void WriteState(const QString& path) {
  QJsonObject state;
  // The working folder through the file name conversion, and its bytes in hex, which
  // survive JSON whatever they hold.
  const QString cwd = rtl::WorkingFolder();
  state[QStringLiteral("cwd")] = Json(cwd);
  state[QStringLiteral("cwdBytes")] = QString::fromLatin1(rtl::EncodeFileNameBytes(cwd).toHex());
  state[QStringLiteral("busyCursor")] = QApplication::overrideCursor() != nullptr;
  // The control with the keyboard focus, by name (or class), and its window's name.
  const QWidget* focus = QApplication::focusWidget();
  state[QStringLiteral("focus")] =
      focus ? (focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className()) : focus->objectName())
            : QString();
  const QWidget* active = QApplication::activeWindow();
  state[QStringLiteral("activeWindow")] = active ? active->objectName() : QString();
  QJsonArray windows;
  // isVisible stays true for a minimized or covered window, so those are described too.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) windows.append(DescribeWindow(window));
  state[QStringLiteral("windows")] = windows;
  // Written under another name and then renamed, so that a reader does not open the file while it
  // is being filled. The old file has to go first because QFile::rename does not overwrite; for a
  // moment there is no file at `path`, and a reader has to wait for it.
  const QString temporary = path + QStringLiteral(".part");
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
  file.close();
  QFile::remove(path);
  QFile::rename(temporary, path);
}

}  // namespace

void InstallTestStateHook(QWidget* mainWindow) {
  const QString path = qEnvironmentVariable("BINDLESTOW_TEST_STATE");
  // The second condition makes a repeated call do nothing, since the pipe is made once for the
  // whole process.
  if (path.isEmpty() || g_pipe[0] >= 0) return;
  // Made before the handlers are set, so that they find a valid descriptor. O_NONBLOCK also ends
  // the read loop below: once the pipe is empty, read returns -1 instead of waiting. O_CLOEXEC
  // keeps the pipe out of programs started from here.
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART, slow system calls elsewhere in the program could fail with EINTR whenever
  // a signal arrives.
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
  sigaction(SIGUSR2, &action, nullptr);
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, mainWindow);
  QPointer<QWidget> window(mainWindow);
  QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [path, window] {
    char bytes[16];
    ssize_t got;
    // Several signals may have gathered before the loop gets here: the bytes "ddc" are read at
    // once and give two state files in turn, then a close.
    while ((got = read(g_pipe[0], bytes, sizeof bytes)) > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == 'd') WriteState(path);
        // Queued, so the close runs after this handler has returned; a question asked on closing
        // then does not hold up the loop over the remaining bytes.
        if (bytes[i] == 'c' && window) QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
      }
    }
  });
  // The first state, once events flow: the test then knows that the signals are handled.
  QTimer::singleShot(0, mainWindow, [path] { WriteState(path); });
}

}  // namespace toolkit
