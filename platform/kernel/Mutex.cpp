#include "Mutex.h"

#include "HandleTable.h"
#include "NamedObject.h"

#include <cerrno>
#include <ctime>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace dv_kernel {
namespace {

// Releases a mutex whose owner thread ends holding it, and tells the next owner so.
void AbandonCell(MutexCell* cell) {
    cell->abandoned.store(1);
    pthread_mutex_unlock(&cell->mutex);
}

// The mutexes the calling thread owns, with their recursion counts. An entry keeps the mutex's
// memory, not its name or handle. Its destruction at thread exit abandons what is still held.
class OwnedMutexes {
public:
    struct Owned {
        MutexCell* cell;
        std::shared_ptr<void> memory;
        std::weak_ptr<Mutex> takenThrough; // whose waiters to wake when abandoned
        unsigned count;
    };

    ~OwnedMutexes() { AbandonAll(); }

    // Keyed by the cell: every handle to one named mutex in this process shares it.
    unsigned* Find(const MutexCell* cell) {
        for (auto& owned : m_owned)
            if (owned.cell == cell)
                return &owned.count;
        return nullptr;
    }

    void Add(Owned owned) { m_owned.push_back(std::move(owned)); }

    void Remove(const MutexCell* cell) {
        for (auto it = m_owned.begin(); it != m_owned.end(); ++it) {
            if (it->cell == cell) {
                m_owned.erase(it);
                return;
            }
        }
    }

    void AbandonAll() {
        std::vector<Owned> owned;
        owned.swap(m_owned);
        for (Owned& entry : owned) {
            AbandonCell(entry.cell);
            const std::shared_ptr<Mutex> mutex = entry.takenThrough.lock();
            if (mutex) {
                std::lock_guard<std::mutex> lock(WaitLock());
                mutex->NotifyLocked();
            }
        }
    }

private:
    std::vector<Owned> m_owned;
};

thread_local OwnedMutexes t_owned;

timespec RealtimeDeadline(DWORD milliseconds) {
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += milliseconds / 1000;
    at.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

// ThreadSanitizer takes note of a lock that pthread_mutex_timedlock gives with EOWNERDEAD
// only when told (it does so itself for pthread_mutex_lock and trylock).
void NoteTimedLockOfDeadOwner(pthread_mutex_t* mutex) {
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock, 0);
#else
    (void)mutex;
#endif
}

} // namespace

bool InitMutexCell(MutexCell* cell, bool processShared) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return false;
    const bool ready =
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
        pthread_mutexattr_setpshared(&attributes, processShared ? PTHREAD_PROCESS_SHARED
                                                                : PTHREAD_PROCESS_PRIVATE) == 0 &&
        pthread_mutex_init(&cell->mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    cell->abandoned.store(0);
    return ready;
}

DWORD Mutex::Taken(int lockResult) {
    bool abandoned = false;
    if (lockResult == EOWNERDEAD) {
        // The owner process died holding it: the mutex is ours, and abandoned.
        pthread_mutex_consistent(&m_pCell->mutex);
        abandoned = true;
    } else if (lockResult == EBUSY || lockResult == ETIMEDOUT) {
        return WAIT_TIMEOUT;
    } else if (lockResult != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return WAIT_FAILED;
    }
    if (m_pCell->abandoned.exchange(0) != 0)
        abandoned = true;
    t_owned.Add(OwnedMutexes::Owned{m_pCell, m_memory,
                                    std::static_pointer_cast<Mutex>(shared_from_this()), 1u});
    return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
}

bool Mutex::TryTakeLocked(bool* abandoned) {
    *abandoned = false;
    if (unsigned* count = t_owned.Find(m_pCell)) {
        ++*count;
        return true;
    }
    const DWORD result = Taken(pthread_mutex_trylock(&m_pCell->mutex));
    *abandoned = result == WAIT_ABANDONED_0;
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
}

DWORD Mutex::WaitAlone(DWORD milliseconds) {
    if (unsigned* count = t_owned.Find(m_pCell)) {
        ++*count;
        return WAIT_OBJECT_0;
    }
    int result;
    if (milliseconds == 0) {
        result = pthread_mutex_trylock(&m_pCell->mutex);
    } else if (milliseconds == INFINITE) {
        result = pthread_mutex_lock(&m_pCell->mutex);
    } else {
        const timespec at = RealtimeDeadline(milliseconds);
        result = pthread_mutex_timedlock(&m_pCell->mutex, &at);
        if (result == EOWNERDEAD)
            NoteTimedLockOfDeadOwner(&m_pCell->mutex);
    }
    return Taken(result);
}

bool Mutex::Release() {
    unsigned* count = t_owned.Find(m_pCell);
    if (!count) {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--*count > 0)
        return true;
    t_owned.Remove(m_pCell); // the cell stays: this handle's object holds its memory
    pthread_mutex_unlock(&m_pCell->mutex);
    std::lock_guard<std::mutex> lock(WaitLock());
    NotifyWaitersLocked(*this);
    return true;
}

void AbandonMutexesOwnedByThisThread() {
    t_owned.AbandonAll();
}

namespace {

std::shared_ptr<Mutex> MakeUnnamedMutex() {
    auto cell = std::make_shared<MutexCell>();
    if (!InitMutexCell(cell.get(), false))
        return nullptr;
    MutexCell* raw = cell.get();
    return std::make_shared<Mutex>(raw, std::move(cell), nullptr, false);
}

HANDLE HandleFor(std::shared_ptr<Mutex> mutex, BOOL takeOwnership) {
    if (takeOwnership)
        mutex->WaitAlone(INFINITE);
    return InsertHandle(std::move(mutex));
}

} // namespace
} // namespace dv_kernel

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    if (!lpName || !*lpName) { // an empty name, like none, makes an unnamed mutex
        auto mutex = dv_kernel::MakeUnnamedMutex();
        if (!mutex) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        return dv_kernel::HandleFor(std::move(mutex), bInitialOwner);
    }
    bool created = false;
    auto mutex = dv_kernel::OpenNamedMutex(lpName, true, &created);
    if (!mutex)
        return nullptr;
    // Only the creator may take the initial ownership; an opener gets the mutex as it is.
    HANDLE handle = dv_kernel::HandleFor(std::move(mutex), bInitialOwner && created);
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(lpName ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool created = false;
    auto mutex = dv_kernel::OpenNamedMutex(lpName, false, &created);
    return mutex ? dv_kernel::InsertHandle(std::move(mutex)) : nullptr;
}

BOOL ReleaseMutex(HANDLE hMutex) {
    auto mutex = dv_kernel::LookupHandleAs<dv_kernel::Mutex>(hMutex);
    return mutex && mutex->Release() ? TRUE : FALSE;
}
