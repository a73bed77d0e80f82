// CSharedMemory: the wire protocol. Our additions are CChannelExtensions', called at named
// points; lock order: see CSharedMemory.h.
#include "channel/CSharedMemory.h"

#include "baseclasses/MediaTypeFunctions.h"

#include <algorithm>
#include <cwchar>
#include <new>

namespace {

// The longest nap between two passes of a waiting acquisition, and also the plain Sleep in Close
// and WaitForUsers, so a waiting caller notices a Close about this late even if it misses the
// event.
constexpr DWORD POLL_INTERVAL_MS = 10;
constexpr DWORD CLOSE_POLL_INTERVAL_MS = 50;
// How long a reader waits for another reader to release an older packet before reading on.
constexpr DWORD READ_WAIT_LIMIT_MS = 1000;
// The HRESULT forms of Win32 errors 183 (0xB7) and 2. HR_FILE_NOT_FOUND is also returned for a
// section that exists but is refused to a new reader, so callers see one answer for both cases.
constexpr HRESULT HR_ALREADY_EXISTS = static_cast<HRESULT>(0x800700B7L);
constexpr HRESULT HR_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002L);

// The result for a section that could not be created, opened or mapped.
HRESULT ResultFromLastError() {
    // To be called straight after the failed call, since other API calls may overwrite the
    // thread's last error.
    const DWORD dwError = GetLastError();
    // A failure that left no error code must still read as a failure.
    if (dwError == 0) {
        return E_FAIL;
    }
    // Error 5 becomes 0x80070005, for example, and error 2 becomes exactly HR_FILE_NOT_FOUND,
    // which Attach compares against.
    return static_cast<HRESULT>(0x80070000UL | (dwError & 0xFFFFU));
}

} // namespace

// m_evCancel is a manual-reset event, so one Set reaches every waiting acquisition and lasts until
// somebody resets it. m_bMoreOwed starts TRUE because nothing can be ruled out before a read pass
// has looked.
CSharedMemory::CSharedMemory()
    : m_pHeader(nullptr), m_bWriter(FALSE), m_pMutex(nullptr), m_pSlots(nullptr),
      m_hMapping(nullptr), m_nSlots(0), m_cbPacket(0), m_cbSection(0), m_pszFullName(nullptr),
      m_evCancel(TRUE), m_apSlots(), m_cSlotObjects(0), m_pmtFormat(nullptr), m_bAttached(FALSE),
      m_cUsers(0), m_bCountedReader(FALSE), m_bCommitted(FALSE), m_dwLastCommitTick(0),
      m_bMoreOwed(TRUE) {}

// The format is freed here because Close keeps it: a type given to SetMediaType has to survive the
// Close that begins every OpenWaiting. Listening outlasts a Close too, so it is ended separately,
// after the section is gone.
CSharedMemory::~CSharedMemory() {
    {
        CAutoLock lock(&m_csLock);
        if (m_pmtFormat) {
            DeleteMediaType(m_pmtFormat);
            m_pmtFormat = nullptr;
        }
    }
    m_evCancel.Set();
    Close();
    StopListening();
}

// The check and the count are made in one hold of m_csLock. Close clears m_bAttached under the
// same lock before it waits for m_cUsers to reach 0, so an operation is either refused here or
// waited for. Each TRUE needs one Leave, or WaitForUsers never returns.
BOOL CSharedMemory::Enter() {
    CAutoLock lock(&m_csLock);
    if (!m_bAttached) {
        return FALSE;
    }
    ++m_cUsers;
    return TRUE;
}

void CSharedMemory::Leave() {
    CAutoLock lock(&m_csLock);
    --m_cUsers;
}

// Close clears m_bAttached as its first step, long before it takes anything apart, so a counted
// operation that sees TRUE here still has valid objects but must leave soon.
BOOL CSharedMemory::IsClosing() {
    CAutoLock lock(&m_csLock);
    return !m_bAttached;
}

HRESULT CSharedMemory::OpenExisting(LPCWSTR pszName) {
    // A packet size of 0 rules out creation in Attach, whatever the flags.
    return Open(pszName, 0, 0, SHM_OPEN);
}

HRESULT CSharedMemory::Open(LPCWSTR pszName, LONGLONG cbPacket, int nSlots, BYTE fFlags) {
    // A maximum wait of 0 makes CreateSectionWhenFree try once and return.
    return OpenWaiting(pszName, cbPacket, nSlots, fFlags, CreateWait{0, nullptr});
}

HRESULT CSharedMemory::CreateWhenFree(LPCWSTR pszName, LONGLONG cbPacket, int nSlots,
                                      DWORD dwMaxWaitMs, HANDLE hCancel) {
    return OpenWaiting(pszName, cbPacket, nSlots, SHM_CREATE, CreateWait{dwMaxWaitMs, hCancel});
}

// m_csOpenClose is held throughout, and the Close calls inside take it again on the same thread,
// which a critical section allows. m_bAttached is set last, so Enter refuses every operation while
// the attachment is half made.
HRESULT CSharedMemory::OpenWaiting(LPCWSTR pszName, LONGLONG cbPacket, int nSlots, BYTE fFlags,
                                   const CreateWait& wait) {
    if (!pszName) {
        return E_POINTER;
    }
    CAutoLock serial(&m_csOpenClose);
    Close();
    const HRESULT hr = Attach(pszName, cbPacket, nSlots, fFlags, wait);
    if (FAILED(hr)) {
        // Attach returns from its failures without undoing what it made; this Close takes down
        // whatever parts exist.
        Close();
        return hr;
    }
    CAutoLock lock(&m_csLock);
    m_bAttached = TRUE;
    return S_OK;
}

