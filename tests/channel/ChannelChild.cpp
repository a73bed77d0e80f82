// The other process of the cross-process channel tests. Commands:
//   read <channel> <count> <delay ms>  attach as a reader, report "ready", then take <count>
//                                      packets and check each one
//   wait <channel>                     attach as a reader, report "waiting" after an empty pass,
//                                      then wait for commits until a packet comes and report
//                                      "woke <waits> <first byte>"
//   hold <mutex name>                  take the named mutex, report "locked" and wait to be killed
//   write <channel> <count>            create the channel with the test audio type, report
//                                      "created", and once a reader attached write <count>
//                                      packets and report "done"
//   typed <channel> <count>            as read, after checking the channel's media type
//   big <channel>                      create a channel of more than 4 GB, report "created",
//                                      and on a line from the parent report "readers <count>"
//   take <channel>                     attach as a reader, report "ready", take the next packet,
//                                      report "holding" and wait to be killed with the slot held
//   join <channel>                     attach as a reader, report "ready" and wait to be killed
//                                      without making a read pass
//   play <channel> <rate>              attach as the writer of 16-bit stereo PCM at <rate> Hz,
//                                      report "writing" after the first commit, then commit a
//                                      10 ms packet every 10 ms until killed
//   listen <channel>                   listen for the channel and look for it once, report
//                                      "listening" and wait to be killed
//   plainplay <channel>                create the channel as a writer that knows only the wire
//                                      format, for one reader; once it attached report
//                                      "writing" after the first commit, then commit a 10 ms
//                                      packet every 10 ms until killed
//   wake <channel> <commits> [late]    open the channel's commit wake-up, report "ready", then
//                                      wait <commits> times for the count to move on from what
//                                      it was before each wait, reporting "woke <commits since>
//                                      <ms waited>" after each; with late, report "seen" once
//                                      the count is read and wait for a line before the wait
//   flood <channel> <waiters> <events> write <waiters> as the count of readers waiting for the
//                                      channel's commits, with <events> 1 set both wake-up
//                                      events for nobody, report "flooded" and end
//   forge <channel> <first> <count>    mark <count> entries of the channel's reader roll from
//                                      <first> on as readers of this process, without holding
//                                      their mutexes, report "forged" and wait to be killed
#include "baseclasses/MediaTypeFunctions.h"
#include "channel/CCommitWake.h"
#include "channel/CSharedMemory.h"
#include "tests/channel/ChannelTestSupport.h"
#include "tests/channel/PlainPeer.h"
#include "tests/support/ChildProcess.h"

#include <iostream>
#include <string>

namespace {

std::wstring Wide(const char* psz) {
    return std::wstring(psz, psz + std::char_traits<char>::length(psz));
}

// How long a wait for a commit lasts at most, as our readers wait.
constexpr DWORD COMMIT_WAIT_MS = 1000;

enum ExitCode {
    CHILD_PASSED = 0,
    CHILD_USAGE = 1,
    CHILD_NO_CHANNEL = 2,
    CHILD_TIMED_OUT = 3,
    CHILD_WRONG_PACKET = 4
};

int ReadPackets(const std::wstring& channel, int nCount, DWORD dwDelayMs, bool bTyped) {
    CSharedMemory reader;
    const DWORD dwStart = GetTickCount();
    while (reader.OpenExisting(channel.c_str()) != S_OK) {
        if (GetTickCount() - dwStart > 10000) {
            return CHILD_NO_CHANNEL;
        }
        Sleep(5);
    }
    CSharedStream* pSlot = nullptr;
    if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
        pSlot->Release();
        dv_test::Report("packet before start");
        return CHILD_WRONG_PACKET;
    }
    if (bTyped) {
        const std::string difference = CheckTestAudioType(reader);
        if (!difference.empty()) {
            dv_test::Report(difference);
            return CHILD_WRONG_PACKET;
        }
    }
    dv_test::Report("ready");
    for (int k = 0; k < nCount; ++k) {
        const std::string error = ReadPatternPacket(reader, k);
        if (!error.empty()) {
            dv_test::Report(error);
            return error.rfind("timed out", 0) == 0 ? CHILD_TIMED_OUT : CHILD_WRONG_PACKET;
        }
        Sleep(dwDelayMs);
    }
    dv_test::Report("done");
    return CHILD_PASSED;
}

