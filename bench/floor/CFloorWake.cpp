/*
 * Sleeps on a 32-bit count until it differs from the value the caller last saw. Open must come
 * first; the waker stores the new count before it calls Wake, and WaitPast rereads the word after
 * each wake-up, so the word alone decides.
 */
#include "bench/floor/CFloorWake.h"

#include "bench/support/BenchClock.h"

#ifndef _WIN32
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// A futex call on the word; a word another process maps needs the shared form.
long Futex(std::atomic<std::uint32_t>* pWord, bool bShared, int op, std::uint32_t ulValue,
           const timespec* pTimeout) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(pWord),
                   bShared ? op : (op | FUTEX_PRIVATE_FLAG), ulValue, pTimeout, nullptr, 0);
}
#endif

} // namespace

CFloorWake::~CFloorWake() {
#ifdef _WIN32
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
    }
#endif
}

int CFloorWake::WakesFor(int nRecorders) {
#ifdef _WIN32
    return nRecorders;
#else
    return nRecorders > 0 ? 1 : 0;
#endif
}

bool CFloorWake::Open(std::atomic<std::uint32_t>* pWord, const std::wstring& name) {
    m_pWord = pWord;
#ifdef _WIN32
    // Auto-reset and unsignalled: a SetEvent that comes between WaitPast's load and its wait stays
    // pending, so that wait returns at once.
    m_hEvent = CreateEventW(nullptr, FALSE, FALSE, name.empty() ? nullptr : name.c_str());
    return m_hEvent != nullptr;
#else
    m_bShared = !name.empty();
    return true;
#endif
}

void CFloorWake::Wake() {
#ifdef _WIN32
    SetEvent(m_hEvent);
#else
    Futex(m_pWord, m_bShared, FUTEX_WAKE, INT_MAX, nullptr);
#endif
}

std::uint32_t CFloorWake::WaitPast(std::uint32_t ulSeen, DWORD dwMs) {
    // Fixed once, so early wake-ups don't lengthen the wait; widened first, as 5000 ms is already
    // 5000000000 ns, past 32 bits.
    const long long llDeadline = dv_bench::NowNs() + static_cast<long long>(dwMs) * 1000000;
    for (;;) {
        const std::uint32_t ulNow = m_pWord->load(std::memory_order_acquire);
        const long long llLeft = llDeadline - dv_bench::NowNs();
        if (ulNow != ulSeen || llLeft <= 0) {
            return ulNow;
        }
#ifdef _WIN32
        // Rounded up: with 0.4 ms left the division gives 0, and a zero timeout would make the
        // loop spin.
        WaitForSingleObject(m_hEvent, static_cast<DWORD>(llLeft / 1000000) + 1);
#else
        const timespec timeout = {static_cast<time_t>(llLeft / 1000000000),
                                  static_cast<long>(llLeft % 1000000000)};
        // A word that moved on before the call makes it return at once.
        Futex(m_pWord, m_bShared, FUTEX_WAIT, ulSeen, &timeout);
#endif
    }
}
