// CSharedStream: one slot, wire protocol, with our holder mutex. Lock rules: see
// CSharedStream.h.
#include "channel/CSharedStream.h"

#include "channel/CSharedMemory.h"
#include "channel/SharedFormat.h"

#include <algorithm>
#include <new>

// Gives one party access to a single packet slot: payload reads and writes go straight to the
// slot's bytes, while length, times and flags go through the header under the slot mutex. While
// this party writes, those header values are set aside in the object and stored together when the
// last Release commits. The final Release also ends a read, and the remaining methods let the
// owner take a slot, compare it with the last view under the mutex, and recover a read whose
// holder ended. Create makes both mutexes first; on success the new object owns them, otherwise
// they are deleted here.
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
      m_bHolding(FALSE), m_seen(), m_cbTaken(-1), m_bTimeSet(FALSE), m_rtStartSet(0),
      m_rtStopSet(0), m_bFlagsSet(FALSE), m_wFlagsSet(0), m_bWriting(FALSE) {}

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
    LONGLONG cbTaken;
    {
        // Copied out and let go before the slot mutex is taken. Release takes m_csLock first and
        // the slot mutex second, so holding neither while waiting for the other here keeps that
        // order intact.
        CAutoLock lock(&m_csLock);
        cbWritten = m_cbWritten;
        cbTaken = m_cbTaken;
    }
    LONGLONG cbActual = cbTaken;
    // A reader answers from the length noted when it took the slot, without a kernel call; only
    // -1, meaning no read is held, goes to the header.
    if (cbTaken < 0) {
        if (!m_pMutex->Lock()) {
            return cbWritten;
        }
        cbActual = SlotLoad<SLOT_FIELD(ActualLength)>(m_pHeader);
        m_pMutex->Unlock();
    }
    // The length comes from another process: never report more than the data area holds.
    return std::min(std::max(cbWritten, cbActual), m_cbCapacity);
}

HRESULT CSharedStream::SetActualLength(LONGLONG cb) {
    {
        CAutoLock lock(&m_csLock);
        // Drops the length gathered by Write, since Commit stores only a length above zero: the cb
        // stored below then survives the commit unless another Write follows.
        m_cbWritten = 0;
    }
    if (m_pMutex->Lock()) {
        SlotStore<SLOT_FIELD(ActualLength)>(m_pHeader, cb);
        NoteSeen();
        m_pMutex->Unlock();
    }
    return S_OK;
}

HRESULT CSharedStream::SetTime(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) {
    {
        CAutoLock lock(&m_csLock);
        // While this party holds the slot for writing, the times are only noted, and the last
        // Release stores them along with the length, flags and state. Otherwise they go to the
        // header at once.
        if (m_bWriting) {
            m_bTimeSet = TRUE;
            m_rtStartSet = rtStart;
            m_rtStopSet = rtStop;
            return S_OK;
        }
    }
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
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    BOOL bKnown = FALSE;
    {
        CAutoLock lock(&m_csLock);
        // Times the writer has set but not yet committed win over the header, which still shows
        // the old ones.
        if (m_bTimeSet) {
            rtStart = m_rtStartSet;
            rtStop = m_rtStopSet;
            bKnown = TRUE;
        }
    }
    if (!bKnown && m_pMutex->Lock()) {
        rtStart = SlotLoad<SLOT_FIELD(StartTime)>(m_pHeader);
        rtStop = SlotLoad<SLOT_FIELD(StopTime)>(m_pHeader);
        m_pMutex->Unlock();
        bKnown = TRUE;
    }
    // When the times are neither set aside nor readable under the mutex, the caller's variables
    // keep their values. Either pointer alone may be null.
    if (bKnown && prtStart) {
        *prtStart = rtStart;
    }
    if (bKnown && prtStop) {
        *prtStop = rtStop;
    }
    return S_OK;
}

