#include "channel/CSharedStream.h"

#include "channel/CSharedMemory.h"
#include "channel/SharedFormat.h"

#include <algorithm>
#include <new>

HRESULT CSharedStream::Create(CSharedMemory* pOwner, BYTE* pSlot, LONGLONG cbSlot, int nIndex,
                              CSharedStream** ppStream) {
    *ppStream = nullptr;
    WCHAR szMutexName[SHM_NAME_CHARS];
    WCHAR szHolderName[SHM_NAME_CHARS];
    if (!FormatObjectName(szMutexName, pOwner->m_pszFullName, L"MutexStream", nIndex) ||
        !FormatObjectName(szHolderName, pOwner->m_pszFullName, L"HolderStream", nIndex)) {
        return E_INVALIDARG;
    }
    CAMMutex* pMutex = new (std::nothrow) CAMMutex(szMutexName);
    CAMMutex* pHolder = new (std::nothrow) CAMMutex(szHolderName);
    if (pMutex && pHolder) {
        *ppStream =
            new (std::nothrow) CSharedStream(pOwner, pSlot, cbSlot, nIndex, pMutex, pHolder);
    }
    if (!*ppStream) {
        delete pMutex;
        delete pHolder;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

CSharedStream::CSharedStream(CSharedMemory* pOwner, BYTE* pSlot, LONGLONG cbSlot, int nIndex,
                             CAMMutex* pMutex, CAMMutex* pHolder)
    : m_cRef(0), m_pOwner(pOwner), m_pMutex(pMutex), m_nIndex(nIndex), m_cbWritePos(0),
      m_cbCapacity(cbSlot - SHM_SLOT_HEADER_SIZE), m_cbWritten(0),
      m_pData(pSlot + SHM_SLOT_HEADER_SIZE), m_pHeader(pSlot), m_pHolder(pHolder),
      m_bHolding(FALSE) {}

CSharedStream::~CSharedStream() {
    delete m_pHolder;
    delete m_pMutex;
}

HRESULT CSharedStream::GetPointer(BYTE** ppData) {
    if (!ppData) {
        return E_POINTER;
    }
    *ppData = m_pData;
    return S_OK;
}

BOOL CSharedStream::HasData() {
    return GetActualLength() > 0;
}

LONGLONG CSharedStream::GetActualLength() {
    LONGLONG cbWritten;
    {
        CAutoLock lock(&m_csLock);
        cbWritten = m_cbWritten;
    }
    if (!m_pMutex->Lock()) {
        return cbWritten;
    }
    const LONGLONG cbActual = SlotLoad<SLOT_FIELD(ActualLength)>(m_pHeader);
    m_pMutex->Unlock();
    // The length comes from another process: never report more than the data area holds.
    return std::min(std::max(cbWritten, cbActual), m_cbCapacity);
}

HRESULT CSharedStream::SetActualLength(LONGLONG cb) {
    {
        CAutoLock lock(&m_csLock);
        m_cbWritten = 0;
    }
    if (m_pMutex->Lock()) {
        SlotStore<SLOT_FIELD(ActualLength)>(m_pHeader, cb);
        m_pMutex->Unlock();
    }
    return S_OK;
}

HRESULT CSharedStream::SetTime(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) {
    if (m_pMutex->Lock()) {
        SlotStore<SLOT_FIELD(StartTime)>(m_pHeader, rtStart);
        SlotStore<SLOT_FIELD(StopTime)>(m_pHeader, rtStop);
        m_pMutex->Unlock();
    }
    return S_OK;
}

HRESULT CSharedStream::GetTime(REFERENCE_TIME* prtStart, REFERENCE_TIME* prtStop) {
    if (!prtStart && !prtStop) {
        return E_INVALIDARG;
    }
    if (m_pMutex->Lock()) {
        if (prtStart) {
            *prtStart = SlotLoad<SLOT_FIELD(StartTime)>(m_pHeader);
        }
        if (prtStop) {
            *prtStop = SlotLoad<SLOT_FIELD(StopTime)>(m_pHeader);
        }
        m_pMutex->Unlock();
    }
    return S_OK;
}

HRESULT CSharedStream::SetFlags(WORD wFlags) {
    if (m_pMutex->Lock()) {
        SlotStore<SLOT_FIELD(Flags)>(m_pHeader, wFlags);
        m_pMutex->Unlock();
    }
    return S_OK;
}

HRESULT CSharedStream::GetFlags(WORD* pwFlags) {
    if (!pwFlags) {
        return E_INVALIDARG;
    }
    if (m_pMutex->Lock()) {
        *pwFlags = SlotLoad<SLOT_FIELD(Flags)>(m_pHeader);
        m_pMutex->Unlock();
    }
    return S_OK;
}

HRESULT CSharedStream::ClearActualLength() {
    return SetActualLength(0);
}

HRESULT CSharedStream::Write(const BYTE* pData, UINT cb, UINT* pcbWritten) {
    const LONGLONG cbCopy = std::min<LONGLONG>(cb, m_cbCapacity - m_cbWritePos);
    if (cbCopy <= 0) {
        return E_FAIL;
    }
    std::memcpy(m_pData + m_cbWritePos, pData, static_cast<size_t>(cbCopy));
    m_cbWritePos += cbCopy;
    {
        CAutoLock lock(&m_csLock);
        m_cbWritten = std::max(m_cbWritten, m_cbWritePos);
    }
    if (pcbWritten) {
        *pcbWritten = static_cast<UINT>(cbCopy);
    }
    return S_OK;
}

LONG CSharedStream::Release() {
    // The count lock is held to the end, so a Close on another thread that sees the count drop
    // (under the same lock) knows this Release is no longer using the slot.
    CAutoLock lock(&m_csLock);
    const LONG cRemaining = InterlockedDecrement(&m_cRef);
    if (cRemaining != 0) {
        return cRemaining;
    }
    m_cbWritePos = 0;
    // Let go before the slot is given back: a reader that ends in between leaves the slot
    // held and never reclaimed, rather than reclaimed from under a reader that still runs.
    if (m_bHolding) {
        m_pHolder->Unlock();
        m_bHolding = FALSE;
    }
    if (!m_pMutex->Lock()) {
        return 0;
    }
    const int nState = SlotLoad<SLOT_FIELD(State)>(m_pHeader);
    switch (nState) {
    case SLOT_WRITING:
        if (m_cbWritten > 0) {
            SlotStore<SLOT_FIELD(ActualLength)>(m_pHeader, m_cbWritten);
            m_cbWritten = 0;
        }
        SlotStore<SLOT_FIELD(State)>(m_pHeader, SLOT_IDLE);
        SlotStore<SLOT_FIELD(Tick)>(m_pHeader, m_pOwner->NextCommitTick());
        break;
    case SLOT_READING:
        FinishRead();
        break;
    default:
        break;
    }
    m_pMutex->Unlock();
    if (nState == SLOT_WRITING) {
        m_pOwner->m_wake.Signal();
    }
    return 0;
}

void CSharedStream::FinishRead() {
    const WORD cPending = SlotLoad<SLOT_FIELD(PendingReads)>(m_pHeader);
    if (cPending > 1) {
        SlotStore<SLOT_FIELD(PendingReads)>(m_pHeader, static_cast<WORD>(cPending - 1));
    } else {
        SlotStore<SLOT_FIELD(PendingReads)>(m_pHeader, WORD{0});
        SlotStore<SLOT_FIELD(ActualLength)>(m_pHeader, LONGLONG{0});
        SlotStore<SLOT_FIELD(Tick)>(m_pHeader, static_cast<std::uint32_t>(GetTickCount()));
    }
    SlotStore<SLOT_FIELD(State)>(m_pHeader, SLOT_IDLE);
}

void CSharedStream::HoldAsReader() {
    const DWORD dwTaken = m_pHolder->TryLock();
    m_bHolding = dwTaken == WAIT_OBJECT_0 || dwTaken == WAIT_ABANDONED;
}

// Only an abandoned holder mutex shows a reader gone: a free one may belong to a plain reader,
// and a taken one to a reader that runs.
void CSharedStream::ReclaimFromEndedReader() {
    const DWORD dwTaken = m_pHolder->TryLock();
    if (dwTaken != WAIT_OBJECT_0 && dwTaken != WAIT_ABANDONED) {
        return;
    }
    m_pHolder->Unlock();
    if (dwTaken == WAIT_ABANDONED) {
        FinishRead();
    }
}
