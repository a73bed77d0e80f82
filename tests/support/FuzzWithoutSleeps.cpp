// Linked into fuzz targets whose inputs open and close the shared channel (their link wraps
// Sleep): every close of an attached channel sleeps one poll interval so that acquisitions
// waiting on other threads see it go, and a fuzz run has no other threads. The sleeps of the
// code under test become yields; nothing else about it changes.
#include "platform/win32.h"

extern "C" void __real__Z5Sleepj(DWORD dwMilliseconds);

extern "C" void __wrap__Z5Sleepj(DWORD) {
    __real__Z5Sleepj(0);
}