HRESULT CSharedMemory::Attach(LPCWSTR pszName, LONGLONG cbPacket, int nSlots, BYTE fFlags,
                              const CreateWait& wait) {
    // Creation needs both the flag and a positive packet size. Otherwise the flag is dropped, and
    // the rest of the method runs as for a mere opener.
    const BOOL bCreate = cbPacket > 0 && (fFlags & SHM_CREATE);
    if (!bCreate) {
        fFlags = static_cast<BYTE>(fFlags & ~SHM_CREATE);
    }
    const int nCreateSlots = nSlots < 1 ? 1 : nSlots;

    // Every refusal of the arguments comes before anything is created.
    const size_t cchName = std::wcslen(pszName);
    if (cchName >= static_cast<size_t>(SHM_NAME_CHARS)) {
        return E_INVALIDARG;
    }
    // Three characters for the prefix and one for the terminator; the trailing parentheses zero
    // the array, so neither copy below has to write the terminator.
    m_pszFullName = new (std::nothrow) WCHAR[cchName + 4]();
    if (!m_pszFullName) {
        return E_OUTOFMEMORY;
    }
    std::wmemcpy(m_pszFullName, L"X64", 3);
    std::wmemcpy(m_pszFullName + 3, pszName, cchName);
    m_ext.Attaching(m_pszFullName, m_hMapping != nullptr);

    WCHAR szSectionName[SHM_NAME_CHARS];
    WCHAR szMutexName[SHM_NAME_CHARS];
    WCHAR szLastSlotName[SHM_NAME_CHARS];
    // The last slot's name is tried because its index has the most digits: with 100 slots, if the
    // one ending in 99 fits, the other 99 fit too. An opener does not know the slot count yet, so
    // ReadHeader makes this check for it.
    if (!FormatObjectName(szSectionName, m_pszFullName, L"", -1) ||
        !FormatObjectName(szMutexName, m_pszFullName, L"Mutex", -1) ||
        (bCreate &&
         !FormatObjectName(szLastSlotName, m_pszFullName, L"MutexStream", nCreateSlots - 1))) {
        return E_INVALIDARG;
    }

    BYTE* pBlock = nullptr;
    WORD cbFormat = 0;
    if (bCreate) {
        const HRESULT hr = BuildFormatBlock(nCreateSlots, cbPacket, &pBlock, &cbFormat);
        if (FAILED(hr)) {
            return hr;
        }
    }

    // A reader looks for the section before it makes any object of the channel's, so that
    // looking while no writer is there costs one call.
    if (!bCreate && (fFlags & SHM_OPEN)) {
        const HRESULT hr = OpenSection(szSectionName);
        if (hr == HR_FILE_NOT_FOUND) {
            m_ext.FoundNoSection();
        }
        // pBlock is still null here, since a block is built only for creation, so returning at
        // once leaks nothing. The mapping handle of a successful look stays in m_hMapping for
        // AttachSection.
        if (FAILED(hr)) {
            return hr;
        }
    }
    m_pMutex = new (std::nothrow) CAMMutex(szMutexName);
    if (!m_pMutex) {
        CoTaskMemFree(pBlock);
        return E_OUTOFMEMORY;
    }
    m_ext.Opening(m_pszFullName);

    // S_FALSE stands for "no section made": either creation was not asked for or the name is
    // taken. With SHM_OPEN the existing section is then joined, so both flags together mean create
    // or else open.
    const HRESULT hr =
        bCreate ? CreateSectionWhenFree(szSectionName, pBlock, cbFormat, wait) : S_FALSE;
    // The block's bytes have been copied into the section by now, or are not needed.
    CoTaskMemFree(pBlock);
    if (hr == S_FALSE) {
        return (fFlags & SHM_OPEN) ? AttachSection(szSectionName, fFlags) : HR_ALREADY_EXISTS;
    }
    return FAILED(hr) ? hr : CreateSlotObjects();
}

// Puts the format set by SetMediaType into one block as the section stores it: the media type in
// SHM_MEDIA_TYPE_SIZE bytes, then its format bytes. The caller frees the block with CoTaskMemFree.
// Without a format the block stays null and its size 0. The geometry members are set only once
// nothing can fail any more.
HRESULT CSharedMemory::BuildFormatBlock(int nSlots, LONGLONG cbPacket, BYTE** ppBlock,
                                        WORD* pcbFormat) {
    CAutoLock lock(&m_csLock);
    LONGLONG cbFormat = 0;
    if (m_pmtFormat) {
        cbFormat = SHM_MEDIA_TYPE_SIZE + static_cast<LONGLONG>(m_pmtFormat->cbFormat);
    }
    LONGLONG cbSection = 0;
    // ComputeSectionSize also refuses a block that FormatSize cannot describe.
    if (!ComputeSectionSize(nSlots, cbPacket, cbFormat, &cbSection)) {
        return E_INVALIDARG;
    }
    // A 32-bit party could never map the whole of a section beyond its address space.
    if (static_cast<LONGLONG>(static_cast<SIZE_T>(cbSection)) != cbSection) {
        return E_OUTOFMEMORY;
    }
    if (cbFormat > 0) {
        *ppBlock = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(cbFormat)));
        if (!*ppBlock) {
            return E_OUTOFMEMORY;
        }
        StoreMediaType(m_pmtFormat, *ppBlock);
        if (m_pmtFormat->cbFormat > 0) {
            std::memcpy(*ppBlock + SHM_MEDIA_TYPE_SIZE, m_pmtFormat->pbFormat,
                        m_pmtFormat->cbFormat);
        }
    }
    *pcbFormat = static_cast<WORD>(cbFormat);
    m_cbSection = cbSection;
    m_cbPacket = cbPacket;
    m_nSlots = nSlots;
    return S_OK;
}

// Makes the section and fills in its header, or returns S_FALSE when another party already has the
// name, which is no failure: the caller may open that section or try again.
HRESULT CSharedMemory::CreateSection(LPCWSTR pszSectionName, const BYTE* pBlock, WORD cbFormat) {
    // Openers wait on the header mutex, so holding it from before the section exists until its
    // header is complete keeps them from reading a half-written header.
    CAMMutexLock header(m_pMutex);
    const DWORD dwStart = GetTickCount();
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE hMapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                           static_cast<DWORD>(static_cast<ULONGLONG>(m_cbSection) >> 32),
                           static_cast<DWORD>(m_cbSection & 0xFFFFFFFF), pszSectionName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // For a name in use the call still gives a handle, to the other party's section. Kept
        // open, it would keep that section alive after its own parties have left.
        if (hMapping) {
            CloseHandle(hMapping);
        }
        SetLastError(0);
        return S_FALSE;
    }
    if (!hMapping) {
        return ResultFromLastError();
    }
    {
        // Recorded as soon as the section exists, so that after a failure further down Close sees
        // a writer and withdraws it.
        CAutoLock lock(&m_csLock);
        m_hMapping = hMapping;
        m_bWriter = TRUE;
    }
    m_ext.Creating(dwStart);
    SIZE_T cbView = 0;
    const HRESULT hr = MapSection(&cbView);
    if (FAILED(hr)) {
        return hr;
    }
    if (cbView < static_cast<ULONGLONG>(m_cbSection)) {
        return SHM_E_INVALID_SECTION;
    }
    std::memset(m_pHeader, 0, static_cast<size_t>(m_cbSection));
    m_pHeader->FormatSize = cbFormat;
    // The slots begin directly behind the format block. JoinSection computes the same address from
    // the FormatSize it reads, so both sides must use the same sum.
    m_pSlots = reinterpret_cast<BYTE*>(m_pHeader) + SHM_HEADER_SIZE + cbFormat;
    if (header.Locked()) {
        m_pHeader->PacketSize = m_cbPacket;
        m_pHeader->SlotCount = m_nSlots;
        m_pHeader->WriterPresent = 1;
        // A new channel begins stopped; ClearStopped or the first WritePass clears the bit.
        WriteStatus(SHM_STATUS_STOPPED);
        m_ext.AttachedAsWriter(m_pHeader, TRUE);
        if (cbFormat > 0) {
            std::memcpy(reinterpret_cast<BYTE*>(m_pHeader) + SHM_HEADER_SIZE, pBlock, cbFormat);
        }
    }
    return S_OK;
}

