// CReaderRoll: ours. Called holding the channel's header mutex (Look, Open and Close excepted);
// it takes only its entries' own mutexes, and only without waiting.
#include "channel/CReaderRoll.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace {

constexpr DWORD ROLL_SIZE = sizeof(ReaderRollSection);
static_assert(SHM_MAX_ROLL_READERS <= 32, "one bit of a DWORD for every entry");

} // namespace

CReaderRoll::CReaderRoll()
    : m_hSection(nullptr), m_pEntries(nullptr), m_pProcessIds(nullptr), m_szFullName(),
      m_nEntry(-1), m_apMutexes() {}

CReaderRoll::~CReaderRoll() {
    Close();
}

BOOL CReaderRoll::Open(LPCWSTR pszFullName) {
    Close();
    WCHAR szSectionName[SHM_NAME_CHARS];
    if (!FormatObjectName(szSectionName, pszFullName, SHM_READER_ROLL_SUFFIX, -1) ||
        !FormatObjectName(m_szFullName, pszFullName, L"", -1)) {
        return FALSE;
    }
    // Whoever comes first makes it; a new section reads as zeros, every entry free.
    m_hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, ROLL_SIZE,
                                    szSectionName);
    void* pView = m_hSection ? MapViewOfFile(m_hSection, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    if (pView && MappedViewSize(pView) >= ROLL_SIZE) {
        auto* pRoll = static_cast<ReaderRollSection*>(pView);
        m_pEntries = pRoll->Entries;
        m_pProcessIds = pRoll->ProcessIds;
        return TRUE;
    }
    if (pView) {
        UnmapViewOfFile(pView);
    }
    Close();
    return FALSE;
}

void CReaderRoll::Close() {
    m_presence.Close();
    m_nEntry = -1;
    for (CAMMutex*& pMutex : m_apMutexes) {
        delete pMutex;
        pMutex = nullptr;
    }
    if (m_pEntries) {
        UnmapViewOfFile(m_pEntries);
        m_pEntries = nullptr;
        m_pProcessIds = nullptr;
    }
    if (m_hSection) {
        CloseHandle(m_hSection);
        m_hSection = nullptr;
    }
}

void CReaderRoll::Clear() {
    if (!m_pEntries) {
        return;
    }
    for (int k = 0; k < SHM_MAX_ROLL_READERS; ++k) {
        ReaderRollEntry& entry = m_pEntries[k];
        if (entry.InUse == 0) {
            ForgetHolder(k);
            continue;
        }
        if (HolderOf(k) == Holder::Running) {
            entry.InUse &= ROLL_LISTENING;
        } else {
            std::memset(&entry, 0, sizeof entry);
            ForgetHolder(k);
        }
    }
}

BOOL CReaderRoll::Listen() {
    if (!m_pEntries) {
        return FALSE;
    }
    if (m_nEntry < 0) {
        return TakeFreeEntry(ROLL_LISTENING);
    }
    m_pEntries[m_nEntry].InUse |= ROLL_LISTENING;
    return TRUE;
}

void CReaderRoll::Look() {
    if (m_nEntry >= 0) {
        InterlockedExchange(reinterpret_cast<LONG*>(&m_pEntries[m_nEntry].LookTick),
                            static_cast<LONG>(GetTickCount() | 1));
    }
}

void CReaderRoll::StopListening() {
    ClearBits(ROLL_LISTENING, TRUE);
}

BOOL CReaderRoll::Claim() {
    if (!m_pEntries) {
        return FALSE;
    }
    if (m_nEntry < 0) {
        return TakeFreeEntry(ROLL_READER);
    }
    ReaderRollEntry& entry = m_pEntries[m_nEntry];
    if (entry.InUse & ROLL_READER) {
        return FALSE;
    }
    std::memset(entry.Marks, 0, sizeof entry.Marks);
    entry.InUse |= ROLL_READER;
    return TRUE;
}

BOOL CReaderRoll::TakeFreeEntry(std::uint32_t dwBits) {
    for (int k = 0; k < SHM_MAX_ROLL_READERS; ++k) {
        if (m_pEntries[k].InUse != 0) {
            continue;
        }
        // A party that left this entry a moment ago may not have let go of its mutex yet:
        // another entry will do.
        if (m_presence.Open(m_szFullName, SHM_READER_ROLL_SUFFIX, k) && m_presence.Hold(0)) {
            std::memset(&m_pEntries[k], 0, sizeof m_pEntries[k]);
            m_pProcessIds[k] = GetCurrentProcessId();
            m_pEntries[k].InUse = dwBits;
            m_nEntry = k;
            Look();
            return TRUE;
        }
        m_presence.Close();
    }
    return FALSE;
}

void CReaderRoll::Publish(const CSlotRules& rules, int nSlots) {
    if (m_nEntry >= 0) {
        rules.Save(m_pEntries[m_nEntry].Marks, nSlots);
    }
}

void CReaderRoll::MarkReading() {
    if (m_nEntry >= 0) {
        m_pEntries[m_nEntry].InUse |= ROLL_READING;
    }
}

void CReaderRoll::Withdraw() {
    // A listener that leaves a section looks for the next one at once.
    Look();
    ClearBits(ROLL_READER | ROLL_READING, FALSE);
}

