// Ctrl-C for the commands: the first press (or closing the console window; SIGINT or SIGTERM on
// Linux) raises the signal, which sets an event the commands' waits wait on beside their own
// objects, and which they answer by stopping their graph and finishing their files. A second
// press ends the program at once, as usual.
#pragma once

#include "platform/win32.h"

class CInterruptSignal {
public:
    static void Install();
    static bool IsRaised();
    // As if the user pressed Ctrl-C; and the state before the next command, while no signal is
    // on its way.
    static void Raise();
    static void Clear();
    // Waits up to dwMilliseconds, less when the signal is raised or hAlso (when not null) is
    // signalled: true when the signal is raised.
    static bool WaitFor(DWORD dwMilliseconds, HANDLE hAlso = nullptr);
    // The command has finished its cleanup: a console that is being closed may end the program.
    static void Finished();
};
