// CoInitialize(Ex)/CoUninitialize: a per-thread count and threading model. There are no
// apartments to marshal between here; the count and the model are kept so that callers get the
// results Windows gives them, and so that creating objects on an uninitialised thread fails.
#include "Apartment.h"
#include "platform/linux/com.h"

#include <atomic>

namespace {

struct ThreadInitialisation {
    ULONG count = 0;
    bool multithreaded = false;
};

thread_local ThreadInitialisation t_init;
std::atomic<LONG> g_multithreadedThreads{0};

} // namespace

HRESULT CoInitializeEx(LPVOID /*pvReserved*/, DWORD dwCoInit) {
    const bool multithreaded = (dwCoInit & COINIT_APARTMENTTHREADED) == 0;
    if (t_init.count > 0) {
        if (t_init.multithreaded != multithreaded)
            return RPC_E_CHANGED_MODE;
        ++t_init.count;
        return S_FALSE;
    }
    t_init.count = 1;
    t_init.multithreaded = multithreaded;
    if (multithreaded)
        ++g_multithreadedThreads;
    return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (t_init.count == 0)
        return;
    if (--t_init.count == 0 && t_init.multithreaded)
        --g_multithreadedThreads;
}

bool IsComUsableOnThisThread() {
    return t_init.count > 0 || g_multithreadedThreads.load() > 0;
}
