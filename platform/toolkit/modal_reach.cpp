#include "modal_reach.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <optional>

namespace toolkit {
namespace {

// The top-level window that `id` belongs to, if it is one of ours.
QWindow* OurWindow(xcb_window_t id) {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle() && window->winId() == id) return window;
    return nullptr;
}

// A visible window kept above `owner` while `owner` takes no input (the engine's
// progress window above the disabled main window), or nullptr.
QWidget* WindowOfDisabledOwner(QWindow* owner) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto isOwner = [owner](QWidget* w) { return w->windowHandle() == owner; };
    const auto found = std::find_if(windows.begin(), windows.end(), isOwner);
    if (found == windows.end() || (*found)->isEnabled()) return nullptr;
    for (QWidget* window : windows)
        if (window->isVisible() && window->windowHandle() && window->windowHandle()->transientParent() == owner)
            return window;
    return nullptr;
}

void BringBack(QWidget* box) {
    if (box->isMinimized()) box->showNormal();
    box->raise();
    box->activateWindow();
}

// The window a button or key press is for: a core event, or one of the X Input
// extension (version 2), which Qt asks for and gets where the server has it.
std::optional<xcb_window_t> PressedWindow(const xcb_generic_event_t* event, std::uint8_t inputOpcode) {
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_BUTTON_PRESS) return reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
    if (type == XCB_KEY_PRESS) return reinterpret_cast<const xcb_key_press_event_t*>(event)->event;
    if (type != XCB_GE_GENERIC || inputOpcode == 0) return std::nullopt;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != inputOpcode) return std::nullopt;
    if (generic->event_type == XCB_INPUT_BUTTON_PRESS)
        return reinterpret_cast<const xcb_input_button_press_event_t*>(event)->event;
    if (generic->event_type == XCB_INPUT_KEY_PRESS)
        return reinterpret_cast<const xcb_input_key_press_event_t*>(event)->event;
    return std::nullopt;
}

class ModalReach : public QAbstractNativeEventFilter {
  public:
    explicit ModalReach(std::uint8_t inputOpcode) : m_inputOpcode(inputOpcode) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const std::optional<xcb_window_t> pressed =
            PressedWindow(static_cast<const xcb_generic_event_t*>(message), m_inputOpcode);
        if (!pressed) return false;
        QWindow* clicked = OurWindow(*pressed);
        QWidget* box = QApplication::activeModalWidget();
        if (!box && clicked) box = WindowOfDisabledOwner(clicked);
        if (!box || !clicked || !box->windowHandle() || clicked == box->windowHandle()) return false;
        // The click or key itself is the window system's and goes on to Qt, which drops
        // it for the blocked window; the box comes back once it has.
        QTimer::singleShot(0, box, [box] { BringBack(box); });
        return false;
    }

  private:
    std::uint8_t m_inputOpcode;
};

}  // namespace

void KeepModalBoxesInReach() {
    static ModalReach* reach = nullptr;
    if (reach || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(x11->connection(), &xcb_input_id);
    reach = new ModalReach(input && input->present ? input->major_opcode : 0);  // lives as long as the program
    qApp->installNativeEventFilter(reach);
}

}  // namespace toolkit
