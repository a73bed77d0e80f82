// Ctrl-C for the commands: the first press (or closing the console window; SIGINT or SIGTERM on
// Linux) raises the signal, which the command sees between its steps and answers by stopping its
// graph and finishing its files. A second press ends the program at once, as usual.
#pragma once

#include "platform/win32.h"

class CInterruptSignal {
public:
    static void Install();
    static bool IsRaised();
    // As if the user pressed Ctrl-C; and the state before the next command.
    static void Raise();
    static void Clear();
    // Sleeps up to dwMilliseconds, less when the signal is raised; true when it is.
    static bool WaitFor(DWORD dwMilliseconds);
    // The command has finished its cleanup: a console that is being closed may end the program.
    static void Finished();
};
