// Ctrl-C, a closed console window, SIGINT or SIGTERM turned into a stop request for the commands.
// Windows runs a console control handler on a thread of its own, which may set the event. A
// Linux signal handler may not (the stand-in's events take a lock the interrupted thread may
// hold): it writes a byte into a pipe, and a thread of ours, asleep on the pipe, sets the event.
#include "tools/console/CInterruptSignal.h"

#include <atomic>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> g_bRaised{false};

// Manual reset: set while the signal is raised. Made on first use; it lives as long as the
// process, like the signal.
HANDLE RaisedEvent() {
    static const HANDLE hRaised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return hRaised;
}

void SetRaised() {
    g_bRaised = true;
    SetEvent(RaisedEvent());
}

#ifdef _WIN32
// Set once the command has cleaned up; the handler of a closing console waits for it, since the
// system ends the program as soon as that handler returns.
HANDLE g_hFinished = nullptr;
constexpr DWORD kCloseGraceMs = 5000;

BOOL WINAPI OnConsoleControl(DWORD dwType) {
    if (g_bRaised && (dwType == CTRL_C_EVENT || dwType == CTRL_BREAK_EVENT)) {
        return FALSE; // the second press: the default handler ends the program
    }
    SetRaised();
    if (dwType == CTRL_CLOSE_EVENT || dwType == CTRL_LOGOFF_EVENT ||
        dwType == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(g_hFinished, kCloseGraceMs);
    }
    return TRUE;
}
#else
// The signal handler's end of the pipe is non-blocking: a handler never waits.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    // SA_RESETHAND has put back the default action for a second signal.
    const int savedErrno = errno;
    g_bRaised = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void SetEventOnSignals() {
    char byte = 0;
    for (;;) {
        const ssize_t got = read(g_signalPipe[0], &byte, 1);
        if (got == 1 && g_bRaised) {
            SetEvent(RaisedEvent());
        } else if (got == 0 || (got < 0 && errno != EINTR)) {
            return;
        }
    }
}
#endif

} // namespace

void CInterruptSignal::Install() {
    RaisedEvent();
#ifdef _WIN32
    if (g_hFinished == nullptr) {
        g_hFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    }
#else
    if (g_signalPipe[0] == -1) {
        if (pipe2(g_signalPipe, O_CLOEXEC) != 0) {
            return; // no signal then turns into a stop request: the default action ends us
        }
        fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
        std::thread(SetEventOnSignals).detach();
    }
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
    SetRaised();
}

void CInterruptSignal::Clear() {
    g_bRaised = false;
    ResetEvent(RaisedEvent());
}

bool CInterruptSignal::WaitFor(DWORD dwMilliseconds, HANDLE hAlso) {
    const HANDLE handles[] = {RaisedEvent(), hAlso};
    if (WaitForMultipleObjects(hAlso != nullptr ? 2 : 1, handles, FALSE, dwMilliseconds) ==
        WAIT_FAILED) {
        // Without the event the wait still lasts its time, so that no caller spins.
        Sleep(dwMilliseconds);
    }
    return g_bRaised;
}

void CInterruptSignal::Finished() {
#ifdef _WIN32
    if (g_hFinished != nullptr) {
        SetEvent(g_hFinished);
    }
#endif
}