int WritePackets(const std::wstring& channel, int nCount) {
    TestAudioType type;
    CSharedMemory writer;
    if (writer.SetMediaType(type.Get()) != S_OK ||
        writer.Open(channel.c_str(), 4410, 6, SHM_CREATE) != S_OK ||
        writer.ClearStopped() != S_OK) {
        return CHILD_NO_CHANNEL;
    }
    dv_test::Report("created");
    if (!WaitUntil([&] { return writer.GetReaderCount() == 1; }, 20000)) {
        return CHILD_TIMED_OUT;
    }
    for (int k = 0; k < nCount; ++k) {
        if (!WritePatternPacket(writer, k)) {
            dv_test::Report("timed out at packet " + std::to_string(k));
            return CHILD_TIMED_OUT;
        }
    }
    // The reader must be able to take the last packets before the section goes.
    if (!WaitUntil([&] { return !writer.HasReadableSlot(); }, 30000)) {
        return CHILD_TIMED_OUT;
    }
    dv_test::Report("done");
    return CHILD_PASSED;
}

// Built by hand rather than by a writer, which would fill every page of it with zeros.
int HoldBigChannel(const std::wstring& channel) {
    constexpr LONGLONG cbPacket = 0x30000000LL;
    constexpr int nSlots = 6;
    LONGLONG cbSection = 0;
    ComputeSectionSize(nSlots, cbPacket, 0, &cbSection);
    HANDLE hMapping = CreateFileMappingW(
        INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(cbSection >> 32),
        static_cast<DWORD>(cbSection & 0xFFFFFFFF), FullName(channel).c_str());
    auto* pHeader =
        hMapping ? static_cast<SharedHeader*>(MapViewOfFile(hMapping, FILE_MAP_WRITE, 0, 0, 0))
                 : nullptr;
    if (!pHeader) {
        return CHILD_NO_CHANNEL;
    }
    CAMMutex mutex((FullName(channel) + L"Mutex").c_str());
    {
        CAMMutexLock header(&mutex);
        pHeader->SlotCount = nSlots;
        pHeader->PacketSize = cbPacket;
        pHeader->WriterPresent = 1;
        pHeader->Status = SHM_STATUS_STOPPED;
    }
    dv_test::Report("created");
    std::string line;
    std::getline(std::cin, line);
    {
        CAMMutexLock header(&mutex);
        dv_test::Report("readers " + std::to_string(pHeader->ReaderCount));
    }
    UnmapViewOfFile(pHeader);
    CloseHandle(hMapping);
    return CHILD_PASSED;
}

int WaitForPacket(const std::wstring& channel) {
    CSharedMemory reader;
    if (reader.OpenExisting(channel.c_str()) != S_OK) {
        return CHILD_NO_CHANNEL;
    }
    CSharedStream* pSlot = nullptr;
    if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
        pSlot->Release();
        return CHILD_WRONG_PACKET;
    }
    CAMEvent evAbort(TRUE);
    dv_test::Report("waiting");
    for (int nWaits = 1; nWaits < 100; ++nWaits) {
        if (reader.WaitForCommit(evAbort) != S_OK) {
            return CHILD_WRONG_PACKET;
        }
        if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
            BYTE* pData = nullptr;
            pSlot->GetPointer(&pData);
            const int nFirst = pData[0];
            pSlot->Release();
            dv_test::Report("woke " + std::to_string(nWaits) + " " + std::to_string(nFirst));
            return CHILD_PASSED;
        }
    }
    return CHILD_TIMED_OUT;
}

int HoldSlot(const std::wstring& channel) {
    CSharedMemory reader;
    if (reader.OpenExisting(channel.c_str()) != S_OK) {
        return CHILD_NO_CHANNEL;
    }
    dv_test::Report("ready");
    CSharedStream* pSlot = nullptr;
    const DWORD dwStart = GetTickCount();
    while (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
        if (GetTickCount() - dwStart > 30000) {
            return CHILD_TIMED_OUT;
        }
        Sleep(1);
    }
    dv_test::Report("holding");
    Sleep(60000);
    pSlot->Release();
    return CHILD_TIMED_OUT;
}

