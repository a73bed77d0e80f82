// CChannelExtensions: our additions on top of the wire format, called by CSharedMemory at its
// named points. Lock rules: see CChannelExtensions.h.
#include "channel/CChannelExtensions.h"

#include <algorithm>
#include <cwchar>
#include <new>

namespace {

// How long a reader waits for a writer's wake-up; a lost one costs no more than this.
constexpr DWORD WAKE_WAIT_LIMIT_MS = 1000;
// How long a reader of a writer that gives no wake-up waits before it looks again.
constexpr DWORD PLAIN_WRITER_POLL_MS = 10;
// Between a creation's tries while the section's writer has gone.
constexpr DWORD CREATE_RETRY_MS = 10;
// How long our writer's presence mutex may take to come free: a reader takes it only for a
// look that does not wait, so a new writer that finds it taken finds it free again at once.
constexpr DWORD WRITER_HOLD_WAIT_MS = 2000;
// How often a party looks on the roll for readers of ours that ended without a Close.
constexpr DWORD ROLL_LOOK_INTERVAL_MS = 100;
// A listener that looked for the channel this recently is waited for by a writer that makes it:
// our reader threads look at least every 100 ms, a recorder that waits for a player as often.
constexpr DWORD LISTENER_FRESH_MS = 300;
// Between the writer's looks at the roll while it waits for listeners to read.
constexpr DWORD LISTENER_POLL_MS = 5;
// A reader whose view shows nothing new still makes a pass with the locks this often: ended
// readers are counted out in passes.
constexpr DWORD HINT_MAX_AGE_MS = 500;
// A packet's time when the section's format tells no byte rate.
constexpr DWORD UNKNOWN_PACKET_MS = 1000;
// Where the format block's WAVEFORMATEX keeps nAvgBytesPerSec.
constexpr LONGLONG AVG_BYTES_PER_SEC_OFFSET = SHM_MEDIA_TYPE_SIZE + 8;

// Waits dwMs; TRUE when hCancel (may be null) ended the wait.
BOOL CancelledWithin(HANDLE hCancel, DWORD dwMs) {
    if (!hCancel) {
        Sleep(dwMs);
        return FALSE;
    }
    return WaitForSingleObject(hCancel, dwMs) == WAIT_OBJECT_0;
}

} // namespace

CChannelExtensions::CChannelExtensions()
    : m_dwRollLookTick(0), m_dwCreateTick(0), m_lCommitsSeen(0), m_bWriterWakes(FALSE),
      m_lListenSeen(0), m_bListening(FALSE), m_szListenName(), m_pListenMutex(nullptr) {}

CChannelExtensions::~CChannelExtensions() {
    delete m_pListenMutex;
}

BOOL CChannelExtensions::HasPlainWriter(const SharedHeader* pHeader) {
    return pHeader->WriterPresent != 0 && !(pHeader->Extensions & SHM_EXT_WRITER_PRESENCE);
}

HRESULT CChannelExtensions::LookAtAbort(HANDLE hAbort) {
    return CCommitWake::LookAtAbort(hAbort);
}

void CChannelExtensions::Attaching(LPCWSTR pszFullName, BOOL bMapped) {
    if (m_bListening && std::wcscmp(m_szListenName, pszFullName) != 0) {
        StopListening(bMapped);
    }
}

void CChannelExtensions::FoundNoSection() {
    // A section left for its writer's silence that has gone is no section any later one could
    // be.
    CAutoLock lock(&m_csState);
    m_silence.ForgetLeft();
}

void CChannelExtensions::Opening(LPCWSTR pszFullName) {
    // Without its objects the channel works as before: by polling, and with a writer that ends
    // without a Close left attached. A listener has its own open already.
    if (!m_bListening) {
        m_wake.Open(pszFullName);
        m_roll.Open(pszFullName);
    }
    m_presence.Open(pszFullName, L"Writer", -1);
}

void CChannelExtensions::Creating(DWORD dwStart) {
    m_dwCreateTick = dwStart;
}

