/*
 * Gives stream time as a clock's reading less a zero point, under one lock. Run chooses both,
 * Pause keeps the time reached and the clock, and Stop drops them. NowLocked expects its caller to
 * hold the lock.
 */
#include "source/CStreamClock.h"

CStreamClock::~CStreamClock() {
    ReleaseClockLocked();
}

void CStreamClock::Run(IReferenceClock* pGraphClock, REFERENCE_TIME tStart) {
    CAutoLock lock(&m_cs);
    // A clock kept through a pause is released before its pointer is overwritten.
    ReleaseClockLocked();
    if (pGraphClock != nullptr) {
        m_pClock = pGraphClock;
        m_pClock->AddRef();
        m_rtZero = tStart;
    } else if (SUCCEEDED(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IReferenceClock,
                                          reinterpret_cast<void**>(&m_pClock)))) {
        REFERENCE_TIME rtClock = 0;
        m_pClock->GetTime(&rtClock);
        // Paused at 3 s with the clock now at 50 s, zero becomes 47 s and time resumes at 3 s.
        m_rtZero = rtClock - m_rtReached;
    }
    m_bRunning = m_pClock != nullptr;
}

void CStreamClock::Pause() {
    CAutoLock lock(&m_cs);
    REFERENCE_TIME rtNow = 0;
    // Read before the flag falls, as NowLocked fails once it is clear.
    if (NowLocked(&rtNow)) {
        m_rtReached = rtNow;
    }
    m_bRunning = FALSE;
}

void CStreamClock::Stop() {
    CAutoLock lock(&m_cs);
    m_bRunning = FALSE;
    m_rtReached = 0;
    ReleaseClockLocked();
}

BOOL CStreamClock::Now(REFERENCE_TIME* prtNow) {
    CAutoLock lock(&m_cs);
    return NowLocked(prtNow);
}

REFERENCE_TIME CStreamClock::Elapsed() {
    CAutoLock lock(&m_cs);
    REFERENCE_TIME rtNow = 0;
    return NowLocked(&rtNow) ? rtNow : m_rtReached;
}

BOOL CStreamClock::NowLocked(REFERENCE_TIME* prtNow) {
    REFERENCE_TIME rtClock = 0;
    if (!m_bRunning || FAILED(m_pClock->GetTime(&rtClock))) {
        return FALSE;
    }
    *prtNow = rtClock - m_rtZero;
    return TRUE;
}

void CStreamClock::ReleaseClockLocked() {
    if (m_pClock != nullptr) {
        m_pClock->Release();
        m_pClock = nullptr;
    }
}
