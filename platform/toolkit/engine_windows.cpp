#include "engine_windows.h"

#include <QCoreApplication>
#include <QFile>

#include "overwrite_question.h"

namespace toolkit {

namespace {
constexpr int kEventIntervalMs = 30;

QString FromEngine(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }
}  // namespace

EngineWindows::EngineWindows(QWidget* mainWindow, int delayMs) : m_mainWindow(mainWindow), m_delayMs(delayMs) {}

EngineWindows::~EngineWindows() = default;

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
    if (m_sinceStart.elapsed() < m_delayMs) return false;
    bool justShown = false;
    if (!m_window) m_window = std::make_unique<ProgressWindow>(m_mainWindow);
    if (!m_window->isVisible()) {
        justShown = true;
        m_sinceEvents.start();
    }
    m_window->Show(FromEngine(archive), FromEngine(member), bytesDone, bytesTotal);
    if (justShown || m_sinceEvents.elapsed() >= kEventIntervalMs) {
        QCoreApplication::processEvents();
        m_sinceEvents.restart();
    }
    return m_window->CancelRequested();
}

void EngineWindows::Finished() {
    m_running = false;
    if (m_window) m_window->Reset();
}

}  // namespace toolkit
