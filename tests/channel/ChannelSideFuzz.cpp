// Our side objects as another process may leave them: the wake-up section's words, its events set
// for nobody, and the reader roll's entries and processes, all from the input (a flags byte, the
// wake-up's four words, then roll entries one after another).
// A reader of ours then joins, reads and leaves while our writer writes and waits for listeners,
// and a wait for a commit runs. Whatever they hold, every wait ends within its time and no party
// counts more readers than there are.
#include "channel/CCommitWake.h"
#include "channel/CSharedMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr LONGLONG PACKET_BYTES = 64;
constexpr int SLOTS = 3;
// A wait of at most a millisecond, whatever it finds set, ends well within this.
constexpr DWORD WAIT_SLACK_MS = 200;

struct WakeCounts {
    LONG lSequence;
    LONG lWaiters;
    LONG lMaybeSet;
    LONG lReserved;
};

// The channel and its side objects, made once for the whole run.
class Side {
public:
    Side() : m_name(L"SideFuzz" + std::to_wstring(GetCurrentProcessId())), m_full(L"X64" + m_name) {
        m_writer.Open(m_name.c_str(), PACKET_BYTES, SLOTS, SHM_CREATE);
        m_writer.SetMultiReader(1);
        m_writer.ClearStopped();
        m_pCounts = static_cast<WakeCounts*>(View(SHM_COMMIT_WAKE_SUFFIX, sizeof(WakeCounts)));
        m_pRoll = static_cast<ReaderRollSection*>(
            View(SHM_READER_ROLL_SUFFIX, sizeof(ReaderRollSection)));
        for (int i = 0; i < 2; ++i) {
            const std::wstring event = m_full + SHM_COMMIT_WAKE_SUFFIX + std::to_wstring(i);
            m_ahEvents[i] = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        }
        m_wake.Open(m_full.c_str());
        if (!m_writer.IsWriter() || !m_pCounts || !m_pRoll || !m_ahEvents[0] || !m_ahEvents[1] ||
            !m_wake.IsOpen()) {
            __builtin_trap();
        }
    }

    void Run(const std::uint8_t* pData, std::size_t cbData) {
        std::uint8_t flags = 0;
        Take(&pData, &cbData, &flags, 1);
        WakeCounts counts = {};
        Take(&pData, &cbData, &counts, sizeof counts);
        InterlockedExchange(&m_pCounts->lSequence, counts.lSequence);
        InterlockedExchange(&m_pCounts->lWaiters, counts.lWaiters);
        InterlockedExchange(&m_pCounts->lMaybeSet, counts.lMaybeSet);
        for (int i = 0; i < 2; ++i) {
            if (flags & (1 << i)) {
                SetEvent(m_ahEvents[i]);
            } else {
                ResetEvent(m_ahEvents[i]);
            }
        }
        std::memset(m_pRoll, 0, sizeof *m_pRoll);
        while (cbData > 0) {
            TakeRollEntry(&pData, &cbData);
        }

        CSharedMemory reader;
        if (reader.OpenExisting(m_name.c_str()) == S_OK) {
            ExpectReadersAtMost(1);
            CSharedStream* pSlot = nullptr;
            if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
                pSlot->Release();
            }
            Write();
            if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
                pSlot->Release();
            }
            reader.IsDeserted();
            ExpectReadersAtMost(1);
        }
        reader.Close();
        ExpectReadersAtMost(0);
        m_writer.WaitForListeners(0, nullptr);
        Wait(counts.lSequence, (flags & 0x10) ? 1 : 0);
    }

private:
    void* View(LPCWSTR pszSuffix, DWORD cb) {
        HANDLE hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, cb,
                                             (m_full + pszSuffix).c_str());
        return hSection ? MapViewOfFile(hSection, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    }

    static void Take(const std::uint8_t** ppData, std::size_t* pcbData, void* pValue,
                     std::size_t cb) {
        const std::size_t cbTaken = std::min(cb, *pcbData);
        std::memcpy(pValue, *ppData, cbTaken);
        *ppData += cbTaken;
        *pcbData -= cbTaken;
    }

    // An entry's index, its InUse, LookTick and process, then the marks of the section's slots.
    void TakeRollEntry(const std::uint8_t** ppData, std::size_t* pcbData) {
        std::uint8_t index = 0;
        Take(ppData, pcbData, &index, 1);
        const int k = index % SHM_MAX_ROLL_READERS;
        ReaderRollEntry& entry = m_pRoll->Entries[k];
        Take(ppData, pcbData, &entry.InUse, sizeof entry.InUse);
        Take(ppData, pcbData, &entry.LookTick, sizeof entry.LookTick);
        Take(ppData, pcbData, &m_pRoll->ProcessIds[k], sizeof m_pRoll->ProcessIds[k]);
        Take(ppData, pcbData, entry.Marks, sizeof(ReaderMarkRecord) * SLOTS);
    }

    void Write() {
        CSharedStream* pSlot = nullptr;
        if (m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
            const BYTE data[8] = {};
            pSlot->Write(data, sizeof data, nullptr);
            pSlot->Release();
        }
    }

    void ExpectReadersAtMost(int nReaders) {
        if (m_writer.GetReaderCount() > nReaders) {
            __builtin_trap();
        }
    }

    void Wait(LONG lSeen, DWORD dwTimeoutMs) {
        CAMEvent evAbort(TRUE);
        CAMEvent evCancel(TRUE);
        const DWORD dwStart = GetTickCount();
        m_wake.Wait(lSeen, evAbort, evCancel, dwTimeoutMs);
        if (GetTickCount() - dwStart > dwTimeoutMs + WAIT_SLACK_MS) {
            __builtin_trap();
        }
    }

    std::wstring m_name;
    std::wstring m_full;
    CSharedMemory m_writer;
    WakeCounts* m_pCounts = nullptr;
    ReaderRollSection* m_pRoll = nullptr;
    HANDLE m_ahEvents[2] = {};
    CCommitWake m_wake;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cbData) {
    static Side side;
    side.Run(pData, cbData);
    return 0;
}
