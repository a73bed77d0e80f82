// Events, manual and auto reset, built on the stand-in's waitable objects. An unnamed one keeps
// its state on the heap; a named one in its object's shared page, where other processes set,
// reset and wait on it too. A set releases every wait on a manual-reset event that began before
// it, even one that only runs after the event has been reset again.
#include "HandleTable.h"
#include "KernelObject.h"
#include "NamedObject.h"

#include <utility>

namespace dv_kernel {
namespace {

class Event : public Waitable {
public:
    // memory holds the cell's memory (for a named event its object, and so its name).
    Event(EventCell* cell, std::shared_ptr<void> memory, bool shared)
        : m_pCell(cell), m_memory(std::move(memory)), m_bShared(shared) {}

    bool TryTakeLocked(bool* abandoned) override {
        *abandoned = false;
        if (m_pCell->manualReset)
            return m_pCell->signalled.load() != 0;
        std::uint32_t signalled = 1;
        return m_pCell->signalled.compare_exchange_strong(signalled, 0);
    }

    std::uint32_t ReleaseMark() const override { return m_pCell->sets.load(); }
    bool ReleasedSince(std::uint32_t mark) const override {
        return m_pCell->manualReset && m_pCell->sets.load() != mark;
    }

    bool ChangesElsewhere() const override { return m_bShared; }
    WakeWord* ElsewhereWakeWord() override { return m_bShared ? &m_pCell->changed : nullptr; }

    void Set() {
        if (m_pCell->signalled.exchange(1) != 0)
            return; // already set: nobody waits on it
        m_pCell->sets.fetch_add(1);
        if (m_bShared)
            WakeAllOn(&m_pCell->changed);
        std::lock_guard<std::mutex> lock(WaitLock());
        NotifyWaitersLocked(*this);
    }

    void Reset() { m_pCell->signalled.store(0); }

private:
    EventCell* m_pCell;
    std::shared_ptr<void> m_memory;
    const bool m_bShared;
};

std::shared_ptr<Event> MakeUnnamedEvent(bool manualReset, bool signalled) {
    auto cell = std::make_shared<EventCell>();
    cell->signalled.store(signalled ? 1 : 0);
    cell->sets.store(0);
    cell->manualReset = manualReset ? 1 : 0;
    EventCell* raw = cell.get();
    return std::make_shared<Event>(raw, std::move(cell), false);
}

std::shared_ptr<Event> OpenNamedEvent(LPCWSTR name, bool manualReset, bool signalled,
                                      bool* created) {
    NewObject made{0, 0, 0};
    made.manualReset = manualReset;
    made.signalled = signalled;
    auto object = NamedObject::Open(name, NamedObject::kEvent, true, made, created);
    if (!object)
        return nullptr;
    EventCell* cell = &object->Control()->event;
    return std::make_shared<Event>(cell, std::move(object), true);
}

} // namespace
} // namespace dv_kernel

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    if (!lpName || !*lpName) { // an empty name, like none, makes an unnamed event
        SetLastError(ERROR_SUCCESS);
        return dv_kernel::InsertHandle(
            dv_kernel::MakeUnnamedEvent(bManualReset != FALSE, bInitialState != FALSE));
    }
    bool created = false;
    auto event =
        dv_kernel::OpenNamedEvent(lpName, bManualReset != FALSE, bInitialState != FALSE, &created);
    if (!event)
        return nullptr;
    // An existing event is opened as it is; the kind and state given apply only to a new one.
    HANDLE handle = dv_kernel::InsertHandle(std::move(event));
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

BOOL SetEvent(HANDLE hEvent) {
    // The shared pointer keeps the event alive if another thread closes the handle meanwhile.
    auto event = dv_kernel::LookupHandleAs<dv_kernel::Event>(hEvent);
    if (!event)
        return FALSE;
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto event = dv_kernel::LookupHandleAs<dv_kernel::Event>(hEvent);
    if (!event)
        return FALSE;
    event->Reset();
    return TRUE;
}
