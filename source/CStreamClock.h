// The source's stream time while it runs, by which packets are stamped and silence is paced: the
// graph's reference clock less the graph's start time, or, in a graph without a clock, the system
// clock counted from the first run on, its pauses left out.
#pragma once

#include "baseclasses/CCritSec.h"
#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

class CStreamClock {
public:
    CStreamClock() = default;
    ~CStreamClock();
    CStreamClock(const CStreamClock&) = delete;
    CStreamClock& operator=(const CStreamClock&) = delete;

    // The filter runs, with the graph's clock (may be NULL) and the start time Run was given.
    void Run(IReferenceClock* pGraphClock, REFERENCE_TIME tStart);
    // The filter pauses from running: stream time stands still.
    void Pause();
    // The filter stops: the next run starts at stream time 0.
    void Stop();
    // The stream time now; FALSE while the filter does not run (or no clock can be had).
    BOOL Now(REFERENCE_TIME* prtNow);
    // The stream time now while the filter runs, else the time it reached when it paused (0
    // before the first run).
    REFERENCE_TIME Elapsed();

private:
    BOOL NowLocked(REFERENCE_TIME* prtNow);
    void ReleaseClockLocked();

    CCritSec m_cs;
    IReferenceClock* m_pClock = nullptr;
    // With the graph's clock: its start time. With the system clock: its time at stream time 0.
    REFERENCE_TIME m_rtZero = 0;
    // The stream time reached when the filter paused, where a clockless run goes on from.
    REFERENCE_TIME m_rtReached = 0;
    BOOL m_bRunning = FALSE;
};
