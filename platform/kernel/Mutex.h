// Mutexes: a robust pthread mutex (process-shared for a named one) plus an abandoned mark, with
// ownership and recursion kept per thread.
#pragma once

#include "KernelObject.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace dv_kernel {

// The part of a mutex that other processes see; lives in a named object's shared memory or,
// for an unnamed mutex, on the heap.
struct MutexCell {
    pthread_mutex_t mutex;
    // Set by an owner thread that ended holding the mutex; the next owner takes it as
    // abandoned. (An owner process that dies is reported by the robust mutex itself.)
    std::atomic<std::uint32_t> abandoned;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "shared between processes");

// Prepares fresh zeroed memory as an unowned mutex; false when the system refuses.
bool InitMutexCell(MutexCell* cell, bool processShared);

class Mutex : public Waitable {
public:
    // memory holds the cell's memory; name, for a named mutex, the name (one per handle, so
    // the name goes with the last handle even while a thread still owns the mutex).
    Mutex(MutexCell* cell, std::shared_ptr<void> memory, std::shared_ptr<void> name,
          bool processShared)
        : m_pCell(cell), m_memory(std::move(memory)), m_name(std::move(name)),
          m_bProcessShared(processShared) {}

    bool TryTakeLocked(bool* abandoned) override;
    bool ChangesElsewhere() const override { return m_bProcessShared; }
    DWORD WaitAlone(DWORD milliseconds) override;

    // Gives up one level of the calling thread's ownership; false (ERROR_NOT_OWNER) when the
    // thread does not own the mutex.
    bool Release();
    // With WaitLock held: wakes the waiters on this handle's object.
    void NotifyLocked() { NotifyWaitersLocked(*this); }

private:
    // Turns a pthread lock result into a wait result and records the ownership.
    DWORD Taken(int lockResult);

    MutexCell* m_pCell;
    std::shared_ptr<void> m_memory;
    std::shared_ptr<void> m_name;
    const bool m_bProcessShared;
};

// Releases, as abandoned, every mutex the calling thread still owns.
void AbandonMutexesOwnedByThisThread();

} // namespace dv_kernel
