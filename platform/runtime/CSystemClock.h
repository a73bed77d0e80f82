// CLSID_SystemClock: a reference clock on the system's monotonic clock. Advises are served by
// one thread per clock, started with the first advise.
#pragma once

#include "platform/win32.h"
#include "platform/directshow.h"
#include "platform/runtime/CRuntimeObject.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

class CSystemClock : public CRuntimeObject<IReferenceClock> {
public:
    CSystemClock() = default;

    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) override;
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                         HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) override;
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                             HSEMAPHORE hSemaphore,
                                             DWORD_PTR* pdwAdviseCookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR dwAdviseCookie) override;

    // Now, in 100 ns units, on the clock every CSystemClock shares.
    static REFERENCE_TIME Now();

protected:
    ~CSystemClock() override;
    void* FindInterface(REFIID riid) override;

private:
    struct Advise {
        REFERENCE_TIME m_rtDue;
        REFERENCE_TIME m_rtPeriod; // 0 for a one-shot advise
        HANDLE m_hSignal;          // an event, or a semaphore for a periodic advise
    };

    HRESULT AddAdvise(const Advise& advise, DWORD_PTR* pdwAdviseCookie);
    void ServeAdvises();
    // Signals every advise that is due and returns the time of the next one.
    REFERENCE_TIME SignalDueLocked(REFERENCE_TIME now);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<DWORD_PTR, Advise> m_advises;
    DWORD_PTR m_dwNextCookie = 1;
    REFERENCE_TIME m_rtLastTime = 0; // the last time GetTime gave
    bool m_bClosing = false;
    std::thread m_thread;
};
