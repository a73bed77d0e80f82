// The objects behind handles, and the process's one wait registry through which every wait on
// an in-process object blocks.
#pragma once

#include "SharedWake.h"
#include "platform/win32.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace dv_kernel {

class KernelObject {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;
};

// One thread blocked in a wait; every object it waits on notifies it on a change.
struct Waiter {
    std::condition_variable changed;
    // Set while the waiter sleeps on a shared word instead: a change here must change the word.
    WakeWord* sleepsOn = nullptr;
};

// An object a wait can take: an event, a thread, a mutex. The signalled state of in-process
// objects is guarded by the registry lock (WaitLock).
class Waitable : public KernelObject, public std::enable_shared_from_this<Waitable> {
public:
    // With WaitLock held: takes the object when it is signalled (resetting an auto-reset
    // event, owning a mutex). *abandoned reports a mutex whose owner ended holding it.
    virtual bool TryTakeLocked(bool* abandoned) = 0;
    // A mark taken as a wait begins, and whether the object was released for every waiter since
    // (a manual-reset event set meanwhile, even if it has been reset again): such a wait ends
    // with the object as if it had found it signalled.
    virtual std::uint32_t ReleaseMark() const { return 0; }
    virtual bool ReleasedSince(std::uint32_t /*mark*/) const { return false; }
    // True for objects whose state other processes change. A wait on one such object sleeps on
    // its wake word; a wait including one without a word, or several, re-checks in short steps.
    virtual bool ChangesElsewhere() const { return false; }
    virtual WakeWord* ElsewhereWakeWord() { return nullptr; }
    // A wait on this object alone; the default blocks in the registry like any wait.
    virtual DWORD WaitAlone(DWORD milliseconds);

    // The waiters now blocked on this object (WaitLock held).
    std::vector<Waiter*> m_waiters;
};

std::mutex& WaitLock();
// With WaitLock held: wakes every waiter blocked on the object.
void NotifyWaitersLocked(Waitable& object);
// The wait all the public wait functions come down to; objects are all non-null.
DWORD WaitForAny(const std::vector<std::shared_ptr<Waitable>>& objects, DWORD milliseconds);

} // namespace dv_kernel
