/*
 * Provides sections and their mapped views on top of shared-memory objects. Creating or opening a
 * section gives a handle whose object carries the memory's descriptor and the right to write;
 * mapping checks a request against both and records the new view by its base address in one table
 * for the whole process. Unmapping and address queries receive just an address, so they work from
 * that table and never touch the section. A view therefore stays usable after its section handle
 * is closed.
 */
#include "HandleTable.h"
#include "NamedObject.h"

#include <map>
#include <sys/mman.h>
#include <unistd.h>

namespace dv_kernel {
namespace {

constexpr std::uint64_t kViewAlignment = 65536; // the Windows allocation granularity

// The write right belongs to the handle, not the memory: two handles on one object may differ in
// it.
class Section : public KernelObject {
public:
    Section(std::shared_ptr<NamedObject> object, bool writable)
        : m_object(std::move(object)), m_bWritable(writable) {}

    const std::shared_ptr<NamedObject>& Object() const { return m_object; }
    bool Writable() const { return m_bWritable; }

private:
    std::shared_ptr<NamedObject> m_object;
    const bool m_bWritable; // the handle's access allows write views
};

// A mapped view keeps its memory (the mapping itself does) but not its name: as on Windows, the
// name goes with the last handle, and a section made afresh under it is a new one.
struct View {
    // The length given to mmap, not rounded up to whole pages.
    size_t length;
    // A private copy is recorded as PAGE_READWRITE, like a shared writable view.
    DWORD protect;
};

class Views {
public:
    void Add(void* base, View view) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_views.emplace(reinterpret_cast<std::uintptr_t>(base), std::move(view));
    }

    // The view that starts exactly there, taken out of the table.
    bool Remove(const void* base, View* view) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_views.find(reinterpret_cast<std::uintptr_t>(base));
        if (found == m_views.end())
            return false;
        *view = std::move(found->second);
        m_views.erase(found);
        return true;
    }

    // The view that holds the address: its base, length and protection.
    bool Find(const void* address, std::uintptr_t* base, size_t* length, DWORD* protect) {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        // The first view starting after the address; only the one before it can hold the address.
        // With views at 0x10000 (length 0x5000) and 0x30000, address 0x12000 finds the first,
        // while 0x15000 is already past its end.
        auto next = m_views.upper_bound(at);
        if (next == m_views.begin())
            return false;
        auto found = std::prev(next);
        if (at >= found->first + found->second.length)
            return false;
        *base = found->first;
        *length = found->second.length;
        *protect = found->second.protect;
        return true;
    }

private:
    std::mutex m_lock;
    std::map<std::uintptr_t, View> m_views;
};

Views& TheViews() {
    // Never deleted, so the table still works while static objects are destroyed at exit.
    static Views* views = new Views;
    return *views;
}

// The control block fills exactly one page, so the data offset is also the page size.
std::uint64_t PageSize() {
    return NamedObject::DataOffset();
}

// A copy view needs writable pages too, though its writes stay private.
bool WantsWrite(DWORD access) {
    return (access & FILE_MAP_WRITE) != 0 || access == FILE_MAP_COPY;
}

} // namespace
} // namespace dv_kernel