void CChannelExtensions::AttachedAsWriter(SharedHeader* pHeader, BOOL bNewSection) {
    AnnounceWake(pHeader, TRUE);
    AnnouncePresence(pHeader, TRUE);
    if (bNewSection) {
        // A roll that outlived an earlier section of this name holds nobody of this one.
        m_roll.Clear();
    }
}

BOOL CChannelExtensions::LooksLeft(const SharedHeader* pHeader, SIZE_T cbView) {
    SharedHeader header;
    std::memcpy(&header, pHeader, sizeof header);
    SectionGeometry geometry;
    const BYTE* pView = reinterpret_cast<const BYTE*>(pHeader);
    if (!HasPlainWriter(&header) || FAILED(ReadSectionGeometry(pView, cbView, &geometry))) {
        return FALSE;
    }
    const BYTE* pSlots = pView + SHM_HEADER_SIZE + geometry.cbFormat;
    SlotState states[SHM_MAX_SLOTS];
    for (int i = 0; i < geometry.nSlots; ++i) {
        states[i] = LoadSlotState(pSlots + i * (geometry.cbPacket + SHM_SLOT_HEADER_SIZE));
    }
    const SectionLook look = {geometry.nSlots, geometry.cbPacket, geometry.cbFormat,
                              (header.Status & SHM_STATUS_STOPPED) != 0};
    CAutoLock lock(&m_csState);
    return !m_silence.MayJoin(look, states, geometry.nSlots);
}

BOOL CChannelExtensions::AdmitsReader(const SharedHeader* pHeader, const SectionLook& look,
                                      const SlotState* pStates, int nSlots, BOOL* pbCameSinceLeft) {
    CAutoLock lock(&m_csState);
    const BOOL bPlainWriter = HasPlainWriter(pHeader);
    if (bPlainWriter && !m_silence.MayJoin(look, pStates, nSlots)) {
        return FALSE;
    }
    for (int i = 0; i < nSlots; ++i) {
        pbCameSinceLeft[i] = bPlainWriter && m_silence.CameSinceLeft(look, i, pStates[i]);
    }
    m_silence.ForgetLeft();
    m_silence.Join(pStates, nSlots, PacketMs(pHeader, look.cbPacket), GetTickCount());
    m_hint.Forget();
    return TRUE;
}

void CChannelExtensions::NoteCommitsSeen(const SharedHeader* pHeader) {
    const LONG lCommits = m_wake.Sequence();
    const BOOL bWriterWakes = (pHeader->Extensions & SHM_EXT_COMMIT_WAKE) != 0;
    CAutoLock lock(&m_csState);
    m_lCommitsSeen = lCommits;
    m_bWriterWakes = bWriterWakes;
}

void CChannelExtensions::AttachedAsReader(SharedHeader* pHeader, const CSlotRules& rules,
                                          int nSlots) {
    if (m_roll.Claim()) {
        pHeader->Extensions |= SHM_EXT_READER_ROLL;
        m_roll.Publish(rules, nSlots);
    }
}

BOOL CChannelExtensions::HasNothingNew(const SharedHeader* pHeader, const BYTE* pSlots,
                                       LONGLONG cbSlot) {
    {
        CAutoLock lock(&m_csState);
        if (m_bWriterWakes) {
            return FALSE;
        }
    }
    // A writer of ours that asks for the channel moves the wake-up's count.
    const LONG lSequence = m_wake.Sequence();
    CAutoLock lock(&m_csState);
    return m_hint.IsUnchanged(pHeader, pSlots, cbSlot, lSequence, GetTickCount(), HINT_MAX_AGE_MS);
}

void CChannelExtensions::ReadPassBegins(const SharedHeader* pHeader) {
    NoticeSuccessor(pHeader);
    NoteCommitsSeen(pHeader);
}

void CChannelExtensions::ReadPassSaw(const SharedHeader* pHeader, const SlotState* pStates,
                                     int nSlots) {
    // Only a plain writer's silence is ever judged: a writer of ours tells when it has gone.
    if (HasPlainWriter(pHeader)) {
        CAutoLock lock(&m_csState);
        m_silence.Saw(pStates, nSlots, GetTickCount());
    }
    m_roll.MarkReading();
}

