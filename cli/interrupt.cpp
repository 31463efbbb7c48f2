/*
 * Turns SIGINT, SIGTERM and SIGHUP into one process-wide flag that is polled, not acted on in the
 * handler. Once it is set, the wrapper around the progress bar stops forwarding questions and
 * progress and answers with a refusal or a cancel itself.
 */
#include "interrupt.h"

#include <csignal>

namespace cli {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int number)
{
    // The first signal wins: SIGINT (2) followed by SIGTERM still gives exit code 130.
    if (g_signal == 0) g_signal = number;
}

}  // namespace

void CatchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

int Interrupted()
{
    return g_signal;
}

OverwriteAnswer InterruptibleUi::AskOverwrite(const OverwriteQuery& query)
{
    // Without an answerer an existing file is kept, as when no one is asked.
    if (g_signal != 0 || !m_inner) return OverwriteAnswer::NoToAll;
    return m_inner->AskOverwrite(query);
}

bool InterruptibleUi::Progress(const std::string& archive, const std::string& member, std::uint64_t bytesDone,
                               std::uint64_t bytesTotal)
{
    if (g_signal != 0) return true;
    return m_inner && m_inner->Progress(archive, member, bytesDone, bytesTotal);
}

void InterruptibleUi::CommandEnded()
{
    if (m_inner) m_inner->CommandEnded();
}

}  // namespace cli
