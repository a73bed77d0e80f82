/*
 * Creates the event unsignalled and closes it on destruction; a failed creation leaves m_hEvent
 * null, which the destructor skips.
 */
#include "baseclasses/CAMEvent.h"

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
    : m_hEvent(CreateEventW(nullptr, fManualReset, FALSE, nullptr)) {
    if (m_hEvent == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}

CAMEvent::CAMEvent(HRESULT* phr) : CAMEvent(FALSE, phr) {}

CAMEvent::~CAMEvent() {
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
    }
}
