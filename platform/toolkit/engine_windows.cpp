#include "engine_windows.h"

#include <QCoreApplication>

#include "file_name.h"
#include "overwrite_question.h"
#include "display_name.h"

namespace toolkit {

namespace {
constexpr int kEventIntervalMs = 30;

// Paths the engine names, as shown in its windows: bytes that are not valid UTF-8
// and control characters appear as visible escapes.
QString FromEngine(const std::string& text) { return rtl::DisplayName(rtl::DecodeFileName(text)); }
}  // namespace

EngineWindows::EngineWindows(QWidget* mainWindow, int delayMs) : m_mainWindow(mainWindow), m_delayMs(delayMs) {}

EngineWindows::~EngineWindows() { delete m_window.data(); }

EngineUi::OverwriteAnswer EngineWindows::AskOverwrite(const std::string& path) {
    switch (toolkit::AskOverwrite(m_mainWindow, FromEngine(path))) {
        case OverwriteChoice::Yes:
            return OverwriteAnswer::Yes;
        case OverwriteChoice::YesToAll:
            return OverwriteAnswer::YesToAll;
        case OverwriteChoice::NoToAll:
            return OverwriteAnswer::NoToAll;
        case OverwriteChoice::No:
            break;
    }
    return OverwriteAnswer::No;
}

bool EngineWindows::Progress(const std::string& archive, const std::string& member, std::uint64_t bytesDone,
                             std::uint64_t bytesTotal) {
    if (!m_running) {
        m_running = true;
        m_sinceStart.start();
    }
    // The engine may report progress between members with no member named: the
    // window keeps showing the last one.
    if (!member.empty()) m_lastMember = member;
    if (m_sinceStart.elapsed() < m_delayMs) return false;
    bool justShown = false;
    if (!m_window) m_window = new ProgressWindow(m_mainWindow);
    if (!m_window->isVisible()) {
        justShown = true;
        m_sinceEvents.start();
    }
    m_window->Show(FromEngine(archive), FromEngine(m_lastMember), bytesDone, bytesTotal);
    if (justShown || m_sinceEvents.elapsed() >= kEventIntervalMs) {
        QCoreApplication::processEvents();
        m_sinceEvents.restart();
    }
    return m_window->CancelRequested();
}

void EngineWindows::Finished() {
    m_running = false;
    m_lastMember.clear();
    if (m_window) m_window->Reset();
}

}  // namespace toolkit