void CChannelExtensions::ReadPassEnds(const SharedHeader* pHeader, const CSlotRules& rules,
                                      const SlotState* pStates, int nSlots, BOOL bFoundNothing) {
    // Whatever the pass changed of the cursor is on the roll before anyone else can look.
    m_roll.Publish(rules, nSlots);
    CAutoLock lock(&m_csState);
    if (bFoundNothing) {
        m_hint.Record(pHeader, pStates, nSlots, m_lCommitsSeen, GetTickCount());
    } else {
        m_hint.Forget();
    }
}

BOOL CChannelExtensions::IsTimeToLookAtRoll(const SharedHeader* pHeader) {
    if (!(pHeader->Extensions & SHM_EXT_READER_ROLL) ||
        (m_dwRollLookTick != 0 && GetTickCount() - m_dwRollLookTick < ROLL_LOOK_INTERVAL_MS)) {
        return FALSE;
    }
    m_dwRollLookTick = GetTickCount() | 1;
    return TRUE;
}

BOOL CChannelExtensions::TakeEndedReader(CSlotRules* pRules, int nSlots) {
    return m_roll.TakeEnded(pRules, nSlots);
}

void CChannelExtensions::Committed() {
    m_wake.Signal();
}

void CChannelExtensions::Stopped() {
    // Readers waiting for a commit learn of the stop at once.
    m_wake.Signal();
}

void CChannelExtensions::WriterLeft() {
    m_wake.Signal();
}

BOOL CChannelExtensions::WriterHasGone(SharedHeader* pHeader) {
    if (pHeader->WriterPresent == 0) {
        return TRUE;
    }
    // A writer that announced nothing is never guessed about.
    if (!(pHeader->Extensions & SHM_EXT_WRITER_PRESENCE) || !m_presence.IsVacant()) {
        return FALSE;
    }
    pHeader->Extensions &= ~(SHM_EXT_WRITER_PRESENCE | SHM_EXT_COMMIT_WAKE);
    pHeader->WriterPresent = 0;
    pHeader->Status = SHM_STATUS_STOPPED;
    return TRUE;
}

BOOL CChannelExtensions::AnswersDeserted(const SharedHeader* pHeader, const BYTE* pSlots,
                                         LONGLONG cbSlot, SectionLook look, BOOL* pbDeserted) {
    // The header as the last pass that found nothing read it: a writer that announced nothing
    // has not gone since, only time has passed.
    if (!HasNothingNew(pHeader, pSlots, cbSlot)) {
        return FALSE;
    }
    CAutoLock lock(&m_csState);
    if (!m_hint.HadPlainWriter()) {
        return FALSE;
    }
    look.bStopped = m_hint.WasStopped();
    *pbDeserted = LeaveIfSilent(look);
    return TRUE;
}

BOOL CChannelExtensions::LeavesSilentPlainWriter(const SharedHeader* pHeader,
                                                 const SectionLook& look) {
    CAutoLock lock(&m_csState);
    return HasPlainWriter(pHeader) && LeaveIfSilent(look);
}

BOOL CChannelExtensions::LeaveIfSilent(const SectionLook& look) {
    if (!m_silence.IsSilent(look.bStopped, GetTickCount())) {
        return FALSE;
    }
    m_silence.Leave(look);
    m_hint.Forget();
    return TRUE;
}

void CChannelExtensions::LeavingAsWriter(SharedHeader* pHeader) {
    AnnounceWake(pHeader, FALSE);
    AnnouncePresence(pHeader, FALSE);
}

void CChannelExtensions::LeavingAsReader() {
    m_roll.Withdraw();
}

void CChannelExtensions::Closed() {
    {
        CAutoLock lock(&m_csState);
        m_hint.Forget();
        m_lCommitsSeen = 0;
        m_bWriterWakes = FALSE;
    }
    // A listener keeps both for its next attachment.
    if (!m_bListening) {
        m_wake.Close();
        // Let go only after the entry is given up, so no party counts this reader out twice.
        m_roll.Close();
    }
    m_dwRollLookTick = 0;
    // Let go only after the announcement is withdrawn, so no reader takes a Close for a crash.
    m_presence.Close();
}