using dv_kernel::NamedObject;
using dv_kernel::NewObject;

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName) {
    // Only sections backed by the system: there is no file mapping here.
    if (hFile != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // The page protection is in the low byte; section flags above it, such as SEC_COMMIT, are
    // ignored.
    const DWORD protection = flProtect & 0xFF;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    if ((protection != PAGE_READWRITE && protection != PAGE_READONLY) || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Stays true for an unnamed section, which is always new; only Open changes it.
    bool created = true;
    // An empty name, like none, makes an unnamed section.
    std::shared_ptr<NamedObject> object =
        lpName && *lpName ? NamedObject::Open(lpName, NamedObject::kSection, true,
                                              NewObject{size, 0, 0}, &created)
                          : NamedObject::MakeUnnamed(NamedObject::kSection, NewObject{size, 0, 0});
    if (!object)
        return nullptr;
    HANDLE handle = dv_kernel::InsertHandle(
        std::make_shared<dv_kernel::Section>(std::move(object), protection == PAGE_READWRITE));
    // Set last, so that earlier calls cannot disturb it. An existing name still yields a handle,
    // and this code is how the caller tells the two cases apart.
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(lpName ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool created = false;
    auto object =
        NamedObject::Open(lpName, NamedObject::kSection, false, NewObject{0, 0, 0}, &created);
    if (!object)
        return nullptr;
    return dv_kernel::InsertHandle(std::make_shared<dv_kernel::Section>(
        std::move(object), dv_kernel::WantsWrite(dwDesiredAccess)));
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    auto section = dv_kernel::LookupHandleAs<dv_kernel::Section>(hFileMappingObject);
    if (!section)
        return nullptr;
    const std::uint64_t offset =
        (static_cast<std::uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    const std::uint64_t size = section->Object()->DataSize();
    // Stricter than mmap, which needs page alignment only: with 4096-byte pages, offset 4096 is
    // refused and 65536 accepted.
    if (offset % dv_kernel::kViewAlignment != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // Must come before the subtractions below, which would wrap for an offset past the end. It
    // also keeps the default length above zero.
    if (offset >= size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // For a size of 100000 and offset 65536, at most 34464 bytes can be mapped; a request for 0
    // maps all of them.
    if (dwNumberOfBytesToMap > size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // FILE_MAP_COPY's bit is part of FILE_MAP_ALL_ACCESS too; alone it asks for a private copy.
    const bool copy = dwDesiredAccess == FILE_MAP_COPY;
    const bool write = dv_kernel::WantsWrite(dwDesiredAccess);
    // A copy is allowed on a read-only section, since its writes never reach the shared memory.
    if (write && !copy && !section->Writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : size - offset;
    // The file offset skips the control page: with 4096-byte pages, view offset 65536 lies at
    // 69632 in the object.
    void* base = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ,
                      copy ? MAP_PRIVATE : MAP_SHARED, section->Object()->Descriptor(),
                      static_cast<off_t>(NamedObject::DataOffset() + offset));
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    dv_kernel::TheViews().Add(base,
                              dv_kernel::View{length, write ? PAGE_READWRITE : PAGE_READONLY});
    return base;
}

// Takes only the exact base that mapping returned; an address inside a view fails.
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    dv_kernel::View view;
    if (!dv_kernel::TheViews().Remove(lpBaseAddress, &view)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // Unmapped only after leaving the table: otherwise another thread could be given the same
    // address, and its new entry would be dropped in favour of the old one.
    munmap(const_cast<void*>(lpBaseAddress), view.length);
    return TRUE;
}

SIZE_T VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength) {
    std::uintptr_t base = 0;
    size_t length = 0;
    DWORD protect = 0;
    if (!lpBuffer || dwLength < sizeof(MEMORY_BASIC_INFORMATION) ||
        !dv_kernel::TheViews().Find(lpAddress, &base, &length, &protect)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::uint64_t page = dv_kernel::PageSize();
    // The mask relies on the page size being a power of two.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(lpAddress) & ~(page - 1);
    const std::uintptr_t end = base + (length + page - 1) / page * page;
    *lpBuffer = MEMORY_BASIC_INFORMATION{};
    lpBuffer->BaseAddress = reinterpret_cast<PVOID>(at);
    lpBuffer->AllocationBase = reinterpret_cast<PVOID>(base);
    lpBuffer->AllocationProtect = protect;
    // Counted from the queried page, not from the view's base. For 4096-byte pages and a view of
    // 5000 bytes at 0x10000, address 0x11010 gives page 0x11000, end 0x12000 and a region of
    // 0x1000.
    lpBuffer->RegionSize = end - at;
    lpBuffer->State = MEM_COMMIT;
    lpBuffer->Protect = protect;
    lpBuffer->Type = MEM_MAPPED;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
    *lpSystemInfo = SYSTEM_INFO{};
    lpSystemInfo->dwPageSize = static_cast<DWORD>(dv_kernel::PageSize());
    // The same constant that mapping checks offsets against, so offsets rounded to it are
    // accepted.
    lpSystemInfo->dwAllocationGranularity = static_cast<DWORD>(dv_kernel::kViewAlignment);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; callers then see one processor.
    lpSystemInfo->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    lpSystemInfo->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    lpSystemInfo->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFF);
}
