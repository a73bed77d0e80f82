// The reader thread's watch over the pin's streaming thread. The pin reads the channel itself
// and takes each packet downstream on the wake-up that brought it; while it is away downstream
// (in the recorder's Receive, or waiting for a free sample) nothing reads the channel. The watch
// tells the reader thread once the pin has been away long enough for packets to pile up, so that
// it reads ahead into the cache meanwhile and a recorder slow for a moment loses nothing. It
// looks a few times a second while the pin streams, and sleeps for good once the pin has waited
// inside its fill for a while (nothing plays); the pin's next going away wakes it. The pin's
// thread alone calls Entering and Leaving; the reader thread alone WaitUntilAway.
#pragma once

#include "baseclasses/CAMEvent.h"

#include <atomic>

class CPinWatch {
public:
    // The pin away this long means the reader reads ahead.
    static constexpr DWORD AWAY_MS = 100;
    // Between looks while the pin streams, and how long it waits inside before the watch sleeps.
    static constexpr DWORD LOOK_MS = 250;
    static constexpr DWORD IDLE_MS = 1000;

    explicit CPinWatch(HRESULT* phr) : m_evWake(FALSE, phr) {}
    CPinWatch(const CPinWatch&) = delete;
    CPinWatch& operator=(const CPinWatch&) = delete;

    // Before a run, while neither thread runs: the pin is inside, and has been for long.
    void Reset();
    // The pin's thread starts filling a sample: it reads for itself from here on.
    void Entering();
    // The pin's thread goes downstream with the sample.
    void Leaving();
    // The reader thread: TRUE once the pin has been away for AWAY_MS, FALSE as soon as hStop is
    // signalled (or cannot be waited on).
    BOOL WaitUntilAway(HANDLE hStop);

private:
    // How long the watch waits before it looks again, INFINITE to sleep until woken.
    DWORD NextLook(DWORD dwNow, BOOL* pbAway);

    // The tick at which the pin left its fill, 0 while it is inside; the tick it went in at.
    std::atomic<DWORD> m_dwAwaySince{0};
    std::atomic<DWORD> m_dwInsideSince{0};
    // The watch sleeps until woken: the pin's next Leaving sets m_evWake.
    std::atomic<bool> m_bSleeping{false};
    CAMEvent m_evWake;
};
