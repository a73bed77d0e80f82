/*
 * Carries out a schedule with real child processes and logs what each did and when. All streams
 * are written first; then each turn queues its actions by tick in m_moments, and RunMoments
 * performs them one by one on the calling thread while the player runs. Only stalls have threads
 * of their own, joined before the turn ends. Recorders live across turns, and a recorder's index
 * is the same in m_recorders, m_holds and the log.
 */
#include "tests/tools/ScheduleRun.h"

#include "channel/SharedFormat.h"
#include "tests/tools/VacardProcess.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace dv_test {

namespace {

constexpr const char* kChild = "card_user_child";
// However long the machine takes, a player's file has played within this after its length.
constexpr DWORD kPlayEndSlackMs = 20000;
constexpr DWORD kExitMs = 20000;
// When the first recorder is asked for its figures, after the player said it plays.
constexpr DWORD kFiguresAtMs = 250;

class ScheduleRunner {
public:
    ScheduleRunner(const Schedule& schedule, const TempDirectory& dir)
        : m_schedule(schedule), m_dir(dir) {}

    // Meant for one call per runner. Writing every stream up front also brings m_log.streams to
    // its full size, so the references PlayTurn takes into it stay valid. At the end all recorders
    // are told to stop before the first is waited for, so they finish side by side.
    ScheduleLog Run() {
        for (size_t k = 0; k < m_schedule.turns.size(); ++k) {
            WriteStream(static_cast<int>(k), m_schedule.turns[k]);
        }
        StartRecorder();
        for (size_t k = 0; k < m_schedule.turns.size(); ++k) {
            PlayTurn(k);
        }
        Sleep(kDrainMs);
        for (size_t r = 0; r < m_recorders.size(); ++r) {
            StopRecorder(r);
        }
        for (size_t r = 0; r < m_recorders.size(); ++r) {
            FinishRecorder(r);
        }
        return m_log;
    }

private:
    std::wstring StreamFile(int nStream) const {
        return m_dir.Path(L"stream-" + std::to_wstring(nStream) + L".wav");
    }

    void WriteStream(int k, const PlayerTurn& turn) {
        const CWaveFormat& format = ScheduleFormats()[turn.nFormat];
        // Whole frames are counted before multiplying by the frame size, so a stream never ends
        // inside a frame. For example, 800 ms at 48000 Hz gives 38400 frames, or 153600 bytes with
        // 4-byte frames.
        const size_t cb =
            static_cast<size_t>(turn.dwStreamMs) * format.Rate() / 1000 * format.BlockAlign();
        // Each stream starts its count at its own number shifted up, so recorded bytes tell which
        // stream they came from. The overlap file gets a number of its own for the same reason:
        // its bytes in a recording would show that the second player got through.
        const size_t first = static_cast<size_t>(k) << kStreamShift;
        WriteWav(StreamFile(k), format, CountingPattern(cb, first));
        const int nOverlap = kOverlapStreams + k;
        WriteWav(StreamFile(nOverlap), format,
                 CountingPattern(cb, static_cast<size_t>(nOverlap) << kStreamShift));
        m_log.streams.push_back(PlayedStream{turn.end, turn.nFormat, cb, 0, 0, 0, 0, 0, {}});
    }

    void PlayTurn(size_t k) {
        m_nTurn = k;
        const PlayerTurn& turn = m_schedule.turns[k];
        PlayedStream& stream = m_log.streams[k];
        const DWORD dwPauseStart = GetTickCount();
        if (turn.bAlone) {
            // The pause is already being timed, so the time taken to stop these recorders counts
            // towards it.
            for (size_t r = 1; r < m_recorders.size(); ++r) {
                StopRecorder(r);
                FinishRecorder(r);
            }
        }
        for (const RecorderStep& step : turn.steps) {
            if (step.bBeforePlayer) {
                m_moments.emplace(dwPauseStart + step.dwAtMs, [this, step] { Act(step); });
            }
        }
        // No player exists yet, so there is no exit to watch for.
        RunMoments(dwPauseStart + turn.dwPauseMs, nullptr);

        stream.nRecorders = RunningRecorders();
        stream.dwLaunch = GetTickCount();
        VacardProcess player({L"play", StreamFile(static_cast<int>(k))}, kChild);
        if (player.Says("Playing")) {
            stream.dwPlaying = GetTickCount();
            for (const RecorderStep& step : turn.steps) {
                if (!step.bBeforePlayer) {
                    m_moments.emplace(stream.dwPlaying + step.dwAtMs, [this, step] { Act(step); });
                }
            }
            if (turn.nOverlapAfterMs >= 0) {
                m_moments.emplace(stream.dwPlaying + static_cast<DWORD>(turn.nOverlapAfterMs),
                                  [this, k] { TryToPlayOver(static_cast<int>(k)); });
            }
            if (turn.bAlone) {
                ProcessFigures* pFigures = k == 0 ? &m_log.firstFigures : &m_log.lastFigures;
                m_moments.emplace(stream.dwPlaying + kFiguresAtMs,
                                  [this, pFigures] { AskFigures(pFigures); });
            }
            if (turn.end != PlayerEnd::Tidy) {
                // Captures the local player by reference. This holds only because the RunMoments
                // call below empties the queue before player goes out of scope.
                m_moments.emplace(stream.dwPlaying + turn.dwEndAfterMs,
                                  [&player, &stream] { EndPlayer(player, stream); });
            }
        }
        RunMoments(INFINITE, &player);
        // Stalls begun in this turn end in it.
        for (std::thread& hold : m_holds) {
            if (hold.joinable()) {
                hold.join();
            }
        }
        long lExitCode = -1;
        // Still 0 when no exit was noted while the moments ran, as when the last moment came
        // before the player's end.
        if (stream.dwEnded == 0 && player.Ended(turn.dwStreamMs + kPlayEndSlackMs, &lExitCode)) {
            stream.dwEnded = GetTickCount();
        }
        player.Finish();
        stream.output = player.Output();
    }

