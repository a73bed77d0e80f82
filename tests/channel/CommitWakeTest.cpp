// A reader's wait for the writer's next commit: our writer's wake-up, with any number of
// readers, held readers and readers joining as the writer commits, and the polling of a writer
// that gives none.
#include "ChannelTestSupport.h"
#include "PlainPeer.h"
#include "channel/CCommitWake.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long a wait for our writer's wake-up lasts at most, and one clearly shorter.
constexpr DWORD WAKE_LIMIT_MS = 1000;
constexpr DWORD PROMPT_MS = 300;

class CommitWake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), 100, 6, SHM_CREATE));
        ASSERT_EQ(S_OK, m_writer.SetMultiReader(1));
        ASSERT_EQ(S_OK, m_reader.OpenExisting(m_name.c_str()));
    }
    // How long WaitForCommit took, with its result.
    DWORD TimedWait(HRESULT hrExpected) {
        const DWORD dwStart = GetTickCount();
        EXPECT_EQ(hrExpected, m_reader.WaitForCommit(m_evAbort));
        return GetTickCount() - dwStart;
    }

    const std::wstring m_name = TestChannelName();
    CSharedMemory m_writer;
    CSharedMemory m_reader;
    CAMEvent m_evAbort{TRUE};
};

TEST_F(CommitWake, OurWriterAnnouncesItInAReservedHeaderField) {
    RawSection raw = RawSection::Open(m_name);
    EXPECT_EQ(SHM_EXT_COMMIT_WAKE, raw.At<std::uint32_t>(4) & SHM_EXT_COMMIT_WAKE);
    ASSERT_EQ(S_OK, m_writer.Close());
    // A writer that takes over may give none; the readers' roll is theirs.
    EXPECT_EQ(0u, raw.At<std::uint32_t>(4) & ~SHM_EXT_READER_ROLL);
}

TEST_F(CommitWake, ACommitBetweenAPassAndTheWaitEndsTheWaitAtOnce) {
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    EXPECT_LT(TimedWait(S_OK), 50u);
    EXPECT_LT(TimedWait(S_OK), 50u); // no pass since: still a commit it has not looked at
    EXPECT_EQ(1, ReadPacketByte(m_reader));

    // Nothing new: the wait lasts until the next commit.
    std::thread writing([&] {
        Sleep(100);
        EXPECT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 2));
    });
    const DWORD dwWaited = TimedWait(S_OK);
    writing.join();
    EXPECT_GE(dwWaited, 80u);
    EXPECT_LT(dwWaited, PROMPT_MS);
    EXPECT_EQ(2, ReadPacketByte(m_reader));
}

TEST_F(CommitWake, AnIdleWaitEndsWithinItsBound) {
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    const DWORD dwWaited = TimedWait(S_OK);
    EXPECT_GE(dwWaited, WAKE_LIMIT_MS - 100);
    EXPECT_LT(dwWaited, WAKE_LIMIT_MS + 500);
}

TEST_F(CommitWake, AbortEndsTheWaitAtOnce) {
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    std::thread aborting([&] {
        Sleep(100);
        m_evAbort.Set();
    });
    const DWORD dwWaited = TimedWait(S_FALSE);
    aborting.join();
    EXPECT_GE(dwWaited, 80u);
    EXPECT_LT(dwWaited, PROMPT_MS);
    // Signalled before the wait: S_FALSE even with a commit waiting to be looked at.
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    EXPECT_LT(TimedWait(S_FALSE), 50u);
    EXPECT_EQ(E_INVALIDARG, m_reader.WaitForCommit(nullptr));
}

TEST_F(CommitWake, StopAndCloseWakeWaitingReaders) {
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    std::thread stopping([&] {
        Sleep(100);
        m_writer.SetStopped();
    });
    EXPECT_LT(TimedWait(S_OK), PROMPT_MS);
    stopping.join();
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    // The reader's own Close does not wait for the wait to time out.
    std::thread closing([&] {
        Sleep(100);
        m_reader.Close();
    });
    EXPECT_LT(TimedWait(S_OK), PROMPT_MS);
    closing.join();
    EXPECT_LT(TimedWait(S_OK), 50u); // closed: at once
}