HRESULT CSharedMemory::OpenSection(LPCWSTR pszSectionName) {
    // Write access is asked for readers too: they change ReaderCount and the slots' states and
    // pending reads.
    HANDLE hMapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, pszSectionName);
    if (!hMapping) {
        return ResultFromLastError();
    }
    CAutoLock lock(&m_csLock);
    m_hMapping = hMapping;
    return S_OK;
}

HRESULT CSharedMemory::AttachSection(LPCWSTR pszSectionName, BYTE fFlags) {
    // A pure opener comes with the handle Attach already got. It is null when creation was tried
    // first and found the name taken, and that section may have vanished since, so opening can
    // still fail here.
    HRESULT hr = m_hMapping ? S_OK : OpenSection(pszSectionName);
    if (FAILED(hr)) {
        return hr;
    }
    SIZE_T cbView = 0;
    hr = MapSection(&cbView);
    if (FAILED(hr)) {
        return hr;
    }
    if (cbView < static_cast<SIZE_T>(SHM_HEADER_SIZE)) {
        return SHM_E_INVALID_SECTION;
    }
    // Asked before the header mutex is taken or any slot object made. A caller that wants to
    // become the writer goes on regardless, since a section without a writer is just what it can
    // use.
    if (!(fFlags & SHM_TAKE_WRITER) && m_ext.LooksLeft(m_pHeader, cbView)) {
        return HR_FILE_NOT_FOUND;
    }
    WORD cbFormat = 0;
    m_cbSection = SHM_HEADER_SIZE;
    {
        CAMMutexLock header(m_pMutex);
        if (header.Locked()) {
            hr = JoinSection(cbView, fFlags, &cbFormat);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    // Rebuilt after the header mutex is released: the block is written only while the section is
    // being created, so it no longer changes. A format set earlier is replaced only when a new one
    // was built.
    if (cbFormat > 0) {
        AM_MEDIA_TYPE* pmt = nullptr;
        hr = RebuildMediaType(reinterpret_cast<BYTE*>(m_pHeader) + SHM_HEADER_SIZE, cbFormat, &pmt);
        if (FAILED(hr)) {
            return hr;
        }
        if (pmt) {
            CAutoLock lock(&m_csLock);
            if (m_pmtFormat) {
                DeleteMediaType(m_pmtFormat);
            }
            m_pmtFormat = pmt;
        }
    }
    return S_OK;
}

// Runs holding the header mutex, so the writer's presence, the reader count and the slots cannot
// change between the checks and the joining.
HRESULT CSharedMemory::JoinSection(SIZE_T cbView, BYTE fFlags, WORD* pcbFormat) {
    HRESULT hr = ReadHeader(cbView, pcbFormat);
    if (FAILED(hr)) {
        return hr;
    }
    // A section whose writer has gone has nothing to give a new reader, and only its readers
    // keep it alive: joining it would keep the next writer from making the channel, and offer
    // a format nobody plays any more. It is refused before the slots' objects are made, which
    // takes a while with hundreds of slots: readers that took turns at looking would otherwise
    // keep the section open between them.
    if (!(fFlags & SHM_TAKE_WRITER)) {
        // A writer that ended without a Close still stands in WriterPresent, so that is looked
        // into before the field is believed.
        NoticeWriterGone();
        if (m_pHeader->WriterPresent == 0) {
            return HR_FILE_NOT_FOUND;
        }
    }
    m_pSlots = reinterpret_cast<BYTE*>(m_pHeader) + SHM_HEADER_SIZE + *pcbFormat;
    hr = CreateSlotObjects();
    if (FAILED(hr)) {
        return hr;
    }
    if (!(fFlags & SHM_TAKE_WRITER)) {
        return JoinAsReader();
    }
    // With SHM_TAKE_WRITER the role is taken only if it is vacant. If a writer is there, the call
    // still succeeds, but this object is then neither writer nor counted reader; IsWriter tells
    // the caller which it became.
    if (m_pHeader->WriterPresent == 0) {
        m_pHeader->WriterPresent = 1;
        m_ext.AttachedAsWriter(m_pHeader, FALSE);
        CAutoLock lock(&m_csLock);
        m_bWriter = TRUE;
        // IsStopped answers a writer from this copy, so it has to start from the bit the previous
        // writer left in the header.
        m_wStatusWritten = m_pHeader->Status;
    }
    return S_OK;
}

// Checks the header before using it and keeps the slot count and packet size it gives. The slot
// mutex with the longest name is checked here, before CreateSlotObjects makes any.
HRESULT CSharedMemory::ReadHeader(SIZE_T cbView, WORD* pcbFormat) {
    SectionGeometry geometry;
    const HRESULT hr =
        ReadSectionGeometry(reinterpret_cast<const BYTE*>(m_pHeader), cbView, &geometry);
    if (FAILED(hr)) {
        return hr;
    }
    WCHAR szLastSlotName[SHM_NAME_CHARS];
    if (!FormatObjectName(szLastSlotName, m_pszFullName, L"MutexStream", geometry.nSlots - 1)) {
        return E_INVALIDARG;
    }
    {
        CAutoLock lock(&m_csLock);
        m_nSlots = geometry.nSlots;
        m_cbPacket = geometry.cbPacket;
    }
    m_cbSection = geometry.cbSection;
    *pcbFormat = geometry.cbFormat;
    return S_OK;
}

HRESULT CSharedMemory::JoinAsReader() {
    // A second reader is refused before it is counted, so that nobody ever sees it counted.
    if (m_pHeader->ReaderCount == 0xFFFF ||
        (m_pHeader->ReaderCount > 0 && m_pHeader->MultiReader == 0)) {
        // 0xFFFF is the most the 16-bit count can hold; one more would wrap it to 0. With
        // MultiReader 0 one reader is the limit.
        return E_ACCESSDENIED;
    }
    SlotState states[SHM_MAX_SLOTS];
    CSharedStream* slots[SHM_MAX_SLOTS];
    const int nRead = ReadSlots(states, slots, FALSE);
    const SectionLook look = LookAtSection((m_pHeader->Status & SHM_STATUS_STOPPED) != 0);
    BOOL abCameSinceLeft[SHM_MAX_SLOTS] = {};
    if (!m_ext.AdmitsReader(m_pHeader, look, states, nRead, abCameSinceLeft)) {
        return HR_FILE_NOT_FOUND;
    }
    ++m_pHeader->ReaderCount;
    // Close counts out only a reader that got this far; one refused above must leave ReaderCount
    // alone.
    m_bCountedReader = TRUE;
    m_ext.NoteCommitsSeen(m_pHeader);
    const BOOL bMultiReader = m_pHeader->MultiReader != 0;
    int nSlot = 0;
    // nSlot matches each slot's index because the objects are visited in the order they were made.
    // It advances even when ChangeSlot could not take a slot's mutex, or every later slot would be
    // matched with the wrong cursor entry.
    ForEachSlot([&](CSharedStream* pSlot) {
        ChangeSlot(pSlot, [&](const SlotState& slot) {
            return abCameSinceLeft[nSlot] ? m_rules.Rejoin(nSlot, slot, bMultiReader)
                                          : m_rules.Join(nSlot, slot, bMultiReader);
        });
        ++nSlot;
        return true;
    });
    m_ext.AttachedAsReader(m_pHeader, m_rules, m_nSlots);
    return S_OK;
}

SectionLook CSharedMemory::LookAtSection(BOOL bStopped) {
    // The format size is not kept in a member; it is what lies between the end of the header and
    // the first slot.
    const LONGLONG cbFormat = m_pSlots - reinterpret_cast<BYTE*>(m_pHeader) - SHM_HEADER_SIZE;
    return SectionLook{m_nSlots, m_cbPacket, static_cast<WORD>(cbFormat), bStopped};
}

HRESULT CSharedMemory::MapSection(SIZE_T* pcbView) {
    void* pView = MapViewOfFile(m_hMapping, FILE_MAP_WRITE, 0, 0, 0);
    if (!pView) {
        return ResultFromLastError();
    }
    // Stored before the caller checks the view's size, so that Close unmaps it even if the section
    // is then refused.
    m_pHeader = static_cast<SharedHeader*>(pView);
    *pcbView = MappedViewSize(pView);
    return S_OK;
}

// Slot i starts i * cbSlot bytes behind the first. m_cSlotObjects grows only after each success,
// so after a failure part way Close deletes exactly the objects that exist.
HRESULT CSharedMemory::CreateSlotObjects() {
    const LONGLONG cbSlot = m_cbPacket + SHM_SLOT_HEADER_SIZE;
    for (int i = 0; i < m_nSlots; ++i) {
        CSharedStream* pSlot = nullptr;
        const HRESULT hr = CSharedStream::Create(this, m_pSlots + i * cbSlot, cbSlot, i, &pSlot);
        if (FAILED(hr)) {
            return hr;
        }
        m_apSlots[m_cSlotObjects++] = pSlot;
    }
    return S_OK;
}

// Fills both arrays by slot index and returns how many entries are set; each array needs room for
// SHM_MAX_SLOTS. Callers hold the header mutex, which keeps other passes from taking a slot
// between this look and the choice made from it.
int CSharedMemory::ReadSlots(SlotState* pStates, CSharedStream** ppSlots, BOOL bReclaim) {
    // Every slot is looked at in one hold of m_csSeen; those that show a change are read under
    // their mutexes after it, since a slot mutex is never taken under m_csSeen.
    int anChanged[SHM_MAX_SLOTS];
    int cChanged = 0;
    {
        CAutoLock seen(&m_csSeen);
        for (int i = 0; i < m_cSlotObjects; ++i) {
            ppSlots[i] = m_apSlots[i];
            if (!m_apSlots[i]->LooksAsSeen(bReclaim, &pStates[i])) {
                anChanged[cChanged++] = i;
            }
        }
    }
    for (int k = 0; k < cChanged; ++k) {
        pStates[anChanged[k]] = m_apSlots[anChanged[k]]->ReadLocked(bReclaim);
    }
    return m_cSlotObjects;
}

// Applies a change to a slot in one hold of its mutex, storing only the length, tick or pending
// reads that differ; a changed State would not be stored. If the mutex cannot be had, the change
// is not called at all, so the cursor of the slot rules does not move either.
template <typename Change> void CSharedMemory::ChangeSlot(CSharedStream* pSlot, Change change) {
    CAMMutexLock slot(pSlot->m_pMutex);
    if (!slot.Locked()) {
        return;
    }
    BYTE* pHeader = pSlot->m_pHeader;
    const SlotState before = LoadSlotState(pHeader);
    const SlotState after = change(before);
    if (after.cbActual != before.cbActual) {
        SlotStore<SLOT_FIELD(ActualLength)>(pHeader, after.cbActual);
    }
    if (after.dwTick != before.dwTick) {
        SlotStore<SLOT_FIELD(Tick)>(pHeader, static_cast<std::uint32_t>(after.dwTick));
    }
    if (after.cPendingReads != before.cPendingReads) {
        SlotStore<SLOT_FIELD(PendingReads)>(pHeader, after.cPendingReads);
    }
    pSlot->NoteSeen();
}

// Marks the chosen slot as taken and adds the reference its user later releases. The writer passes
// the number of reads its packet will owe; a reader passes null, leaving the count as it is.
BOOL CSharedMemory::TakeSlot(CSharedStream* pSlot, int nState, const WORD* pcPendingReads) {
    LONGLONG cbActual = 0;
    {
        CAMMutexLock slot(pSlot->m_pMutex);
        if (!slot.Locked()) {
            return FALSE;
        }
        if (pcPendingReads) {
            SlotStore<SLOT_FIELD(PendingReads)>(pSlot->m_pHeader, *pcPendingReads);
        }
        SlotStore<SLOT_FIELD(State)>(pSlot->m_pHeader, nState);
        if (nState == SLOT_READING) {
            pSlot->HoldAsReader();
        }
        cbActual = pSlot->NoteSeen().cbActual;
    }
    pSlot->NoteTaken(nState, cbActual);
    CAutoLock lock(&pSlot->m_csLock);
    // Until this reference is released, Close stays in WaitForRelease. The acquisition calling
    // this is itself counted as a user, so Close cannot reach that check before the reference is
    // there.
    InterlockedIncrement(&pSlot->m_cRef);
    return TRUE;
}

template <typename Visit> void CSharedMemory::ForEachSlot(Visit visit) {
    for (int i = 0; i < m_cSlotObjects; ++i) {
        if (!visit(m_apSlots[i])) {
            return;
        }
    }
}

// One attempt to take a packet. Waiting means that an older packet must be released first and
// nothing was taken; bStopWaiting gives that packet up and takes what the same choice offers
// instead.
CSharedMemory::PassResult CSharedMemory::ReadPass(BOOL bStopWaiting, CSharedStream** ppSlot) {
    if (m_ext.HasNothingNew(m_pHeader, m_pSlots, SlotSize())) {
        return PassResult::NotFound;
    }
    CAMMutexLock header(m_pMutex);
    if (!header.Locked()) {
        return PassResult::NotFound;
    }
    m_ext.ReadPassBegins(m_pHeader);
    // Comes before the slots are read, since counting a reader out lowers pending reads and may
    // free slots.
    CountOutEndedReaders();
    SlotState states[SHM_MAX_SLOTS];
    CSharedStream* slots[SHM_MAX_SLOTS];
    const int nSlots = ReadSlots(states, slots, FALSE);
    m_ext.ReadPassSaw(m_pHeader, states, nSlots);
    const ReadChoice choice = m_rules.ChooseReadSlot(states, nSlots);
    PassResult result = PassResult::NotFound;
    if (choice.nWaitFor >= 0 && !bStopWaiting) {
        result = PassResult::Waiting;
    } else {
        if (choice.nWaitFor >= 0) {
            m_rules.StopWaitingFor(choice.nWaitFor, states[choice.nWaitFor]);
        }
        if (choice.nTake >= 0 && TakeSlot(slots[choice.nTake], SLOT_READING, nullptr)) {
            // The cursor moves only after the slot was really taken; a failed TakeSlot leaves the
            // packet to be chosen again by a later pass.
            m_rules.Took(choice.nTake, states[choice.nTake]);
            *ppSlot = slots[choice.nTake];
            result = PassResult::Found;
        }
    }
    {
        CAutoLock lock(&m_csLock);
        // Only a pass that took a packet and saw nothing further owed can make this FALSE. Finding
        // nothing, or having to wait, leaves it TRUE.
        m_bMoreOwed = result != PassResult::Found || choice.bMoreOwed;
    }
    // The last argument is TRUE only when nothing was taken and no older packet stood in the way.
    // A pass that met such a packet is not reported as having found nothing, even if it gave up
    // waiting.
    m_ext.ReadPassEnds(m_pHeader, m_rules, states, nSlots,
                       result == PassResult::NotFound && choice.nWaitFor < 0);
    return result;
}

CSharedMemory::PassResult CSharedMemory::WritePass(int nMode, CSharedStream** ppSlot) {
    CAMMutexLock header(m_pMutex);
    if (!header.Locked()) {
        return PassResult::NotFound;
    }
    // Every attempt to write clears the stopped bit, also one that finds no slot.
    WriteStatus(0);
    CountOutEndedReaders();
    SlotState states[SHM_MAX_SLOTS];
    CSharedStream* slots[SHM_MAX_SLOTS];
    const int nSlots = ReadSlots(states, slots, TRUE);
    const int nWinner = CSlotRules::ChooseWriteSlot(states, nSlots, nMode == ACQUIRE_OVERWRITE);
    // Fixed in the same hold of the header mutex as the taking: the packet is owed to the readers
    // counted now, and ended readers have just been taken out of that count, so no read is left
    // that nobody will make.
    const WORD cPendingReads =
        CSlotRules::ReadsOwed(m_pHeader->MultiReader, m_pHeader->ReaderCount);
    if (nWinner < 0 || !TakeSlot(slots[nWinner], SLOT_WRITING, &cPendingReads)) {
        return PassResult::NotFound;
    }
    *ppSlot = slots[nWinner];
    return PassResult::Found;
}

// Repeats ReadPass until a packet is taken, the mode says not to wait, or the wait is cancelled.
// Every way out but success and bad arguments gives E_PENDING.
HRESULT CSharedMemory::AcquireReadSlot(CSharedStream** ppSlot, int nMode) {
    if (!ppSlot) {
        return E_POINTER;
    }
    *ppSlot = nullptr;
    if (nMode == ACQUIRE_OVERWRITE) {
        return E_INVALIDARG;
    }
    CUse use(this);
    if (!use) {
        return E_PENDING;
    }
    // The wait for an older packet another reader holds belongs to this call alone: even a
    // no-wait call waits for it, bounded, rather than report nothing to read.
    BOOL bWaiting = FALSE;
    DWORD dwWaitStart = 0;
    for (;;) {
        // A wait begun at tick 5000 is over at 6000, and the unsigned difference stays right when
        // the tick count wraps to 0. The next pass then gives up the packet in the way.
        const BOOL bWaitedEnough = bWaiting && GetTickCount() - dwWaitStart >= READ_WAIT_LIMIT_MS;
        const PassResult result = ReadPass(bWaitedEnough, ppSlot);
        if (result == PassResult::Found) {
            return S_OK;
        }
        if (result == PassResult::Waiting) {
            if (!bWaiting) {
                bWaiting = TRUE;
                dwWaitStart = GetTickCount();
            }
        } else if (nMode == ACQUIRE_NOWAIT) {
            return E_PENDING;
        } else {
            // The obstacle has gone by itself, so a later one gets the full limit again.
            bWaiting = FALSE;
        }
        // The event is left set here, so that other waiting threads see it too; the write
        // acquisition below resets it instead.
        if (m_evCancel.Wait(POLL_INTERVAL_MS) || IsClosing()) {
            return E_PENDING;
        }
    }
}

HRESULT CSharedMemory::AcquireWriteSlot(CSharedStream** ppSlot, int nMode) {
    return AcquireWriteSlotWithin(ppSlot, nMode, INFINITE);
}

HRESULT CSharedMemory::AcquireWriteSlotWithin(CSharedStream** ppSlot, int nMode,
                                              DWORD dwMaxWaitMs) {
    if (!ppSlot) {
        return E_POINTER;
    }
    *ppSlot = nullptr;
    CUse use(this);
    if (!use) {
        return E_PENDING;
    }
    // The limit is checked only after a pass, so even a limit of 0 tries once. With a limit of 25
    // ms and exact naps, passes run at 0, 10, 20 and 25 ms, the last nap being cut to the 5 ms
    // that remain.
    const DWORD dwStart = GetTickCount();
    for (;;) {
        if (WritePass(nMode, ppSlot) == PassResult::Found) {
            return S_OK;
        }
        if (nMode == ACQUIRE_NOWAIT) {
            return E_PENDING;
        }
        DWORD dwWait = POLL_INTERVAL_MS;
        if (dwMaxWaitMs != INFINITE) {
            const DWORD dwWaited = GetTickCount() - dwStart;
            if (dwWaited >= dwMaxWaitMs) {
                return E_PENDING;
            }
            dwWait = std::min<DWORD>(dwWait, dwMaxWaitMs - dwWaited);
        }
        if (m_evCancel.Wait(dwWait)) {
            // Uses the cancel up, or the next blocking write would end at its first nap.
            m_evCancel.Reset();
            return E_PENDING;
        }
        if (IsClosing()) {
            return E_PENDING;
        }
    }
}

BOOL CSharedMemory::IsOpen() {
    CAutoLock lock(&m_csLock);
    // True from the moment the handle is kept, which is before the attachment is complete;
    // operations go by m_bAttached instead.
    return m_hMapping != nullptr && m_hMapping != INVALID_HANDLE_VALUE;
}

// The answer describes one moment: once the header mutex is released, another party may take or
// fill a slot. FALSE is also the answer when the object is not attached or the mutex cannot be
// had.
template <typename Wanted> BOOL CSharedMemory::AnySlot(Wanted wanted) {
    CUse use(this);
    CAMMutexLock header(use ? m_pMutex : nullptr);
    if (!header.Locked()) {
        return FALSE;
    }
    SlotState states[SHM_MAX_SLOTS];
    CSharedStream* slots[SHM_MAX_SLOTS];
    const int nSlots = ReadSlots(states, slots, FALSE);
    for (int i = 0; i < nSlots; ++i) {
        if (wanted(CSlotRules::Classify(states[i]))) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CSharedMemory::HasReadableSlot() {
    return AnySlot([](SlotClass slotClass) { return slotClass == SlotClass::Readable; });
}

// A slot whose mutex cannot be taken counts as free, so a writer is not held back by it.
BOOL CSharedMemory::HasFreeSlot() {
    return AnySlot([](SlotClass slotClass) {
        return slotClass == SlotClass::Empty || slotClass == SlotClass::Stale ||
               slotClass == SlotClass::Unknown;
    });
}

int CSharedMemory::GetSlotCount() {
    CAutoLock lock(&m_csLock);
    return m_nSlots;
}

LONGLONG CSharedMemory::GetPacketSize() {
    CAutoLock lock(&m_csLock);
    return m_cbPacket;
}

HRESULT CSharedMemory::DiscardReadableSlots() {
    CUse use(this);
    CAMMutexLock header(use ? m_pMutex : nullptr);
    // Held over both the look and the clearing, so that no ReadPass takes one of these slots in
    // between.
    if (header.Locked()) {
        SlotState states[SHM_MAX_SLOTS];
        CSharedStream* slots[SHM_MAX_SLOTS];
        const int nSlots = ReadSlots(states, slots, FALSE);
        for (int i = 0; i < nSlots; ++i) {
            if (CSlotRules::Classify(states[i]) == SlotClass::Readable) {
                slots[i]->ClearActualLength();
            }
        }
    }
    return S_OK;
}

BOOL CSharedMemory::IsWriter() {
    CAutoLock lock(&m_csLock);
    return m_bWriter;
}

BOOL CSharedMemory::IsWriterPresent() {
    if (IsWriter()) {
        return TRUE;
    }
    CUse use(this);
    CAMMutexLock header(use ? m_pMutex : nullptr);
    if (!header.Locked()) {
        return FALSE;
    }
    NoticeWriterGone();
    return m_pHeader->WriterPresent != 0;
}

int CSharedMemory::GetReaderCount() {
    CUse use(this);
    CAMMutexLock header(use ? m_pMutex : nullptr);
    return header.Locked() ? m_pHeader->ReaderCount : 0;
}

HRESULT CSharedMemory::SetMediaType(const AM_MEDIA_TYPE* pmt) {
    // The format is written into the section once, at creation, so a later change would reach
    // nobody.
    if (IsOpen()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    CAutoLock lock(&m_csLock);
    if (m_pmtFormat) {
        DeleteMediaType(m_pmtFormat);
        m_pmtFormat = nullptr;
    }
    // A null type leaves no format, and the next section is then made with a FormatSize of 0. If
    // the copy fails, the old format is gone as well.
    if (pmt) {
        m_pmtFormat = CreateMediaType(pmt);
        if (!m_pmtFormat) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CSharedMemory::GetMediaType(AM_MEDIA_TYPE** ppmt) {
    if (!ppmt) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csLock);
    if (!m_pmtFormat) {
        return VFW_E_NO_TYPES;
    }
    *ppmt = CreateMediaType(m_pmtFormat);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
}

BOOL CSharedMemory::IsDeserted() {
    CUse use(this);
    if (!use || IsWriter()) {
        return FALSE;
    }
    BOOL bDeserted = FALSE;
    // This look is made without the header mutex, so Status has not been read and the stopped flag
    // is passed as FALSE; the real bit is filled in below.
    if (m_ext.AnswersDeserted(m_pHeader, m_pSlots, SlotSize(), LookAtSection(FALSE), &bDeserted)) {
        return bDeserted;
    }
    CAMMutexLock header(m_pMutex);
    if (!header.Locked()) {
        return FALSE;
    }
    NoticeWriterGone();
    const BOOL bStopped = (m_pHeader->Status & SHM_STATUS_STOPPED) != 0;
    if (m_pHeader->WriterPresent == 0) {
        // A writer's Close sets the bit and clears WriterPresent together, so both showing means
        // the stream has ended for good.
        return bStopped;
    }
    return m_ext.LeavesSilentPlainWriter(m_pHeader, LookAtSection(bStopped));
}

// The writer, holding the header mutex.
void CSharedMemory::WriteStatus(WORD wStatus) {
    // Replaces the whole field, so WriteStatus(0) clears every bit of it. The private copy must
    // follow each change made while attached, because IsStopped trusts it.
    m_pHeader->Status = wStatus;
    CAutoLock lock(&m_csLock);
    m_wStatusWritten = wStatus;
}

BOOL CSharedMemory::IsStopped() {
    CUse use(this);
    if (use && IsWriter()) {
        // While the writer is there, only it writes the stopped bit: it knows the bit without
        // the header mutex, which the sink would otherwise take once more for every sample.
        CAutoLock lock(&m_csLock);
        return (m_wStatusWritten & SHM_STATUS_STOPPED) != 0;
    }
    CAMMutexLock header(use ? m_pMutex : nullptr);
    if (!header.Locked()) {
        return FALSE;
    }
    NoticeWriterGone();
    return (m_pHeader->Status & SHM_STATUS_STOPPED) != 0;
}

HRESULT CSharedMemory::SetStopped() {
    CUse use(this);
    CAMMutexLock header(use ? m_pMutex : nullptr);
    if (header.Locked()) {
        // Ends acquisitions waiting in this object. The event stays set until ClearStopped or a
        // cancelled write acquisition resets it.
        m_evCancel.Set();
        WriteStatus(SHM_STATUS_STOPPED);
        m_ext.Stopped();
    }
    return S_OK;
}

HRESULT CSharedMemory::ClearStopped() {
    // Done even when nothing is attached.
    m_evCancel.Reset();
    CUse use(this);
    CAMMutexLock header(use ? m_pMutex : nullptr);
    if (header.Locked()) {
        WriteStatus(0);
    }
    return S_OK;
}

int CSharedMemory::GetMultiReader() {
    CUse use(this);
    CAMMutexLock header(use ? m_pMutex : nullptr);
    return header.Locked() ? m_pHeader->MultiReader : 0;
}

HRESULT CSharedMemory::SetMultiReader(int bMulti) {
    // WritePass derives from this setting how many reads each packet owes, so only the party that
    // writes packets may change it.
    if (!IsWriter()) {
        return E_ACCESSDENIED;
    }
    CUse use(this);
    CAMMutexLock header(use ? m_pMutex : nullptr);
    if (header.Locked()) {
        m_pHeader->MultiReader = bMulti;
        ForEachSlot([](CSharedStream* pSlot) {
            CAMMutexLock slot(pSlot->m_pMutex);
            if (slot.Locked()) {
                SlotStore<SLOT_FIELD(PendingReads)>(pSlot->m_pHeader, WORD{1});
            }
            return true;
        });
    }
    return S_OK;
}

// Takes the attachment down in a fixed order: new operations refused, running ones awaited, held
// slots released, the departure written to the header, then objects, view and handle. The waits
// have no limit, so a thread that still holds a slot must release it before calling this. Calling
// it when nothing is open is harmless, and OpenWaiting does so each time.
HRESULT CSharedMemory::Close() {
    CAutoLock serial(&m_csOpenClose);
    // Only an object that finished an Open can have operations in progress: the close of one
    // that did not (a failed look for the section) sets and resets nothing, so that looking
    // while no writer is there costs the look alone.
    BOOL bInUse = FALSE;
    {
        CAutoLock lock(&m_csLock);
        bInUse = m_bAttached || m_cUsers > 0;
        m_bAttached = FALSE;
    }
    if (bInUse) {
        // Acquisitions waiting in this process see the event and leave.
        m_evCancel.Set();
        Sleep(POLL_INTERVAL_MS);
    }
    WaitForUsers();
    ForEachSlot([this](CSharedStream* pSlot) {
        WaitForRelease(pSlot);
        return true;
    });
    if (m_pHeader) {
        CAMMutexLock header(m_pMutex);
        if (header.Locked()) {
            // Only now, with no user and no held slot left, does the header tell the others; from
            // then on a new writer may take over.
            if (m_bWriter) {
                m_pHeader->Status = SHM_STATUS_STOPPED;
                m_pHeader->WriterPresent = 0;
                m_ext.LeavingAsWriter(m_pHeader);
            } else if (m_bCountedReader) {
                GiveBackOwedReads();
            }
        }
    }
    if (m_bWriter) {
        m_ext.WriterLeft();
    }
    // The slot objects point into the view, so they go before it is unmapped.
    while (m_cSlotObjects > 0) {
        delete m_apSlots[--m_cSlotObjects];
        m_apSlots[m_cSlotObjects] = nullptr;
    }
    CAutoLock lock(&m_csLock);
    if (bInUse) {
        m_evCancel.Reset();
    }
    m_nSlots = 0;
    m_cbPacket = 0;
    m_cbSection = 0;
    if (m_pHeader) {
        UnmapViewOfFile(m_pHeader);
        m_pHeader = nullptr;
    }
    m_pSlots = nullptr;
    delete m_pMutex;
    m_pMutex = nullptr;
    // A named section lasts until its last handle and view are gone, so this frees the name if no
    // other party has it open.
    if (m_hMapping) {
        CloseHandle(m_hMapping);
        m_hMapping = nullptr;
    }
    delete[] m_pszFullName;
    m_pszFullName = nullptr;
    m_rules.Forget();
    m_ext.Closed();
    // Back to the state of a new object, ready for another Open. The media type stays.
    m_bMoreOwed = TRUE;
    m_bWriter = FALSE;
    m_bCountedReader = FALSE;
    m_bCommitted = FALSE;
    return S_OK;
}

void CSharedMemory::ReclaimEndedReadersSlots() {
    ForEachSlot([](CSharedStream* pSlot) {
        CAMMutexLock slot(pSlot->m_pMutex);
        if (slot.Locked() && SlotLoad<SLOT_FIELD(State)>(pSlot->m_pHeader) == SLOT_READING) {
            pSlot->ReclaimFromEndedReader();
        }
        return true;
    });
}

void CSharedMemory::WaitForUsers() {
    for (;;) {
        {
            CAutoLock lock(&m_csLock);
            if (m_cUsers == 0) {
                return;
            }
        }
        // A write acquisition resets the event when it sees it; set it again for the others.
        m_evCancel.Set();
        // The lock is free during the nap, so that Leave can get in and lower the count.
        Sleep(POLL_INTERVAL_MS);
    }
}

void CSharedMemory::WaitForRelease(CSharedStream* pSlot) {
    for (;;) {
        {
            // Release holds this lock to its end, so a count seen at 0 means no Release runs.
            CAutoLock lock(&pSlot->m_csLock);
            if (pSlot->m_cRef <= 0) {
                return;
            }
        }
        Sleep(CLOSE_POLL_INTERVAL_MS);
    }
}

void CSharedMemory::GiveBackOwedReads() {
    // Uses this object's own cursor; CountOutEndedReaders does the same with the cursor an ended
    // reader left behind.
    CountOut(m_rules);
    m_ext.LeavingAsReader();
}

void CSharedMemory::CountOutEndedReaders() {
    if (!m_ext.IsTimeToLookAtRoll(m_pHeader)) {
        return;
    }
    CSlotRules rules;
    // Each turn deals with one ended reader, whose cursor replaces the previous one in rules.
    while (m_ext.TakeEndedReader(&rules, m_nSlots)) {
        // The read of a slot it held first, as its Release would have made it: its cursor
        // counts that packet as taken.
        ReclaimEndedReadersSlots();
        CountOut(rules);
    }
}

// Holding the header mutex, in the hold that counts the reader out: a packet whose slot the
// writer takes after ReaderCount dropped owes this reader nothing, one taken before does.
void CSharedMemory::CountOut(CSlotRules& rules) {
    // Without the check a count already at 0 would wrap to 0xFFFF, and JoinAsReader would then
    // refuse every reader.
    if (m_pHeader->ReaderCount > 0) {
        --m_pHeader->ReaderCount;
    }
    const DWORD dwNow = GetTickCount();
    int nSlot = 0;
    ForEachSlot([&](CSharedStream* pSlot) {
        // Works out from the leaving reader's cursor which slots still owe it a read, so that
        // those packets do not hold their slots for someone who will not come.
        ChangeSlot(pSlot, [&](const SlotState& slot) { return rules.Leave(nSlot, slot, dwNow); });
        ++nSlot;
        return true;
    });
}

void CSharedMemory::NoticeWriterGone() {
    // The writer knows that it is there and need not look for its own absence.
    if (!IsWriter()) {
        m_ext.WriterHasGone(m_pHeader);
    }
}

HRESULT CSharedMemory::CreateSectionWhenFree(LPCWSTR pszSectionName, const BYTE* pBlock,
                                             WORD cbFormat, const CreateWait& wait) {
    // Taken once, before the loop, so that the maximum wait covers all attempts together.
    const DWORD dwStart = GetTickCount();
    for (;;) {
        const HRESULT hr = CreateSection(pszSectionName, pBlock, cbFormat);
        if (hr != S_FALSE || wait.dwMaxWaitMs == 0 ||
            !m_ext.MayComeFree(pszSectionName, m_pMutex)) {
            return hr;
        }
        // Another party may take the name between this wait and the next CreateSection, so a
        // wake-up only leads to a new attempt. When the wait is over, S_FALSE reaches Attach,
        // which turns it into HR_ALREADY_EXISTS for CreateWhenFree.
        if (!m_ext.AskForChannel(dwStart, wait.dwMaxWaitMs, wait.hCancel)) {
            return S_FALSE;
        }
    }
}

HRESULT CSharedMemory::WaitForListeners(DWORD dwMaxWaitMs, HANDLE hCancel) {
    CUse use(this);
    if (!use || !IsWriter()) {
        return S_OK;
    }
    // This call counts as a user, so the closing check is what lets a Close on another thread end
    // the wait; otherwise that Close would have to sit it out.
    return m_ext.WaitForListeners(m_pMutex, dwMaxWaitMs, hCancel, [this] { return IsClosing(); });
}

HRESULT CSharedMemory::Listen(LPCWSTR pszName) {
    if (!pszName) {
        return E_POINTER;
    }
    WCHAR szFullName[SHM_NAME_CHARS];
    // Must give the same full name as Attach builds, or the listener would be entered beside a
    // different channel.
    if (!FormatObjectName(szFullName, L"X64", pszName, -1)) {
        return E_INVALIDARG;
    }
    CAutoLock serial(&m_csOpenClose);
    return m_ext.Listen(szFullName, m_hMapping != nullptr);
}

void CSharedMemory::StopListening() {
    CAutoLock serial(&m_csOpenClose);
    m_ext.StopListening(m_hMapping != nullptr);
}

HRESULT CSharedMemory::WaitForChannel(HANDLE hAbort, DWORD dwMaxWaitMs) {
    // Needs no attachment and is not counted as a user, so Close does not wait for it: the caller
    // must see to it that the object outlives the call.
    return m_ext.WaitForChannel(hAbort, m_evCancel, dwMaxWaitMs);
}

HRESULT CSharedMemory::WaitForCommit(HANDLE hAbort, DWORD dwMaxWaitMs) {
    CUse use(this);
    if (!use) {
        // With nothing attached no commit can come, so only the abort handle is looked at and the
        // call does not wait.
        return CChannelExtensions::LookAtAbort(hAbort);
    }
    return m_ext.WaitForCommit(hAbort, m_evCancel, dwMaxWaitMs);
}

BOOL CSharedMemory::MayHaveMore() {
    CAutoLock lock(&m_csLock);
    return m_bMoreOwed;
}

// Gives each commit of this attachment a later tick than the one before, so that packets written
// within one tick keep their order: three commits at tick 5000 get 5000, 5001 and 5002.
// m_bCommitted keeps the first commit from being compared with a tick that was never given out.
DWORD CSharedMemory::NextCommitTick() {
    DWORD dwTick = GetTickCount();
    if (m_bCommitted && !TickIsBefore(m_dwLastCommitTick, dwTick)) {
        dwTick = m_dwLastCommitTick + 1;
    }
    m_bCommitted = TRUE;
    m_dwLastCommitTick = dwTick;
    return dwTick;
}
