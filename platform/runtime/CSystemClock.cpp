/*
 * Gives the time from the steady clock and signals events and semaphores when their time comes.
 * AdviseTime and AdvisePeriodic check their arguments and pass an entry to AddAdvise, which stores
 * it and wakes the serving thread. That thread runs ServeAdvises, which signals what is due and
 * sleeps until the next entry or a change. m_lock guards the entries, the last time given and the
 * closing flag.
 */
#include "platform/runtime/CSystemClock.h"

#include <algorithm>
#include <limits>

namespace {

constexpr REFERENCE_TIME kNever = std::numeric_limits<REFERENCE_TIME>::max();

} // namespace

REFERENCE_TIME CSystemClock::Now() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Nanoseconds to units of 100 ns: one second is 10,000,000.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

CSystemClock::~CSystemClock() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock so that the thread cannot miss it between testing the flag and
        // starting to wait. The lock is given up before join, because the thread needs it to wake
        // and finish.
        m_bClosing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void* CSystemClock::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IReferenceClock) ? static_cast<IReferenceClock*>(this) : nullptr;
}

HRESULT CSystemClock::GetTime(REFERENCE_TIME* pTime) {
    if (pTime == nullptr) {
        return E_POINTER;
    }
    // Like the system's clock, S_FALSE says that no time has passed since the last reading.
    std::lock_guard<std::mutex> guard(m_lock);
    REFERENCE_TIME now = std::max(Now(), m_rtLastTime);
    bool same = now == m_rtLastTime;
    *pTime = m_rtLastTime = now;
    return same ? S_FALSE : S_OK;
}

HRESULT CSystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                 DWORD_PTR* pdwAdviseCookie) {
    if (pdwAdviseCookie == nullptr) {
        return E_POINTER;
    }
    // A due time that is positive but already past is accepted and signalled as soon as the thread
    // looks.
    if (hEvent == 0 || baseTime + streamTime <= 0) {
        return E_INVALIDARG;
    }
    return AddAdvise({baseTime + streamTime, 0, reinterpret_cast<HANDLE>(hEvent)}, pdwAdviseCookie);
}

HRESULT CSystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                     HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
    if (pdwAdviseCookie == nullptr) {
        return E_POINTER;
    }
    if (hSemaphore == 0 || startTime <= 0 || periodTime <= 0) {
        return E_INVALIDARG;
    }
    return AddAdvise({startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore)},
                     pdwAdviseCookie);
}

HRESULT CSystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    std::lock_guard<std::mutex> guard(m_lock);
    // S_FALSE also covers a one-shot advise that has fired, since SignalDueLocked removes it.
    return m_advises.erase(dwAdviseCookie) != 0 ? S_OK : S_FALSE;
}

HRESULT CSystemClock::AddAdvise(const Advise& advise, DWORD_PTR* pdwAdviseCookie) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Tested under the lock, so two first advises at once start only one thread. The new
        // thread waits for m_lock and finds the entry already in the map.
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { ServeAdvises(); });
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
        *pdwAdviseCookie = m_dwNextCookie++;
        m_advises[*pdwAdviseCookie] = advise;
    }
    // The thread may be asleep until a later time than this advise needs, so it has to work out
    // its wait again.
    m_changed.notify_all();
    return S_OK;
}

REFERENCE_TIME CSystemClock::SignalDueLocked(REFERENCE_TIME now) {
    REFERENCE_TIME next = kNever;
    for (auto it = m_advises.begin(); it != m_advises.end();) {
        Advise& advise = it->second;
        if (advise.m_rtDue <= now) {
            if (advise.m_rtPeriod == 0) {
                SetEvent(advise.m_hSignal);
                it = m_advises.erase(it);
                // Skips the lines below, so a finished advise does not count towards the next
                // wake-up.
                continue;
            }
            ReleaseSemaphore(advise.m_hSignal, 1, nullptr);
            // A period missed while the process was held up is signalled once, not in a burst.
            advise.m_rtDue += advise.m_rtPeriod;
            // With due 100 and period 10, a pass at 103 moves the due time to 110 and keeps the
            // rhythm. At 135, 110 is past as well, so counting starts afresh at 145.
            if (advise.m_rtDue <= now) {
                advise.m_rtDue = now + advise.m_rtPeriod;
            }
        }
        next = std::min(next, advise.m_rtDue);
        ++it;
    }
    return next;
}

void CSystemClock::ServeAdvises() {
    std::unique_lock<std::mutex> guard(m_lock);
    // Both waits release m_lock while asleep. Waking early does no harm, as each round looks at
    // the flag and the entries again.
    while (!m_bClosing) {
        REFERENCE_TIME next = SignalDueLocked(Now());
        if (next == kNever) {
            m_changed.wait(guard);
        } else {
            // Turns units of 100 ns into nanoseconds: 50,000 units left are 5 ms. If the time has
            // passed meanwhile, the wait ends at once.
            m_changed.wait_for(guard, std::chrono::nanoseconds((next - Now()) * 100));
        }
    }
}
