#include "engine_windows.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <QWindow>

#include "file_name.h"
#include "overwrite_question.h"
#include "display_name.h"
#include "password_question.h"

namespace toolkit {

namespace {
constexpr int kEventIntervalMs = 30;
constexpr int kExposeWaitMs = 500;

// Paths the engine names, as shown in its windows: bytes that are not valid UTF-8
// and control characters appear as visible escapes.
QString FromEngine(const std::string& text) { return rtl::DisplayName(rtl::DecodeFileName(text)); }
}  // namespace

EngineWindows::EngineWindows(QWidget* mainWindow, int delayMs) : m_mainWindow(mainWindow), m_delayMs(delayMs) {}

EngineWindows::~EngineWindows() = default;

OverwriteAnswer EngineWindows::AskOverwrite(const OverwriteQuery& query) {
    Begin();
    if (m_cancelled) return OverwriteAnswer::Cancel;
    return toolkit::AskOverwrite(m_mainWindow, FromEngine(query.path), query);
}

PasswordAnswer EngineWindows::AskPassword(const std::string& archive, const std::string& member, bool wrong,
                                          char* buffer, std::size_t size) {
    Begin();
    if (m_cancelled) return PasswordAnswer::Cancel;
    // A progress window up meanwhile names what the question is about: the archive
    // asked about and its member, with the bar where that archive stands (at its start
    // when no report of it came yet), not the archive reported last.
    if (m_window && m_window->isVisible()) {
        const bool same = archive == m_lastArchive;
        m_lastMember = member;
        m_window->Show(FromEngine(archive), FromEngine(member), same ? m_lastDone : 0, same ? m_lastTotal : 0);
        m_window->repaint();
    }
    return toolkit::AskPassword(m_mainWindow, FromEngine(archive), FromEngine(member), wrong, buffer, size);
}

bool EngineWindows::Progress(const std::string& archive, const std::string& member, std::uint64_t done,
                             std::uint64_t total) {
    Begin();
    // The engine may report progress between members with no member named: the
    // window keeps showing the last one.
    if (!member.empty()) m_lastMember = member;
    m_lastArchive = archive;
    m_lastDone = done;
    m_lastTotal = total;
    if (m_sinceStart.elapsed() < m_delayMs) {
        if (m_sinceEvents.elapsed() >= kEventIntervalMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            m_sinceEvents.restart();
        }
        return m_cancelled;
    }
    if (m_cancelled) return true;
    if (!m_window) m_window = std::make_unique<ProgressWindow>(m_mainWindow);
    const bool appearing = !m_window->isVisible();
    // The window is painted only when events are processed, so it takes the latest
    // report then and no other: a report between two rounds of events costs nothing.
    if (!appearing && m_sinceEvents.elapsed() < kEventIntervalMs) return m_window->CancelRequested();
    if (appearing && m_place) {
        m_window->adjustSize();
        m_window->setGeometry(QRect(*m_place, m_window->size()));
    }
    m_window->Show(FromEngine(archive), FromEngine(m_lastMember), done, total);
    if (appearing)
        ShowPainted();
    else
        QCoreApplication::processEvents();
    m_sinceEvents.restart();
    m_cancelled = m_cancelled || m_window->CancelRequested();
    return m_cancelled;
}

void EngineWindows::Begin() {
    if (m_running) return;
    m_running = true;
    m_sinceStart.start();
    m_sinceEvents.start();
}

void EngineWindows::CancelCommand() {
    if (!m_running) return;
    m_cancelled = true;
    if (m_window && m_window->isVisible()) m_window->CancelButton()->click();
}

// The window has just been shown: wait (briefly) until it is on the screen, put it
// back where the last one was when the window manager placed it elsewhere, and
// paint it at once, so that it never shows half drawn.
void EngineWindows::ShowPainted() {
    // Placed by its inside, not its frame: the frame's size is known only once the
    // window manager has framed the window, and a place taken from the frame then
    // lands the next window lower by the title bar's height.
    const auto place = [this] {
        if (m_place && m_window->geometry().topLeft() != *m_place)
            m_window->setGeometry(QRect(*m_place, m_window->size()));
    };
    place();
    QElapsedTimer waited;
    waited.start();
    const QWindow* handle = m_window->windowHandle();
    while (handle && !handle->isExposed() && waited.elapsed() < kExposeWaitMs) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
    place();
    m_window->repaint();
}

void EngineWindows::CommandEnded() {
    m_running = false;
    m_cancelled = false;
    m_lastMember.clear();
    m_lastArchive.clear();
    m_lastDone = m_lastTotal = 0;
    if (m_window) {
        if (m_window->isVisible()) m_place = m_window->geometry().topLeft();
        m_window->hide();
        m_window.reset();
    }
}

}  // namespace toolkit