BOOL CChannelExtensions::MayComeFree(LPCWSTR pszSectionName, CAMMutex* pHeaderMutex) {
    HANDLE hMapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, pszSectionName);
    if (!hMapping) {
        // Gone by now, or not ours to look at: the next creation tells.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    BOOL bMayComeFree = FALSE;
    void* pView = MapViewOfFile(hMapping, FILE_MAP_WRITE, 0, 0, 0);
    if (pView) {
        if (MappedViewSize(pView) >= static_cast<SIZE_T>(SHM_HEADER_SIZE)) {
            CAMMutexLock header(pHeaderMutex);
            auto* pHeader = static_cast<SharedHeader*>(pView);
            bMayComeFree = header.Locked() && (WriterHasGone(pHeader) || HasPlainWriter(pHeader));
        }
        UnmapViewOfFile(pView);
    }
    CloseHandle(hMapping);
    return bMayComeFree;
}

BOOL CChannelExtensions::AskForChannel(DWORD dwStart, DWORD dwMaxWaitMs, HANDLE hCancel) {
    // Our readers leave a section whose writer has gone as soon as they look at it, and one
    // whose plain writer is silent once they see this ask.
    m_wake.Signal();
    if (GetTickCount() - dwStart >= dwMaxWaitMs) {
        return FALSE;
    }
    return !CancelledWithin(hCancel, CREATE_RETRY_MS);
}

HRESULT CChannelExtensions::WaitForListeners(CAMMutex* pHeaderMutex, DWORD dwMaxWaitMs,
                                             HANDLE hCancel,
                                             const std::function<BOOL()>& isClosing) {
    m_wake.Signal();
    const DWORD dwStart = GetTickCount();
    DWORD dwWaiting = 0xFFFFFFFF;
    DWORD dwFreshMs = LISTENER_FRESH_MS;
    for (;;) {
        {
            CAMMutexLock header(pHeaderMutex);
            dwWaiting =
                header.Locked() ? m_roll.WaitingListeners(dwWaiting, dwFreshMs, m_dwCreateTick) : 0;
        }
        if (dwWaiting == 0) {
            return S_OK;
        }
        // Those that looked lately are waited for until they read, however long ago that was.
        dwFreshMs = INFINITE;
        if (GetTickCount() - dwStart >= dwMaxWaitMs) {
            return S_FALSE;
        }
        if (CancelledWithin(hCancel, LISTENER_POLL_MS) || isClosing()) {
            return S_FALSE;
        }
    }
}

HRESULT CChannelExtensions::Listen(LPCWSTR pszFullName, BOOL bMapped) {
    Attaching(pszFullName, bMapped);
    if (!m_bListening) {
        if (bMapped) {
            return S_FALSE;
        }
        WCHAR szMutexName[SHM_NAME_CHARS];
        if (!FormatObjectName(szMutexName, pszFullName, L"Mutex", -1)) {
            return E_INVALIDARG;
        }
        m_pListenMutex = new (std::nothrow) CAMMutex(szMutexName);
        if (!m_pListenMutex) {
            return E_OUTOFMEMORY;
        }
        // Without them the listener looks as any reader does, and is not waited for.
        m_wake.Open(pszFullName);
        if (m_roll.Open(pszFullName)) {
            CAMMutexLock header(m_pListenMutex);
            if (header.Locked()) {
                m_roll.Listen();
            }
        }
        std::wmemcpy(m_szListenName, pszFullName, SHM_NAME_CHARS);
        m_bListening = TRUE;
    }
    m_roll.Look();
    const LONG lSeen = m_wake.Sequence();
    CAutoLock lock(&m_csState);
    m_lListenSeen = lSeen;
    return S_OK;
}