int JoinWithoutReading(const std::wstring& channel) {
    CSharedMemory reader;
    if (reader.OpenExisting(channel.c_str()) != S_OK) {
        return CHILD_NO_CHANNEL;
    }
    dv_test::Report("ready");
    Sleep(60000);
    return CHILD_TIMED_OUT;
}

int HoldMutex(const std::wstring& name) {
    CAMMutex mutex(name.c_str());
    if (!mutex.Lock()) {
        return CHILD_NO_CHANNEL;
    }
    dv_test::Report("locked");
    Sleep(60000);
    return CHILD_TIMED_OUT;
}

int PlayPackets(const std::wstring& channel, DWORD dwRate) {
    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, dwRate, dwRate * 4, 4, 16, 0};
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 4;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof wfx;
    mt.pbFormat = reinterpret_cast<BYTE*>(&wfx);
    CSharedMemory writer;
    const UINT cbPacket = dwRate * 4 / 100;
    if (writer.SetMediaType(&mt) != S_OK ||
        writer.Open(channel.c_str(), cbPacket, 6, SHM_CREATE) != S_OK) {
        return CHILD_NO_CHANNEL;
    }
    writer.SetMultiReader(1);
    writer.ClearStopped();
    std::string packet(cbPacket, '\0');
    for (int k = 0; k < 6000; ++k) {
        CSharedStream* pSlot = nullptr;
        if (writer.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE) != S_OK) {
            return CHILD_TIMED_OUT;
        }
        packet.assign(cbPacket, static_cast<char>(k));
        pSlot->Write(reinterpret_cast<const BYTE*>(packet.data()), cbPacket, nullptr);
        pSlot->Release();
        if (k == 0) {
            dv_test::Report("writing");
        }
        Sleep(10);
    }
    return CHILD_TIMED_OUT;
}

int Listen(const std::wstring& channel) {
    CSharedMemory listener;
    if (listener.Listen(channel.c_str()) != S_OK) {
        return CHILD_NO_CHANNEL;
    }
    listener.OpenExisting(channel.c_str());
    dv_test::Report("listening");
    Sleep(60000);
    return CHILD_TIMED_OUT;
}

int PlayPlain(const std::wstring& channel) {
    PlainPeer writer = PlainPeer::CreateWriter(channel, 1764, 6, false);
    if (!writer.IsValid()) {
        return CHILD_NO_CHANNEL;
    }
    writer.MarkRunning();
    // Packets before the reader came would stay unread in their slots for good.
    if (!WaitUntil([&] { return writer.ReaderCount() >= 1; }, 20000)) {
        return CHILD_TIMED_OUT;
    }
    for (int k = 0; k < 6000; ++k) {
        // A slot comes free as soon as the reader has read it.
        if (!WaitUntil([&] { return writer.Write(1764, static_cast<BYTE>(k), GetTickCount()); })) {
            return CHILD_TIMED_OUT;
        }
        if (k == 0) {
            dv_test::Report("writing");
        }
        Sleep(10);
    }
    return CHILD_TIMED_OUT;
}

int WaitForCommits(const std::wstring& channel, int nCommits, bool bLate) {
    CCommitWake wake;
    if (!wake.Open(FullName(channel).c_str())) {
        return CHILD_NO_CHANNEL;
    }
    CAMEvent evAbort(TRUE);
    CAMEvent evCancel(TRUE);
    dv_test::Report("ready");
    for (int i = 0; i < nCommits; ++i) {
        const LONG lSeen = wake.Sequence();
        if (bLate && i == 0) {
            dv_test::Report("seen");
            std::string line;
            std::getline(std::cin, line);
        }
        const DWORD dwStart = GetTickCount();
        if (wake.Wait(lSeen, evAbort, evCancel, COMMIT_WAIT_MS) != S_OK) {
            return CHILD_WRONG_PACKET;
        }
        const DWORD dwWaited = GetTickCount() - dwStart;
        const LONG lSince = wake.Sequence() - lSeen;
        dv_test::Report("woke " + std::to_string(lSince) + " " + std::to_string(dwWaited));
    }
    return CHILD_PASSED;
}

// The words a process of ours keeps in the wake-up section, laid out as CCommitWake does.
struct WakeCounts {
    LONG lSequence;
    LONG lWaiters;
    LONG lMaybeSet;
    LONG lReserved;
};