HRESULT CSharedStream::SetFlags(WORD wFlags) {
    {
        CAutoLock lock(&m_csLock);
        if (m_bWriting) {
            m_bFlagsSet = TRUE;
            m_wFlagsSet = wFlags;
            return S_OK;
        }
    }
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
    {
        CAutoLock lock(&m_csLock);
        if (m_bFlagsSet) {
            *pwFlags = m_wFlagsSet;
            return S_OK;
        }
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
    // Copies what fits and no more: with a capacity of 100 and 80 bytes written, a request for 50
    // copies 20, reports 20 and succeeds, and the next call fails. A cb of 0 fails as well.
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
    // Taken before the slot mutex, so that the object's own state is reset for the next holding
    // even when that mutex cannot be had.
    const PendingCommit commit = TakePendingCommit();
    // Let go before the slot is given back: a reader that ends in between leaves the slot
    // held and never reclaimed, rather than reclaimed from under a reader that still runs.
    if (m_bHolding) {
        m_pHolder->Unlock();
        m_bHolding = FALSE;
    }
    if (!m_pMutex->Lock()) {
        return 0;
    }
    // The header, not a member, tells which kind of holding ends; a slot in any other state is
    // left as it is.
    const int nState = SlotLoad<SLOT_FIELD(State)>(m_pHeader);
    switch (nState) {
    case SLOT_WRITING:
        Commit(commit);
        break;
    case SLOT_READING:
        FinishRead();
        break;
    default:
        break;
    }
    // Records the header as just changed, so the owner's next look does not mistake this party's
    // own change for someone else's.
    NoteSeen();
    m_pMutex->Unlock();
    // The wake-up follows the unlock, so that a woken reader does not run straight into the slot
    // mutex still held here.
    if (nState == SLOT_WRITING) {
        m_pOwner->m_ext.Committed();
    }
    return 0;
}

// Under m_csLock, as the last holding ends: what the writer set aside for its commit.
CSharedStream::PendingCommit CSharedStream::TakePendingCommit() {
    const PendingCommit commit = {m_cbWritten, m_bTimeSet,  m_rtStartSet,
                                  m_rtStopSet, m_bFlagsSet, m_wFlagsSet};
    m_cbWritten = 0;
    m_bTimeSet = FALSE;
    m_bFlagsSet = FALSE;
    m_bWriting = FALSE;
    m_cbTaken = -1;
    return commit;
}

// Under the slot mutex of the slot the writer holds: the packet, whole, in one hold.
void CSharedStream::Commit(const PendingCommit& commit) {
    // With nothing written the header keeps its length, which SetActualLength may have stored
    // directly.
    if (commit.cbWritten > 0) {
        SlotStore<SLOT_FIELD(ActualLength)>(m_pHeader, commit.cbWritten);
    }
    if (commit.bTime) {
        SlotStore<SLOT_FIELD(StartTime)>(m_pHeader, commit.rtStart);
        SlotStore<SLOT_FIELD(StopTime)>(m_pHeader, commit.rtStop);
    }
    if (commit.bFlags) {
        SlotStore<SLOT_FIELD(Flags)>(m_pHeader, commit.wFlags);
    }
    SlotStore<SLOT_FIELD(State)>(m_pHeader, SLOT_IDLE);
    SlotStore<SLOT_FIELD(Tick)>(m_pHeader, m_pOwner->NextCommitTick());
}

BOOL CSharedStream::LooksAsSeen(BOOL bReclaim, SlotState* pState) const {
    *pState = LoadSlotState(m_pHeader);
    // A slot being read never passes for the writer, even if unchanged: a reader that ended leaves
    // the header as it was, and only ReadLocked tests its holder mutex.
    return (!bReclaim || pState->nState != SLOT_READING) && ShowsSame(*pState, m_seen);
}

SlotState CSharedStream::ReadLocked(BOOL bReclaim) {
    CAMMutexLock slot(m_pMutex);
    if (!slot.Locked()) {
        // A zeroed state has bRead FALSE, which the slot rules class as Unknown, so the slot is
        // neither taken nor forgotten.
        return SlotState();
    }
    if (bReclaim && SlotLoad<SLOT_FIELD(State)>(m_pHeader) == SLOT_READING) {
        ReclaimFromEndedReader();
    }
    return NoteSeen();
}

SlotState CSharedStream::NoteSeen() {
    const SlotState seen = LoadSlotState(m_pHeader);
    CAutoLock lock(&m_pOwner->m_csSeen);
    m_seen = seen;
    return seen;
}

void CSharedStream::NoteTaken(int nState, LONGLONG cbActual) {
    CAutoLock lock(&m_csLock);
    m_bWriting = nState == SLOT_WRITING;
    m_cbTaken = nState == SLOT_READING ? cbActual : -1;
}

void CSharedStream::FinishRead() {
    const WORD cPending = SlotLoad<SLOT_FIELD(PendingReads)>(m_pHeader);
    // With 3 reads pending, 2 remain and the packet stays readable. At 1 the slot is emptied, and
    // its tick becomes the time it was freed, by which the writer finds the slot free longest. A
    // count of 0 also goes there instead of wrapping to 65535.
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
    // An abandoned mutex is owned by whoever takes it next, so it counts as held and Release must
    // unlock it.
    m_bHolding = dwTaken == WAIT_OBJECT_0 || dwTaken == WAIT_ABANDONED;
}

// Only an abandoned holder mutex shows a reader gone: a free one may belong to a plain reader,
// and a taken one to a reader that runs.
void CSharedStream::ReclaimFromEndedReader() {
    const DWORD dwTaken = m_pHolder->TryLock();
    if (dwTaken != WAIT_OBJECT_0 && dwTaken != WAIT_ABANDONED) {
        return;
    }
    // Taking the mutex has cleared its abandoned state, so one ended reader is reported, and its
    // read finished, only once.
    m_pHolder->Unlock();
    if (dwTaken == WAIT_ABANDONED) {
        FinishRead();
    }
}