// The wake-up alone, as the readers of one channel meet it, each with its own CCommitWake on the
// channel's objects: threads of this process and readers in other processes.
class CommitWakeReaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_writer.Open(FullName(m_name).c_str()));
        m_counts = std::make_unique<RawSection>(RawSection::Open(m_name + SHM_COMMIT_WAKE_SUFFIX));
        ASSERT_TRUE(m_counts->IsValid());
    }
    // The readers the wake-up counts as waiting, as its section holds them.
    LONG Waiting() const { return m_counts->At<std::int32_t>(4); }
    // Commits once every one of nReaders is counted in its wait; the commit's tick.
    DWORD CommitToAll(LONG nReaders) {
        EXPECT_TRUE(WaitUntil([&] { return Waiting() == nReaders; }, 20000))
            << Waiting() << " of " << nReaders << " readers waiting";
        const DWORD dwCommit = GetTickCount();
        m_writer.Signal();
        return dwCommit;
    }
    std::unique_ptr<dv_test::ChildProcess> StartReader(const std::wstring& commits,
                                                       bool bLate = false) {
        std::vector<std::wstring> arguments{L"wake", m_name, commits};
        if (bLate) {
            arguments.push_back(L"late");
        }
        auto pReader = std::make_unique<dv_test::ChildProcess>("channel_child", arguments);
        EXPECT_EQ("ready", pReader->ReadLine(20000));
        return pReader;
    }

    const std::wstring m_name = TestChannelName();
    CCommitWake m_writer;
    std::unique_ptr<RawSection> m_counts;
};

// A reader thread's wake-ups: the commits each wait saw, and when it ended.
struct Wakes {
    std::vector<LONG> since;
    std::vector<DWORD> ticks;
};

// nCommits waits of a reader of its own, each for the count to move on from what it was.
Wakes WaitForCommits(const std::wstring& name, int nCommits, std::atomic<int>* pcWoken) {
    CCommitWake wake;
    Wakes wakes;
    if (!wake.Open(FullName(name).c_str())) {
        return wakes;
    }
    CAMEvent evAbort(TRUE);
    CAMEvent evCancel(TRUE);
    for (int i = 0; i < nCommits; ++i) {
        const LONG lSeen = wake.Sequence();
        wake.Wait(lSeen, evAbort, evCancel, WAKE_LIMIT_MS);
        wakes.ticks.push_back(GetTickCount());
        wakes.since.push_back(wake.Sequence() - lSeen);
        ++*pcWoken;
    }
    return wakes;
}

struct ReadersCase {
    const char* name;
    int nThreads;
    int nProcesses;
};