    // A killed player's end is noted at once. An interrupted one needs time to finish, so its end
    // is left to whichever wait sees it exit.
    static void EndPlayer(VacardProcess& player, PlayedStream& stream) {
        stream.dwEndAsked = GetTickCount();
        if (stream.end == PlayerEnd::Killed) {
            player.Kill();
            stream.dwEnded = GetTickCount();
        } else {
            player.Tell("interrupt");
        }
    }

    // Runs the moments due before dwUntil (INFINITE: every one) in their order, each at its time
    // or as soon as the one before it is done, then waits for dwUntil. The player's end is noted
    // as it comes.
    void RunMoments(DWORD dwUntil, VacardProcess* pPlayer) {
        while (!m_moments.empty() &&
               (dwUntil == INFINITE || TickIsBefore(m_moments.begin()->first, dwUntil))) {
            const auto next = m_moments.begin();
            SleepUntil(next->first, pPlayer);
            // Copied out and erased before the call, since erasing destroys the stored function.
            const std::function<void()> act = next->second;
            m_moments.erase(next);
            act();
        }
        if (dwUntil != INFINITE) {
            SleepUntil(dwUntil, pPlayer);
        }
    }

    // Waits for the tick; while the player plays, on its exit, whose time is noted.
    void SleepUntil(DWORD dwTick, VacardProcess* pPlayer) {
        for (;;) {
            // The signed difference stays right when the tick count wraps: a target of 5 seen from
            // 0xFFFFFFFB leaves 10 ms. A tick already past gives zero or less and returns at once.
            const LONG lLeft = static_cast<LONG>(dwTick - GetTickCount());
            if (lLeft <= 0) {
                return;
            }
            PlayedStream& stream = m_log.streams[m_nTurn];
            long lExitCode = 0;
            // Once the exit is noted, the rest of the time is simply slept through.
            if (pPlayer == nullptr || stream.dwEnded != 0) {
                Sleep(static_cast<DWORD>(lLeft));
            } else if (pPlayer->Ended(static_cast<DWORD>(lLeft), &lExitCode)) {
                stream.dwEnded = GetTickCount();
            }
        }
    }

    int RunningRecorders() const {
        return static_cast<int>(std::count_if(m_recorders.begin(), m_recorders.end(),
                                              [](const auto& p) { return p != nullptr; }));
    }

    // The recorder a step picks among those running, never the first, which runs throughout;
    // -1 when there is none.
    int Pick(unsigned uPick) const {
        std::vector<int> running;
        for (size_t r = 1; r < m_recorders.size(); ++r) {
            // A joinable thread marks a recorder as held, even after its stall is over, until the
            // turn's end joins it. With 1 and 3 to choose from, a uPick of 5 gives 5 % 2 = 1,
            // which is recorder 3.
            if (m_recorders[r] != nullptr && !m_holds[r].joinable()) {
                running.push_back(static_cast<int>(r));
            }
        }
        return running.empty() ? -1 : running[uPick % running.size()];
    }

    void Act(const RecorderStep& step) {
        if (step.action == RecorderAction::Join) {
            // At the limit the join is dropped, not put off.
            if (RunningRecorders() < kMostRecorders) {
                StartRecorder();
            }
            return;
        }
        const int r = Pick(step.uPick);
        if (r < 0) {
            return;
        }
        switch (step.action) {
        case RecorderAction::Leave:
            StopRecorder(static_cast<size_t>(r));
            break;
        case RecorderAction::Kill:
            m_recorders[r]->Kill();
            m_log.recorders[r].dwEnded = GetTickCount();
            // Set before FinishRecorder, which then skips the wait and leaves the exit code at -1.
            m_log.recorders[r].bKilled = true;
            FinishRecorder(static_cast<size_t>(r));
            break;
        case RecorderAction::Stall:
            Stall(static_cast<size_t>(r), step.dwStallMs);
            break;
        case RecorderAction::Join:
            break;
        }
    }

