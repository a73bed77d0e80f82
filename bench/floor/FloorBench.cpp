// The floor that every recorder's cost per packet is set against: a program that does only what
// a recorder must for each 10 ms packet, with nothing of the card in it. A writer process puts
// the stream (48 kHz 16-bit stereo, 10 ms packets of the counting pattern, at the pace of
// playback) into a shared mapping and wakes the recorders; each recorder process, woken, copies
// the new packets out of the mapping and checks them as the card's benchmark recorders do.
//
//   floor_bench stream <seconds> <recorders> <wake-ups per packet>
//     one wake-up: the recorder's one thread wakes, copies and checks;
//     two wake-ups: a recorder thread wakes and copies the packet into the process, then wakes
//     a second thread that checks it, as the card's reader thread hands packets to its pin's.
//     It announces "idle stream" and "done stream" and prints "stream recorders <n> complete
//     <m>" as `filter_bench stream` does, for scripts/bench to measure both alike.
//
// A recorder runs as
//   floor_bench recorder <section name> <index> <packets> <wake-ups per packet>
#include "bench/filters/CountingPattern.h"
#include "bench/floor/CFloorMapping.h"
#include "bench/floor/CFloorWake.h"
#include "bench/floor/FloorSection.h"
#include "bench/support/BenchClock.h"
#include "bench/support/StreamPace.h"
#include "tests/support/ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD READY_LIMIT_MS = 30000;
// Past the stream's end, for a recorder still owed packets.
constexpr DWORD LATE_LIMIT_MS = 20000;

int Fail(const std::string& what) {
    std::fprintf(stderr, "floor_bench: %s\n", what.c_str());
    return 1;
}

std::wstring Widen(const char* psz) {
    return std::wstring(psz, psz + std::strlen(psz));
}

DWORD StreamLimitMs(int n) {
    return static_cast<DWORD>(n) * 1000 / dv_bench::STREAM_PACKETS_PER_SECOND + LATE_LIMIT_MS;
}

// What a recorder has taken: the check of the benchmark's recorders (a packet the writer had
// overwritten before its copy was made fails it), and its result line.
class CTaken {
public:
    void Take(const BYTE* pPacket) {
        m_bDamaged |= !CheckCounting(pPacket, dv_bench::STREAM_PACKET_BYTES, &m_ulNextWord);
        m_llBytes += dv_bench::STREAM_PACKET_BYTES;
    }
    std::string Result() const {
        return std::to_string(m_llBytes) + " " + std::to_string(dv_bench::NowNs()) +
               (m_bDamaged ? " damaged" : " right");
    }

private:
    ULONG m_ulNextWord = 0;
    long long m_llBytes = 0;
    bool m_bDamaged = false;
};

const BYTE* Slot(const BYTE (&slots)[FLOOR_SLOTS][dv_bench::STREAM_PACKET_BYTES], std::uint32_t k) {
    return slots[k % FLOOR_SLOTS];
}

// Sleeps on the count that wake watches and calls arrived(from, to) each time it has moved on,
// until n packets have come or dwLimitMs has passed.
template <typename Arrived>
void FollowCount(CFloorWake& wake, std::uint32_t n, DWORD dwLimitMs, Arrived arrived) {
    const DWORD dwStart = GetTickCount();
    std::uint32_t ulSeen = 0;
    while (ulSeen < n && GetTickCount() - dwStart < dwLimitMs) {
        const std::uint32_t ulNow = wake.WaitPast(ulSeen, dwLimitMs);
        arrived(ulSeen, ulNow);
        ulSeen = ulNow;
    }
}

// One wake-up: the recorder's thread wakes, copies each new packet and checks it.
void RecordOneWake(const FloorSection& section, CFloorWake& wake, std::uint32_t n, DWORD dwLimitMs,
                   CTaken* pTaken) {
    BYTE packet[dv_bench::STREAM_PACKET_BYTES];
    FollowCount(wake, n, dwLimitMs, [&](std::uint32_t ulFrom, std::uint32_t ulTo) {
        for (std::uint32_t k = ulFrom; k != ulTo; ++k) {
            std::memcpy(packet, Slot(section.slots, k), sizeof packet);
            pTaken->Take(packet);
        }
    });
}

// The packets one thread of a recorder hands to another: a ring of copies and their count.
struct HandOff {
    std::atomic<std::uint32_t> count{0};
    CFloorWake wake;
    BYTE slots[FLOOR_SLOTS][dv_bench::STREAM_PACKET_BYTES];
};