int FloodWake(const std::wstring& channel, LONG lWaiters, bool bSetEvents) {
    const std::wstring wake = FullName(channel) + SHM_COMMIT_WAKE_SUFFIX;
    HANDLE hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                         sizeof(WakeCounts), wake.c_str());
    HANDLE ahEvents[] = {CreateEventW(nullptr, TRUE, FALSE, (wake + L"0").c_str()),
                         CreateEventW(nullptr, TRUE, FALSE, (wake + L"1").c_str())};
    auto* pCounts = hSection
                        ? static_cast<WakeCounts*>(MapViewOfFile(hSection, FILE_MAP_WRITE, 0, 0, 0))
                        : nullptr;
    if (!pCounts || !ahEvents[0] || !ahEvents[1]) {
        return CHILD_NO_CHANNEL;
    }
    InterlockedExchange(&pCounts->lWaiters, lWaiters);
    for (HANDLE hEvent : ahEvents) {
        if (bSetEvents) {
            SetEvent(hEvent);
        }
        CloseHandle(hEvent);
    }
    UnmapViewOfFile(pCounts);
    CloseHandle(hSection);
    dv_test::Report("flooded");
    return CHILD_PASSED;
}

int ForgeRoll(const std::wstring& channel, int nFirst, int nCount) {
    HANDLE hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                         sizeof(ReaderRollSection),
                                         (FullName(channel) + SHM_READER_ROLL_SUFFIX).c_str());
    auto* pRoll =
        hSection ? static_cast<ReaderRollSection*>(MapViewOfFile(hSection, FILE_MAP_WRITE, 0, 0, 0))
                 : nullptr;
    if (!pRoll || nFirst < 0 || nFirst + nCount > SHM_MAX_ROLL_READERS) {
        return CHILD_NO_CHANNEL;
    }
    for (int k = nFirst; k < nFirst + nCount; ++k) {
        pRoll->Entries[k].InUse = ROLL_READER | ROLL_READING;
        pRoll->ProcessIds[k] = GetCurrentProcessId();
    }
    dv_test::Report("forged");
    Sleep(60000);
    return CHILD_TIMED_OUT;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "read") {
        return ReadPackets(Wide(argv[2]), std::stoi(argv[3]),
                           static_cast<DWORD>(std::stoul(argv[4])), false);
    }
    if (argc == 4 && std::string(argv[1]) == "typed") {
        return ReadPackets(Wide(argv[2]), std::stoi(argv[3]), 0, true);
    }
    if (argc == 3 && std::string(argv[1]) == "big") {
        return HoldBigChannel(Wide(argv[2]));
    }
    if (argc == 4 && std::string(argv[1]) == "write") {
        return WritePackets(Wide(argv[2]), std::stoi(argv[3]));
    }
    if (argc == 3 && std::string(argv[1]) == "wait") {
        return WaitForPacket(Wide(argv[2]));
    }
    if (argc == 3 && std::string(argv[1]) == "hold") {
        return HoldMutex(Wide(argv[2]));
    }
    if (argc == 3 && std::string(argv[1]) == "take") {
        return HoldSlot(Wide(argv[2]));
    }
    if (argc == 3 && std::string(argv[1]) == "join") {
        return JoinWithoutReading(Wide(argv[2]));
    }
    if (argc == 3 && std::string(argv[1]) == "listen") {
        return Listen(Wide(argv[2]));
    }
    if (argc == 3 && std::string(argv[1]) == "plainplay") {
        return PlayPlain(Wide(argv[2]));
    }
    if (argc == 5 && std::string(argv[1]) == "flood") {
        return FloodWake(Wide(argv[2]), std::stol(argv[3]), std::string(argv[4]) == "1");
    }
    if ((argc == 4 || (argc == 5 && std::string(argv[4]) == "late")) &&
        std::string(argv[1]) == "wake") {
        return WaitForCommits(Wide(argv[2]), std::stoi(argv[3]), argc == 5);
    }
    if (argc == 5 && std::string(argv[1]) == "forge") {
        return ForgeRoll(Wide(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]));
    }
    if (argc == 4 && std::string(argv[1]) == "play") {
        return PlayPackets(Wide(argv[2]), static_cast<DWORD>(std::stoul(argv[3])));
    }
    return CHILD_USAGE;
}
