#include "source/CPinWatch.h"

namespace {

// A tick as the watch keeps it: never 0, which means "inside".
DWORD TickNow() {
    const DWORD dwTick = GetTickCount();
    return dwTick != 0 ? dwTick : 1;
}

} // namespace

void CPinWatch::Reset() {
    m_dwAwaySince.store(0);
    m_dwInsideSince.store(0);
    m_bSleeping.store(false);
    m_evWake.Reset();
}

void CPinWatch::Entering() {
    m_dwInsideSince.store(TickNow());
    m_dwAwaySince.store(0);
}

void CPinWatch::Leaving() {
    m_dwAwaySince.store(TickNow());
    if (m_bSleeping.exchange(false)) {
        m_evWake.Set();
    }
}

BOOL CPinWatch::WaitUntilAway(HANDLE hStop) {
    const HANDLE handles[] = {hStop, m_evWake};
    for (;;) {
        BOOL bAway = FALSE;
        const DWORD dwWait = NextLook(TickNow(), &bAway);
        if (bAway) {
            return TRUE;
        }
        const DWORD dwWaited = WaitForMultipleObjects(2, handles, FALSE, dwWait);
        m_bSleeping.store(false);
        if (dwWaited != WAIT_OBJECT_0 + 1 && dwWaited != WAIT_TIMEOUT) {
            return FALSE;
        }
    }
}

DWORD CPinWatch::NextLook(DWORD dwNow, BOOL* pbAway) {
    const DWORD dwAwaySince = m_dwAwaySince.load();
    if (dwAwaySince != 0) {
        const DWORD dwAway = dwNow - dwAwaySince;
        *pbAway = dwAway >= AWAY_MS;
        return AWAY_MS - dwAway;
    }
    if (dwNow - m_dwInsideSince.load() < IDLE_MS) {
        return LOOK_MS;
    }
    // Looked at again after saying so: a pin that left in between found no one asleep to wake.
    m_bSleeping.store(true);
    return m_dwAwaySince.load() == 0 ? INFINITE : 0;
}