// Two wake-ups: a thread of its own wakes and copies each new packet into the hand-off, then
// wakes this one, which checks them.
void RecordTwoWakes(const FloorSection& section, CFloorWake& wake, std::uint32_t n, DWORD dwLimitMs,
                    CTaken* pTaken) {
    auto pHandOff = std::make_unique<HandOff>();
    pHandOff->wake.Open(&pHandOff->count, std::wstring());
    std::thread copier([&] {
        FollowCount(wake, n, dwLimitMs, [&](std::uint32_t ulFrom, std::uint32_t ulTo) {
            for (std::uint32_t k = ulFrom; k != ulTo; ++k) {
                std::memcpy(pHandOff->slots[k % FLOOR_SLOTS], Slot(section.slots, k),
                            dv_bench::STREAM_PACKET_BYTES);
            }
            pHandOff->count.store(ulTo, std::memory_order_release);
            pHandOff->wake.Wake();
        });
    });
    FollowCount(pHandOff->wake, n, dwLimitMs, [&](std::uint32_t ulFrom, std::uint32_t ulTo) {
        for (std::uint32_t k = ulFrom; k != ulTo; ++k) {
            pTaken->Take(Slot(pHandOff->slots, k));
        }
    });
    copier.join();
}

// The recorder's side: reports "ready", then its result once it has n packets or its time is up.
int RunRecorder(const std::wstring& name, int iRecorder, int n, int nWakes) {
    CFloorMapping mapping;
    FloorSection* pSection = mapping.Open(name);
    CFloorWake wake;
    if (pSection == nullptr || !wake.Open(&pSection->sequence, FloorWakeName(name, iRecorder))) {
        return Fail("recorder: no section or wake-up");
    }
    dv_test::Report("ready");
    CTaken taken;
    const auto record = nWakes == 1 ? RecordOneWake : RecordTwoWakes;
    record(*pSection, wake, static_cast<std::uint32_t>(n), StreamLimitMs(n), &taken);
    dv_test::Report(taken.Result());
    return 0;
}

// The writer's side.
int RunStream(int nSeconds, int nRecorders, int nWakes) {
    const int n = dv_bench::StreamPackets(nSeconds);
    const std::wstring name = L"DravenholtFloor" + std::to_wstring(GetCurrentProcessId());
    CFloorMapping mapping;
    FloorSection* pSection = mapping.Create(name);
    if (pSection == nullptr) {
        return Fail("no section");
    }
    std::vector<std::unique_ptr<CFloorWake>> wakes;
    for (int i = 0; i < CFloorWake::WakesFor(nRecorders); ++i) {
        wakes.push_back(std::make_unique<CFloorWake>());
        if (!wakes.back()->Open(&pSection->sequence, FloorWakeName(name, i))) {
            return Fail("no wake-up");
        }
    }
    std::vector<std::unique_ptr<dv_test::ChildProcess>> recorders;
    for (int i = 0; i < nRecorders; ++i) {
        recorders.push_back(std::make_unique<dv_test::ChildProcess>(
            "floor_bench", std::vector<std::wstring>{L"recorder", name, std::to_wstring(i),
                                                     std::to_wstring(n), std::to_wstring(nWakes)}));
    }
    for (auto& recorder : recorders) {
        if (recorder->ReadLine(READY_LIMIT_MS) != "ready") {
            return Fail("a recorder did not start");
        }
    }
    ULONG ulNextWord = 0;
    dv_bench::PaceStream(n, [&](int i) {
        FillCounting(pSection->slots[i % FLOOR_SLOTS], dv_bench::STREAM_PACKET_BYTES, &ulNextWord);
        pSection->sequence.store(static_cast<std::uint32_t>(i + 1), std::memory_order_release);
        for (auto& wake : wakes) {
            wake->Wake();
        }
    });
    dv_bench::ReportStream(recorders, n, LATE_LIMIT_MS);
    return 0;
}

bool IsWakeCount(int nWakes) {
    return nWakes == 1 || nWakes == 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "stream") == 0 && std::atoi(argv[2]) > 0 &&
        std::atoi(argv[3]) > 0 && IsWakeCount(std::atoi(argv[4]))) {
        return RunStream(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (argc == 6 && std::strcmp(argv[1], "recorder") == 0 && IsWakeCount(std::atoi(argv[5]))) {
        return RunRecorder(Widen(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                           std::atoi(argv[5]));
    }
    std::fprintf(stderr, "usage: floor_bench stream <seconds> <recorders> 1|2\n");
    return 2;
}