// Every waiting reader wakes once for every commit, at once, however many wait: none is woken
// by its time-out instead, none skips a commit. The writer commits only once every reader has
// woken for the one before and is counted in again, so a wake-up missed shows as a wait that
// lasts its whole bound.
TEST_F(CommitWakeReaders, EveryWaitingReaderWakesOnceAtEachCommit) {
    constexpr int COMMITS = 10;
    const ReadersCase cases[] = {
        {"one reader", 1, 0},
        {"eight readers, three in other processes", 5, 3},
        {"three hundred readers", 300, 0},
    };
    for (const ReadersCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG nReaders = c.nThreads + c.nProcesses;
        std::vector<std::unique_ptr<dv_test::ChildProcess>> processes;
        for (int i = 0; i < c.nProcesses; ++i) {
            processes.push_back(StartReader(std::to_wstring(COMMITS)));
        }
        std::atomic<int> cWoken{0};
        std::vector<Wakes> wakes(c.nThreads);
        std::vector<std::thread> threads;
        for (Wakes& w : wakes) {
            threads.emplace_back([&] { w = WaitForCommits(m_name, COMMITS, &cWoken); });
        }
        std::vector<DWORD> commits;
        for (int k = 0; k < COMMITS; ++k) {
            commits.push_back(CommitToAll(nReaders));
            for (auto& pProcess : processes) {
                const std::string line = pProcess->ReadLine(20000);
                EXPECT_EQ(0u, line.rfind("woke 1 ", 0)) << "commit " << k << ": " << line;
                EXPECT_LT(GetTickCount() - commits[k], PROMPT_MS) << "commit " << k;
            }
            EXPECT_TRUE(WaitUntil([&] { return cWoken == (k + 1) * c.nThreads; }, 20000));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const Wakes& w : wakes) {
            ASSERT_EQ(static_cast<size_t>(COMMITS), w.since.size());
            for (int k = 0; k < COMMITS; ++k) {
                EXPECT_EQ(1, w.since[k]) << "commit " << k;
                EXPECT_LT(w.ticks[k] - commits[k], PROMPT_MS) << "commit " << k;
            }
        }
        EXPECT_EQ(0, Waiting());
    }
}

// A reader held (as an overloaded machine holds a process) in its wait, or between its look at
// the count and its wait, while two commits pass: the other reader wakes at once for each, and
// the held one, let go, finds them all by the next commit.
TEST_F(CommitWakeReaders, AHeldReaderLosesNothingAndHoldsNoOtherReaderBack) {
    struct HeldCase {
        const char* name;
        bool bBeforeItsWait;
    };
    const HeldCase cases[] = {{"held in its wait", false}, {"held before its wait", true}};
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pHeld = StartReader(L"1", c.bBeforeItsWait);
        if (c.bBeforeItsWait) {
            ASSERT_EQ("seen", pHeld->ReadLine(20000));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return Waiting() == 1; }));
            Sleep(100); // well inside its wait
            ASSERT_TRUE(pHeld->Suspend());
        }
        const LONG nCounted = c.bBeforeItsWait ? 0 : 1;
        std::atomic<int> cWoken{0};
        Wakes other;
        std::thread waiting([&] { other = WaitForCommits(m_name, 2, &cWoken); });
        std::vector<DWORD> commits;
        for (int k = 0; k < 2; ++k) {
            commits.push_back(CommitToAll(nCounted + 1));
            EXPECT_TRUE(WaitUntil([&] { return cWoken == k + 1; }));
        }
        waiting.join();
        ASSERT_EQ(2u, other.since.size());
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(1, other.since[k]) << "commit " << k;
            EXPECT_LT(other.ticks[k] - commits[k], PROMPT_MS) << "commit " << k;
        }
        // Let go, it wakes at the next commit at the latest (under Wine a thread held in a wait
        // begins that wait again once let go), and finds every commit since its look.
        const DWORD dwLetGo = GetTickCount();
        ASSERT_TRUE(c.bBeforeItsWait ? pHeld->WriteLine("go") : pHeld->Resume());
        m_writer.Signal();
        const std::string line = pHeld->ReadLine(20000);
        EXPECT_TRUE(line.rfind("woke 2 ", 0) == 0 || line.rfind("woke 3 ", 0) == 0) << line;
        EXPECT_LT(GetTickCount() - dwLetGo, PROMPT_MS);
    }
}

