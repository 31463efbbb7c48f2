#pragma once
// The engine's own windows, handed to the engine components as their EngineUi:
// the progress window, shown once an engine action has run for `delay` (half a
// second), whose Cancel stops that action; and the overwrite question.
//
// Every call comes from the engine while Execute blocks on the user-interface
// thread. While the progress window is shown, pending events are processed between
// progress reports (at most every 30 ms), so the windows repaint and Cancel can be
// pressed; the progress window is application-modal then, so nothing else takes
// input. Before it shows, no event is processed at all.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "../engine/engine_ui.h"
#include "progress_window.h"

namespace toolkit {

class EngineWindows : public EngineUi {
public:
    static constexpr int kDefaultDelayMs = 500;

    explicit EngineWindows(QWidget* mainWindow, int delayMs = kDefaultDelayMs);
    ~EngineWindows() override;

    OverwriteAnswer AskOverwrite(const std::string& path) override;
    bool Progress(const std::string& archive, const std::string& member, std::uint64_t bytesDone,
                  std::uint64_t bytesTotal) override;
    void Finished() override;

    // The progress window, once it was first needed (else nullptr).
    ProgressWindow* Window() const { return m_window.data(); }

private:
    QPointer<QWidget> m_mainWindow;
    int m_delayMs;
    // A child of the main window: deleted here, or with the main window if that goes first.
    QPointer<ProgressWindow> m_window;
    QElapsedTimer m_sinceStart, m_sinceEvents;
    bool m_running = false;
    std::string m_lastMember;
};

}  // namespace toolkit
