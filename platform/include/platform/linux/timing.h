// Milliseconds since an arbitrary start (monotonic) and sleeping.
#pragma once

#include "platform/linux/types.h"

DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Sleep(0) gives up the rest of the time slice; Sleep(INFINITE) never returns.
void Sleep(DWORD dwMilliseconds);