// The writer touches no kernel object at a commit nobody waits for. A reader that counts itself
// in just as the commit comes either sees the count moved or is seen by the commit: each round
// here starts its wait at the moment the writer commits, and a wake-up lost would show as a wait
// that lasts its bound.
TEST(CommitWakeRace, AReaderJoiningAtTheCommitNeverMissesIt) {
    constexpr int ROUNDS = 10000;
    const std::wstring full = FullName(TestChannelName());
    CCommitWake writer;
    CCommitWake reader;
    ASSERT_TRUE(writer.Open(full.c_str()));
    ASSERT_TRUE(reader.Open(full.c_str()));
    HANDLE ahEvents[2];
    for (int i = 0; i < 2; ++i) {
        ahEvents[i] = CreateEventW(nullptr, TRUE, FALSE,
                                   (full + SHM_COMMIT_WAKE_SUFFIX + std::to_wstring(i)).c_str());
        ASSERT_NE(nullptr, ahEvents[i]);
    }
    writer.Signal();
    writer.Signal();
    for (HANDLE hEvent : ahEvents) {
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(hEvent, 0))
            << "a commit with nobody waiting set an event";
    }

    std::atomic<int> nAsked{-1};
    std::thread committing([&] {
        for (int r = 0; r < ROUNDS; ++r) {
            while (nAsked.load() < r) {
                std::this_thread::yield();
            }
            // A little later each round, so that the commits fall all along the reader's way
            // into its wait.
            for (int i = 0; i < r % 64; ++i) {
                nAsked.load();
            }
            writer.Signal();
        }
    });
    CAMEvent evAbort(TRUE);
    CAMEvent evCancel(TRUE);
    int cMissed = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        const LONG lSeen = reader.Sequence();
        nAsked = r;
        const DWORD dwStart = GetTickCount();
        EXPECT_EQ(S_OK, reader.Wait(lSeen, evAbort, evCancel, WAKE_LIMIT_MS));
        if (reader.Sequence() == lSeen || GetTickCount() - dwStart >= PROMPT_MS) {
            ++cMissed;
        }
        while (reader.Sequence() == lSeen) {
            Sleep(1);
        }
    }
    committing.join();
    EXPECT_EQ(0, cMissed);
    for (HANDLE hEvent : ahEvents) {
        CloseHandle(hEvent);
    }
}

TEST(CommitWakeProcesses, OneCommitWakesReadersInSeveralProcesses) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 100, 6, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    std::vector<std::unique_ptr<dv_test::ChildProcess>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<dv_test::ChildProcess>(
            "channel_child", std::vector<std::wstring>{L"wait", name}));
        ASSERT_EQ("waiting", readers.back()->ReadLine(20000));
    }
    Sleep(200); // all of them well inside their waits
    const DWORD dwCommit = GetTickCount();
    ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_NOWAIT, 10, 7));
    for (auto& reader : readers) {
        // One wait, ended by the commit and not by its bound.
        EXPECT_EQ("woke 1 7", reader->ReadLine(20000));
        EXPECT_LT(GetTickCount() - dwCommit, PROMPT_MS);
    }
}

// A writer that follows the wire format alone gives no wake-up: the reader polls it.
TEST(CommitWakePlainWriter, IsReadWithinTenMilliseconds) {
    const std::wstring name = TestChannelName();
    PlainPeer writer = PlainPeer::CreateWriter(name, 100, 3, false);
    ASSERT_TRUE(writer.IsValid());
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    CAMEvent evAbort(TRUE);
    EXPECT_EQ(-1, ReadPacketByte(reader));
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(S_OK, reader.WaitForCommit(evAbort));
    EXPECT_LT(GetTickCount() - dwStart, 50u);

    std::thread writing([&] {
        Sleep(100);
        EXPECT_TRUE(writer.Write(10, 9, GetTickCount()));
    });
    dwStart = GetTickCount();
    int nGot = -1;
    int nWaits = 0;
    while ((nGot = ReadPacketByte(reader)) == -1 && GetTickCount() - dwStart < 5000) {
        EXPECT_EQ(S_OK, reader.WaitForCommit(evAbort));
        ++nWaits;
    }
    const DWORD dwTook = GetTickCount() - dwStart;
    writing.join();
    EXPECT_EQ(9, nGot);
    EXPECT_LT(dwTook, 100u + 50u);
    EXPECT_GE(nWaits, 3); // it polled, about every 10 ms
}

} // namespace
