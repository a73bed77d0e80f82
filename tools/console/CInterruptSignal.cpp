// Ctrl-C, a closed console window, SIGINT or SIGTERM turned into a stop request for the commands.
#include "tools/console/CInterruptSignal.h"

#include <atomic>

#ifndef _WIN32
#include <csignal>
#endif

namespace {

std::atomic<bool> g_bRaised{false};

#ifdef _WIN32
// Set once the command has cleaned up; the handler of a closing console waits for it, since the
// system ends the program as soon as that handler returns.
HANDLE g_hFinished = nullptr;
constexpr DWORD kCloseGraceMs = 5000;

BOOL WINAPI OnConsoleControl(DWORD dwType) {
    if (g_bRaised.exchange(true) && (dwType == CTRL_C_EVENT || dwType == CTRL_BREAK_EVENT)) {
        return FALSE; // the second press: the default handler ends the program
    }
    if (dwType == CTRL_CLOSE_EVENT || dwType == CTRL_LOGOFF_EVENT ||
        dwType == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(g_hFinished, kCloseGraceMs);
    }
    return TRUE;
}
#else
void OnSignal(int) {
    // SA_RESETHAND has put back the default action for a second signal.
    g_bRaised = true;
}
#endif

} // namespace

void CInterruptSignal::Install() {
#ifdef _WIN32
    if (g_hFinished == nullptr) {
        g_hFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    }
#else
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool CInterruptSignal::IsRaised() {
    return g_bRaised;
}

void CInterruptSignal::Raise() {
    g_bRaised = true;
}

void CInterruptSignal::Clear() {
    g_bRaised = false;
}

bool CInterruptSignal::WaitFor(DWORD dwMilliseconds) {
    constexpr DWORD kStepMs = 10;
    const DWORD dwStart = GetTickCount();
    while (!g_bRaised) {
        const DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwMilliseconds) {
            return false;
        }
        const DWORD dwLeft = dwMilliseconds - dwElapsed;
        Sleep(dwLeft < kStepMs ? dwLeft : kStepMs);
    }
    return true;
}

void CInterruptSignal::Finished() {
#ifdef _WIN32
    if (g_hFinished != nullptr) {
        SetEvent(g_hFinished);
    }
#endif
}