    void StartRecorder() {
        const size_t r = m_recorders.size();
        RecorderLife life{m_dir.Path(L"take-" + std::to_wstring(r) + L".wav"),
                          GetTickCount(),
                          0,
                          0,
                          false,
                          {},
                          -1,
                          {}};
        m_recorders.emplace_back(new VacardProcess({L"record", life.path, L"-f"}, kChild));
        m_holds.emplace_back();
        // Blocks until the recorder says either; if it says neither, dwReady stays 0. The life is
        // logged in both cases, which keeps the indexes in step.
        if (m_recorders.back()->SaysOneOf({"Waiting for a player", "Recording"}) >= 0) {
            life.dwReady = GetTickCount();
        }
        m_log.recorders.push_back(life);
    }

    // On a thread of its own, so that the stall ends on time whatever the turn waits for.
    void Stall(size_t r, DWORD dwStallMs) {
        // Stays at 0, 0 if the process could not be suspended.
        m_log.recorders[r].stalls.emplace_back(0, 0);
        std::pair<DWORD, DWORD>* pStall = &m_log.recorders[r].stalls.back();
        VacardProcess* pRecorder = m_recorders[r].get();
        // The thread uses the recorder and its log entry through bare pointers, so both must
        // outlive it, and the entry is to be read only after the join. Pick passes over held
        // recorders, so a thread still joinable is not assigned over, which would terminate the
        // program.
        m_holds[r] = std::thread([pRecorder, pStall, dwStallMs] {
            if (!pRecorder->Suspend()) {
                return;
            }
            pStall->first = GetTickCount();
            Sleep(dwStallMs);
            pRecorder->Resume();
            pStall->second = GetTickCount();
        });
    }

    void StopRecorder(size_t r) {
        // A recorder that has already been told to leave keeps its first end tick and is not told
        // again.
        if (m_recorders[r] != nullptr && m_log.recorders[r].dwEnded == 0) {
            m_recorders[r]->Tell("interrupt");
            m_log.recorders[r].dwEnded = GetTickCount();
        }
    }

    // Waits for the exit, keeps code and output, then empties the slot without removing it, so
    // later indexes do not shift. A second call finds the slot empty and does nothing.
    void FinishRecorder(size_t r) {
        if (m_recorders[r] == nullptr) {
            return;
        }
        RecorderLife& life = m_log.recorders[r];
        if (!life.bKilled) {
            life.lExitCode = m_recorders[r]->Ended(kExitMs, &life.lExitCode) ? life.lExitCode : -1;
        }
        m_recorders[r]->Finish();
        life.output = m_recorders[r]->Output();
        m_recorders[r].reset();
    }

    // Runs on the turn's own thread, so moments that fall due meanwhile run late. The logged time
    // includes the launch, and a player still there after kExitMs is killed.
    void TryToPlayOver(int k) {
        const DWORD dwStart = GetTickCount();
        VacardProcess other({L"play", StreamFile(kOverlapStreams + k)}, kChild);
        long lExitCode = -1;
        if (!other.Ended(kExitMs, &lExitCode)) {
            other.Kill();
        }
        other.Finish();
        m_log.overlaps.push_back(
            OverlapTry{k, lExitCode, GetTickCount() - dwStart, other.Output()});
    }

    void AskFigures(ProcessFigures* pFigures) {
        VacardProcess* pFirst = m_recorders.empty() ? nullptr : m_recorders[0].get();
        if (pFirst == nullptr || !pFirst->Tell("figures") || !pFirst->Says("figures ")) {
            return;
        }
        const std::string output = pFirst->Output();
        // The same recorder is asked in the first turn and the last, so the latest answer is
        // taken; 8 is the length of "figures ". Without an answer the figures are left as they
        // were.
        const size_t at = output.rfind("figures ");
        ParseFigures(output.substr(at + 8), pFigures);
    }

    const Schedule& m_schedule;
    const TempDirectory& m_dir;
    ScheduleLog m_log;
    std::vector<std::unique_ptr<VacardProcess>> m_recorders;
    // Each recorder's stall in this turn: a recorder held is picked for nothing else, and its
    // stalls vector changes only while it is not held.
    std::vector<std::thread> m_holds;
    // What is still to be done in this turn, by its time.
    std::multimap<DWORD, std::function<void()>> m_moments;
    // Tells SleepUntil which stream's end to note.
    size_t m_nTurn = 0;
};

} // namespace

ScheduleLog RunSchedule(const Schedule& schedule, const TempDirectory& dir) {
    return ScheduleRunner(schedule, dir).Run();
}

} // namespace dv_test
