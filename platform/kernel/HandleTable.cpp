#include "HandleTable.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace dv_kernel {
namespace {

// Handle values are multiples of 4 as on Windows, so they never collide with the pseudo
// handles (-1, -2) or look like a null handle.
class HandleTable {
public:
    HANDLE Insert(std::shared_ptr<KernelObject> object) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_nextValue += 4;
        m_objects.emplace(m_nextValue, std::move(object));
        return reinterpret_cast<HANDLE>(m_nextValue);
    }

    std::shared_ptr<KernelObject> Lookup(HANDLE handle) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        return found == m_objects.end() ? nullptr : found->second;
    }

    std::shared_ptr<KernelObject> Remove(HANDLE handle) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_objects.end())
            return nullptr;
        std::shared_ptr<KernelObject> object = std::move(found->second);
        m_objects.erase(found);
        return object;
    }

private:
    std::mutex m_lock;
    std::uintptr_t m_nextValue = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> m_objects;
};

// Never destroyed: handles may still be closed by static destructors and exiting threads.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    return Table().Insert(std::move(object));
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object = Table().Lookup(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace dv_kernel

BOOL CloseHandle(HANDLE hObject) {
    // The object may go with its last handle; it is released outside the table's lock since
    // a named object's teardown does file-system work.
    std::shared_ptr<dv_kernel::KernelObject> object = dv_kernel::Table().Remove(hObject);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object.reset();
    return TRUE;
}
