// A section, mutex, semaphore or event in POSIX shared memory that lives exactly as long as some
// handle (or view) to it is open in some process, like a Win32 named object.
//
// Every process that holds the object holds a shared flock on it; whoever can turn that into
// an exclusive lock is the only holder. So the last holder to close removes the name, and an
// opener that finds itself alone on a name knows its holders died (SIGKILL leaves no chance
// to clean up) and removes it too. A holder counts only while its inode is still the one
// under the name, checked after every lock taken, so a removal racing an open or a create
// is always seen and retried. A new object is marked ready only once it is fully made.
#pragma once

#include "Mutex.h"
#include "SharedWake.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dv_kernel {

// The part of a semaphore that other processes see.
struct SemaphoreCell {
    std::atomic<std::int32_t> count;
    std::int32_t maximum;
    WakeWord released; // changed by every release, for waits in other processes
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "shared between processes");

// The part of an event that other processes see.
struct EventCell {
    std::atomic<std::uint32_t> signalled;
    // Counts the sets: a wait on a manual-reset event that began before a set is released by it,
    // even when the event is reset again before the waiter runs.
    std::atomic<std::uint32_t> sets;
    std::uint32_t manualReset;
    WakeWord changed; // changed by every set, for waits in other processes
};

// The first page of every object; a section's bytes follow it.
struct ControlBlock {
    std::atomic<std::uint32_t> state;
    std::uint32_t kind;
    std::uint64_t dataSize;
    MutexCell mutex;         // a mutex's state
    SemaphoreCell semaphore; // a semaphore's state
    EventCell event;         // an event's state
};

// What a new object is made with: a section's size, a semaphore's counts, an event's kind and
// state.
struct NewObject {
    std::uint64_t dataSize;
    std::int32_t initialCount;
    std::int32_t maximumCount;
    bool manualReset = false;
    bool signalled = false;
};

class NamedObject {
public:
    enum Kind : std::uint32_t { kSection = 1, kMutex = 2, kSemaphore = 3, kEvent = 4 };

    // Opens the named object, or with create makes it from made when the name is free
    // (*created set). Null with the Win32 last error on failure; a name held by an object of
    // another kind gives ERROR_INVALID_HANDLE.
    static std::shared_ptr<NamedObject> Open(LPCWSTR name, Kind kind, bool create,
                                             const NewObject& made, bool* created);
    // An object of this process alone.
    static std::shared_ptr<NamedObject> MakeUnnamed(Kind kind, const NewObject& made);

    NamedObject(int descriptor, std::string posixName, ControlBlock* control);
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;
    ~NamedObject();

    ControlBlock* Control() const { return m_control.get(); }
    // The mapping of the first page, which may outlive this object (and so the name).
    const std::shared_ptr<ControlBlock>& ControlMapping() const { return m_control; }
    std::uint64_t DataSize() const { return m_control->dataSize; }
    int Descriptor() const { return m_fd; }
    // Where a section's bytes begin in the object: one page in.
    static std::uint64_t DataOffset();

private:
    const int m_fd;
    const std::string m_posixName; // empty for an unnamed object
    const std::shared_ptr<ControlBlock> m_control;
};

// The mutex of that name, opened or (with create) made; every handle's object in this process
// shares the one mapping of the name.
std::shared_ptr<Mutex> OpenNamedMutex(LPCWSTR name, bool create, bool* created);

} // namespace dv_kernel