void CReaderRoll::ClearBits(std::uint32_t dwBits, BOOL bLetGo) {
    if (m_nEntry < 0) {
        return;
    }
    m_pEntries[m_nEntry].InUse &= ~dwBits;
    if (m_pEntries[m_nEntry].InUse == 0 && bLetGo) {
        m_presence.Close();
        m_nEntry = -1;
    }
}

BOOL CReaderRoll::TakeEnded(CSlotRules* pRules, int nSlots) {
    if (!m_pEntries) {
        return FALSE;
    }
    for (int k = 0; k < SHM_MAX_ROLL_READERS; ++k) {
        ReaderRollEntry& entry = m_pEntries[k];
        if (k == m_nEntry) {
            continue;
        }
        if (entry.InUse == 0) {
            ForgetHolder(k);
            continue;
        }
        const Holder holder = HolderOf(k);
        if (holder == Holder::Running) {
            continue;
        }
        const BOOL bReader = holder == Holder::Ended && (entry.InUse & ROLL_READER) != 0;
        if (bReader) {
            pRules->Restore(entry.Marks, nSlots);
        }
        entry.InUse = 0;
        ForgetHolder(k);
        if (bReader) {
            return TRUE;
        }
    }
    return FALSE;
}

DWORD CReaderRoll::WaitingListeners(DWORD dwAmong, DWORD dwFreshMs, DWORD dwAsOf) {
    DWORD dwWaiting = 0;
    if (!m_pEntries) {
        return dwWaiting;
    }
    for (int k = 0; k < SHM_MAX_ROLL_READERS; ++k) {
        ReaderRollEntry& entry = m_pEntries[k];
        const DWORD dwBit = DWORD{1} << k;
        if (!(dwAmong & dwBit) || k == m_nEntry ||
            (entry.InUse & (ROLL_LISTENING | ROLL_READING)) != ROLL_LISTENING) {
            continue;
        }
        if (dwFreshMs != INFINITE && !IsFreshLook(entry, dwFreshMs, dwAsOf)) {
            continue;
        }
        if (HolderOf(k) == Holder::Running) {
            dwWaiting |= dwBit;
        }
    }
    return dwWaiting;
}

// Ages are distances back from now, unsigned: a look stamped ahead of now (by a party whose
// stamps cannot be trusted) is as old as one from weeks ago. A look found too old is forgotten,
// so that the age of one left for longer than the tick count can tell never comes round to
// fresh again; the listener's next look stamps it anew.
BOOL CReaderRoll::IsFreshLook(ReaderRollEntry& entry, DWORD dwFreshMs, DWORD dwAsOf) {
    auto* plLook = reinterpret_cast<LONG*>(&entry.LookTick);
    const DWORD dwLook = static_cast<DWORD>(InterlockedCompareExchange(plLook, 0, 0));
    if (dwLook == 0) {
        return FALSE;
    }
    const DWORD dwNow = GetTickCount();
    const ULONGLONG ullOldestFresh = static_cast<ULONGLONG>(dwNow - dwAsOf) + dwFreshMs;
    // The stamp's low bit only tells it from none.
    if (dwNow - (dwLook & ~DWORD{1}) <= ullOldestFresh) {
        return TRUE;
    }
    InterlockedCompareExchange(plLook, 0, static_cast<LONG>(dwLook));
    return FALSE;
}

void CReaderRoll::ForgetHolder(int nEntry) {
    delete m_apMutexes[nEntry];
    m_apMutexes[nEntry] = nullptr;
}

// A party that runs holds an entry's mutex from before it takes the entry until after it gave it
// up. A mutex that can be taken shows its holder gone when it was abandoned, once, to the first
// party that takes it; to every party after that when the holder's process runs no more.
CReaderRoll::Holder CReaderRoll::HolderOf(int nEntry) {
    CAMMutex*& pMutex = m_apMutexes[nEntry];
    if (!pMutex) {
        WCHAR szName[SHM_NAME_CHARS];
        if (!FormatObjectName(szName, m_szFullName, SHM_READER_ROLL_SUFFIX, nEntry)) {
            return Holder::Running;
        }
        pMutex = new (std::nothrow) CAMMutex(szName);
        if (!pMutex) {
            return Holder::Running;
        }
    }
    const DWORD dwTaken = pMutex->TryLock();
    if (dwTaken != WAIT_OBJECT_0 && dwTaken != WAIT_ABANDONED) {
        return Holder::Running;
    }
    pMutex->Unlock();
    if (dwTaken == WAIT_ABANDONED || HasProcessEnded(nEntry)) {
        return Holder::Ended;
    }
    return Holder::Unproven;
}

// No process 0 ever holds an entry; one that cannot be opened for another reason (another user's)
// may still run.
BOOL CReaderRoll::HasProcessEnded(int nEntry) {
    const DWORD dwProcessId = m_pProcessIds[nEntry];
    if (dwProcessId == 0) {
        return FALSE;
    }
    HANDLE hProcess = OpenProcess(SYNCHRONIZE, FALSE, dwProcessId);
    if (!hProcess) {
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    const BOOL bEnded = WaitForSingleObject(hProcess, 0) == WAIT_OBJECT_0;
    CloseHandle(hProcess);
    return bEnded;
}
