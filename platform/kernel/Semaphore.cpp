// Semaphores, built on the stand-in's waitable objects so that the ordinary waits take them. An
// unnamed one keeps its count on the heap; a named one in its object's shared page, where other
// processes take and release it too.
#include "HandleTable.h"
#include "KernelObject.h"
#include "NamedObject.h"

#include <utility>

namespace dv_kernel {
namespace {

class Semaphore : public Waitable {
public:
    // memory holds the cell's memory (for a named semaphore its object, and so its name).
    Semaphore(SemaphoreCell* cell, std::shared_ptr<void> memory, bool shared)
        : m_pCell(cell), m_memory(std::move(memory)), m_bShared(shared) {}

    bool TryTakeLocked(bool* abandoned) override {
        *abandoned = false;
        std::int32_t count = m_pCell->count.load();
        while (count > 0) {
            if (m_pCell->count.compare_exchange_weak(count, count - 1))
                return true;
        }
        return false;
    }

    // Waits in other processes see the new count at their next re-check.
    bool ChangesElsewhere() const override { return m_bShared; }

    bool Release(LONG count, LONG* previous) {
        std::int32_t current = m_pCell->count.load();
        do {
            if (count > m_pCell->maximum - current)
                return false;
        } while (!m_pCell->count.compare_exchange_weak(current, current + count));
        if (previous != nullptr)
            *previous = current;
        std::lock_guard<std::mutex> lock(WaitLock());
        NotifyWaitersLocked(*this);
        return true;
    }

private:
    SemaphoreCell* m_pCell;
    std::shared_ptr<void> m_memory;
    const bool m_bShared;
};

std::shared_ptr<Semaphore> MakeUnnamedSemaphore(LONG initialCount, LONG maximumCount) {
    auto cell = std::make_shared<SemaphoreCell>();
    cell->count.store(initialCount);
    cell->maximum = maximumCount;
    SemaphoreCell* raw = cell.get();
    return std::make_shared<Semaphore>(raw, std::move(cell), false);
}

std::shared_ptr<Semaphore> OpenNamedSemaphore(LPCWSTR name, LONG initialCount, LONG maximumCount,
                                              bool* created) {
    auto object = NamedObject::Open(name, NamedObject::kSemaphore, true,
                                    NewObject{0, initialCount, maximumCount}, created);
    if (!object)
        return nullptr;
    SemaphoreCell* cell = &object->Control()->semaphore;
    return std::make_shared<Semaphore>(cell, std::move(object), true);
}

} // namespace
} // namespace dv_kernel

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName) {
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!lpName || !*lpName) { // an empty name, like none, makes an unnamed semaphore
        SetLastError(ERROR_SUCCESS);
        return dv_kernel::InsertHandle(
            dv_kernel::MakeUnnamedSemaphore(lInitialCount, lMaximumCount));
    }
    bool created = false;
    auto semaphore = dv_kernel::OpenNamedSemaphore(lpName, lInitialCount, lMaximumCount, &created);
    if (!semaphore)
        return nullptr;
    // An existing semaphore is opened as it is; the counts given apply only to a new one.
    HANDLE handle = dv_kernel::InsertHandle(std::move(semaphore));
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount) {
    auto semaphore = dv_kernel::LookupHandleAs<dv_kernel::Semaphore>(hSemaphore);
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