void CChannelExtensions::StopListening(BOOL bMapped) {
    if (!m_bListening) {
        return;
    }
    {
        CAMMutexLock header(m_pListenMutex);
        m_roll.StopListening();
    }
    m_bListening = FALSE;
    // An attached reader keeps both until its Close.
    if (!bMapped) {
        m_roll.Close();
        m_wake.Close();
    }
    delete m_pListenMutex;
    m_pListenMutex = nullptr;
}

HRESULT CChannelExtensions::WaitForCommit(HANDLE hAbort, HANDLE hCancel, DWORD dwMaxWaitMs) {
    LONG lCommitsSeen = 0;
    BOOL bWriterWakes = FALSE;
    {
        CAutoLock lock(&m_csState);
        lCommitsSeen = m_lCommitsSeen;
        bWriterWakes = m_bWriterWakes;
    }
    // Close sets the cancel event: the wait must not hold it up.
    const BOOL bWoken = bWriterWakes && m_wake.IsOpen();
    const DWORD dwLimitMs = bWoken ? WAKE_WAIT_LIMIT_MS : PLAIN_WRITER_POLL_MS;
    return m_wake.Wait(lCommitsSeen, hAbort, hCancel, std::min(dwLimitMs, dwMaxWaitMs));
}

HRESULT CChannelExtensions::WaitForChannel(HANDLE hAbort, HANDLE hCancel, DWORD dwMaxWaitMs) {
    const DWORD dwAbort = WaitForSingleObject(hAbort, 0);
    if (dwAbort == WAIT_OBJECT_0) {
        return S_FALSE;
    }
    if (dwAbort == WAIT_FAILED) {
        return E_INVALIDARG;
    }
    LONG lSeen = 0;
    {
        CAutoLock lock(&m_csState);
        lSeen = m_lListenSeen;
    }
    return m_wake.Wait(lSeen, hAbort, hCancel, dwMaxWaitMs);
}

void CChannelExtensions::AnnounceWake(SharedHeader* pHeader, BOOL bOn) {
    const std::uint32_t dwOthers = pHeader->Extensions & ~SHM_EXT_COMMIT_WAKE;
    pHeader->Extensions = dwOthers | (bOn && m_wake.IsOpen() ? SHM_EXT_COMMIT_WAKE : 0);
}

void CChannelExtensions::AnnouncePresence(SharedHeader* pHeader, BOOL bOn) {
    const std::uint32_t dwOthers = pHeader->Extensions & ~SHM_EXT_WRITER_PRESENCE;
    pHeader->Extensions =
        dwOthers | (bOn && m_presence.Hold(WRITER_HOLD_WAIT_MS) ? SHM_EXT_WRITER_PRESENCE : 0);
}

void CChannelExtensions::NoticeSuccessor(const SharedHeader* pHeader) {
    if (pHeader->Extensions & SHM_EXT_COMMIT_WAKE) {
        return;
    }
    LONG lSeen = 0;
    {
        CAutoLock lock(&m_csState);
        lSeen = m_lCommitsSeen;
    }
    if (m_wake.Sequence() != lSeen) {
        CAutoLock lock(&m_csState);
        m_silence.SuccessorAsked(GetTickCount());
    }
}

// ReadHeader has checked that the view holds the whole format block.
DWORD CChannelExtensions::PacketMs(const SharedHeader* pHeader, LONGLONG cbPacket) {
    const BYTE* pBlock = reinterpret_cast<const BYTE*>(pHeader) + SHM_HEADER_SIZE;
    if (pHeader->FormatSize < AVG_BYTES_PER_SEC_OFFSET + sizeof(DWORD)) {
        return UNKNOWN_PACKET_MS;
    }
    DWORD dwBytesPerSecond = 0;
    std::memcpy(&dwBytesPerSecond, pBlock + AVG_BYTES_PER_SEC_OFFSET, sizeof dwBytesPerSecond);
    if (dwBytesPerSecond == 0) {
        return UNKNOWN_PACKET_MS;
    }
    const LONGLONG llMs =
        cbPacket / dwBytesPerSecond * 1000 + cbPacket % dwBytesPerSecond * 1000 / dwBytesPerSecond;
    return static_cast<DWORD>(std::min<LONGLONG>(llMs, 0xFFFFFFFFLL));
}
