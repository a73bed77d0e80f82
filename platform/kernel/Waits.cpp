#include "HandleTable.h"
#include "KernelObject.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace dv_kernel {
namespace {

using Clock = std::chrono::steady_clock;

// The deadline of a wait of the given milliseconds (INFINITE: none).
struct Deadline {
    explicit Deadline(DWORD milliseconds)
        : infinite(milliseconds == INFINITE),
          at(Clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds)) {}
    // Must stay declared before at: members are initialised in this order, and the initialiser of
    // at reads infinite.
    bool infinite;
    Clock::time_point at;
};

// How often a wait that includes objects changed by other processes re-checks them when it
// cannot sleep on one wake word; waits on in-process objects alone never wake without a change.
constexpr auto kElsewhereRecheck = std::chrono::milliseconds(2);

// How a wait learns of changes made in other processes.
struct ElsewhereChanges {
    bool recheck = false;     // in short steps
    WakeWord* word = nullptr; // or by sleeping on the one such object's word
};

ElsewhereChanges WatchElsewhere(const std::vector<std::shared_ptr<Waitable>>& objects) {
    ElsewhereChanges watch;
    int count = 0;
    for (const auto& object : objects) {
        if (object->ChangesElsewhere()) {
            ++count;
            watch.word = object->ElsewhereWakeWord();
        }
    }
    // A thread can sleep on one word only, so two or more such objects fall back to rechecking, as
    // does a single one that offers no word.
    if (count > 1)
        watch.word = nullptr;
    watch.recheck = count > 0 && watch.word == nullptr;
    return watch;
}

void Register(const std::vector<std::shared_ptr<Waitable>>& objects, Waiter* waiter) {
    for (const auto& object : objects)
        object->m_waiters.push_back(waiter);
}

// Removes every entry of the waiter, so an object listed twice, and therefore registered twice,
// keeps no pointer to a Waiter whose stack frame is gone.
void Unregister(const std::vector<std::shared_ptr<Waitable>>& objects, Waiter* waiter) {
    for (const auto& object : objects) {
        auto& waiters = object->m_waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter), waiters.end());
    }
}

// One mark per object of a wait, which holds at most MAXIMUM_WAIT_OBJECTS.
using ReleaseMarks = std::array<std::uint32_t, MAXIMUM_WAIT_OBJECTS>;

ReleaseMarks MarksOf(const std::vector<std::shared_ptr<Waitable>>& objects) {
    ReleaseMarks marks{};
    for (size_t i = 0; i < objects.size() && i < marks.size(); ++i)
        marks[i] = objects[i]->ReleaseMark();
    return marks;
}

// Takes the lowest-indexed signalled object, or one released for every waiter since the wait
// began (marks); WAIT_TIMEOUT when there is none.
DWORD TakeFirstSignalledLocked(const std::vector<std::shared_ptr<Waitable>>& objects,
                               const ReleaseMarks& marks) {
    for (size_t i = 0; i < objects.size(); ++i) {
        bool abandoned = false;
        if (objects[i]->TryTakeLocked(&abandoned) || objects[i]->ReleasedSince(marks[i]))
            return static_cast<DWORD>(i) + (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
    }
    return WAIT_TIMEOUT;
}

} // namespace

std::mutex& WaitLock() {
    // Never deleted, so threads that still run during static destruction can lock it.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// The caller holds WaitLock. A waiter is only woken, not handed the object: it looks again itself
// and may find that another thread was faster.
void NotifyWaitersLocked(Waitable& object) {
    for (Waiter* waiter : object.m_waiters) {
        if (waiter->sleepsOn)
            WakeAllOn(waiter->sleepsOn);
        else
            waiter->changed.notify_one();
    }
}

DWORD WaitForAny(const std::vector<std::shared_ptr<Waitable>>& objects, DWORD milliseconds) {
    const Deadline deadline(milliseconds);
    const ElsewhereChanges elsewhere = WatchElsewhere(objects);
    Waiter waiter;
    waiter.sleepsOn = elsewhere.word;
    std::unique_lock<std::mutex> lock(WaitLock());
    // Read before each look, so that a change made after the look ends the sleep.
    std::uint32_t seen = elsewhere.word ? elsewhere.word->load() : 0;
    const ReleaseMarks marks = MarksOf(objects);
    DWORD result = TakeFirstSignalledLocked(objects, marks);
    if (result != WAIT_TIMEOUT || milliseconds == 0)
        return result;
    Register(objects, &waiter);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!deadline.infinite && now >= deadline.at)
            break;
        if (elsewhere.word) {
            lock.unlock();
            WaitOnChange(elsewhere.word, seen, deadline.infinite, deadline.at);
            lock.lock();
            seen = elsewhere.word->load();
        } else if (elsewhere.recheck) {
            Clock::time_point until = now + kElsewhereRecheck;
            if (!deadline.infinite)
                until = std::min(until, deadline.at);
            waiter.changed.wait_until(lock, until);
        } else if (deadline.infinite) {
            waiter.changed.wait(lock);
        } else {
            waiter.changed.wait_until(lock, deadline.at);
        }
        result = TakeFirstSignalledLocked(objects, marks);
        if (result != WAIT_TIMEOUT)
            break;
    }
    Unregister(objects, &waiter);
    return result;
}

DWORD Waitable::WaitAlone(DWORD milliseconds) {
    return WaitForAny({shared_from_this()}, milliseconds);
}

} // namespace dv_kernel

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto object = dv_kernel::LookupHandleAs<dv_kernel::Waitable>(hHandle);
    if (!object)
        return WAIT_FAILED;
    return object->WaitAlone(dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (bWaitAll) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    // These shared pointers keep the objects alive for the whole wait, even if a handle is closed
    // meanwhile.
    std::vector<std::shared_ptr<dv_kernel::Waitable>> objects;
    objects.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        auto object = dv_kernel::LookupHandleAs<dv_kernel::Waitable>(lpHandles[i]);
        if (!object)
            return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    if (nCount == 1)
        return objects[0]->WaitAlone(dwMilliseconds);
    return dv_kernel::WaitForAny(objects, dwMilliseconds);
}
