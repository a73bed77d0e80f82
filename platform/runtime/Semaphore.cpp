// Unnamed semaphores, built on the kernel stand-in's waitable objects so that the ordinary
// waits take them.
#include "platform/kernel/HandleTable.h"
#include "platform/kernel/KernelObject.h"

namespace {

// The count stays between 0 and the maximum: a successful wait takes one, Release gives back
// several at once.
class CSemaphore : public dv_kernel::Waitable {
public:
    CSemaphore(LONG count, LONG maximum) : m_lCount(count), m_lMaximum(maximum) {}

    // Takes no lock itself, so the caller must hold WaitLock. A semaphore has no owner, so a wait
    // on it never reports abandonment.
    bool TryTakeLocked(bool* abandoned) override {
        *abandoned = false;
        if (m_lCount == 0) {
            return false;
        }
        --m_lCount;
        return true;
    }

    bool Release(LONG count, LONG* previous) {
        std::lock_guard<std::mutex> lock(dv_kernel::WaitLock());
        // Compared by subtraction because adding a large count could overflow LONG. With a maximum
        // of 3 and a count of 2, releasing 2 fails and changes nothing.
        if (count > m_lMaximum - m_lCount) {
            return false;
        }
        if (previous != nullptr) {
            *previous = m_lCount;
        }
        m_lCount += count;
        // Comes after the count is raised and under the same lock, so a woken waiter finds the new
        // count.
        dv_kernel::NotifyWaitersLocked(*this);
        return true;
    }

private:
    LONG m_lCount; // guarded by WaitLock
    const LONG m_lMaximum;
};

} // namespace

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return dv_kernel::InsertHandle(std::make_shared<CSemaphore>(lInitialCount, lMaximumCount));
}

// The previous count is written only when the release succeeds.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount) {
    auto semaphore = dv_kernel::LookupHandleAs<CSemaphore>(hSemaphore);
    if (!semaphore) {
        return FALSE;
    }
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!semaphore->Release(lReleaseCount, lpPreviousCount)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}
