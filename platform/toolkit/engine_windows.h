#pragma once
// The engine's own windows for one command at a time, handed to the engine session
// as its CommandWindows: the progress window, shown once the command's engine
// actions have run for `delay` (half a second), whose Cancel stops the command; the
// overwrite question; and the password question. The report window (report_window.h)
// is shown by the window's reporter at the end of the command.
//
// Every call comes from the engine while it blocks on the user-interface thread.
// Pending events are processed between progress reports (at most every 30 ms): until
// the progress window shows, all but the user's input, so the main window repaints
// (a menu just closed does not stay drawn); once it shows, all of them, so Cancel can
// be pressed. The main window is disabled meanwhile, so nothing but the progress
// window and the main window's close box takes input. The progress window takes the
// latest report at each of those moments only.
//
// A progress window belongs to one command: it appears fully painted, stays up
// until the command ends, and the next command's window opens where the last one
// was (where it first appeared, or where the user moved it).
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "../engine/command_windows.h"
#include "progress_window.h"

namespace toolkit {

class EngineWindows : public engine::CommandWindows {
public:
    static constexpr int kDefaultDelayMs = 500;

    explicit EngineWindows(QWidget* mainWindow, int delayMs = kDefaultDelayMs);
    ~EngineWindows() override;

    OverwriteAnswer AskOverwrite(const OverwriteQuery& query) override;
    bool Progress(const std::string& archive, const std::string& member, std::uint64_t done,
                  std::uint64_t total) override;
    PasswordAnswer AskPassword(const std::string& archive, const std::string& member, bool wrong, char* buffer,
                               std::size_t size) override;
    void CommandEnded() override;

    // Cancels the running command as the progress window's Cancel does, also before
    // that window shows: the next progress report asks the engine to stop, and a
    // question asked before then is answered without showing it (No to All for an
    // existing file, Cancel for a password). Does nothing before the command's first
    // progress report or question, or after it ended.
    void CancelCommand();

    // The running command's progress window, once it was needed (else nullptr).
    ProgressWindow* Window() const { return m_window.get(); }

private:
    // The command's first call: its clocks start.
    void Begin();
    void ShowPainted();

    QPointer<QWidget> m_mainWindow;
    int m_delayMs;
    std::unique_ptr<ProgressWindow> m_window;
    std::optional<QPoint> m_place;  // where the last progress window was
    QElapsedTimer m_sinceStart, m_sinceEvents;
    bool m_running = false;
    bool m_cancelled = false;
    std::string m_lastMember;
    std::string m_lastArchive;  // of the last progress report, with its bytes
    std::uint64_t m_lastDone = 0, m_lastTotal = 0;
};

}  // namespace toolkit
