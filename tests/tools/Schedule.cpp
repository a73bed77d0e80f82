/*
 * Turns a seed into a list of player turns with recorder steps, and prints such a list for a log.
 * DrawSchedule takes all its numbers from one SeededNumbers, passed by reference through the turn
 * and step functions. Each draw moves that generator on, so adding, dropping or reordering draws
 * changes what every existing seed gives.
 */
#include "tests/tools/Schedule.h"

#include <cstdint>
#include <sstream>

namespace dv_test {

namespace {

// A player that tries to play over another takes this long at most to start and look.
constexpr DWORD kOverlapLeadMs = 600;

// splitmix64: the same numbers from the same seed with every compiler and library.
class SeededNumbers {
public:
    explicit SeededNumbers(unsigned uSeed) : m_state(uSeed) {}

    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // lo to hi, both included.
    DWORD Between(DWORD lo, DWORD hi) { return lo + static_cast<DWORD>(Next() % (hi - lo + 1)); }
    bool OneIn(DWORD n) { return Next() % n == 0; }

private:
    std::uint64_t m_state;
};

// Needs the turn's end, lengths and pause already drawn, as they bound the step's time. All fields
// are drawn whatever the action is, so each step uses up the same count of numbers.
RecorderStep DrawStep(SeededNumbers& numbers, const PlayerTurn& turn) {
    RecorderStep step{};
    step.bBeforePlayer = numbers.OneIn(3);
    const DWORD dwPlaysMs = turn.end == PlayerEnd::Tidy ? turn.dwStreamMs : turn.dwEndAfterMs;
    step.dwAtMs = numbers.Between(0, step.bBeforePlayer ? turn.dwPauseMs : dwPlaysMs);
    step.action = static_cast<RecorderAction>(numbers.Between(0, 3));
    // Only a raw pick from 0 to 5; the runner reduces it again by the number of recorders it can
    // choose from.
    step.uPick = static_cast<unsigned>(numbers.Next() % kMostRecorders);
    step.dwStallMs = numbers.Between(30, 300);
    return step;
}

PlayerTurn DrawTurn(SeededNumbers& numbers, int nFormatBefore) {
    PlayerTurn turn{};
    const DWORD dwEnd = numbers.Between(0, 3);
    // Of the four equally likely values, 0 and 1 give Tidy, so half the players play to their end
    // and a quarter each are killed or interrupted.
    turn.end = dwEnd < 2    ? PlayerEnd::Tidy
               : dwEnd == 2 ? PlayerEnd::Killed
                            : PlayerEnd::Interrupted;
    const int nFormats = static_cast<int>(ScheduleFormats().size());
    // Two turns in three keep the format before. A redraw may hit the same one again, so with
    // three formats about two turns in nine really change it.
    turn.nFormat = nFormatBefore >= 0 && !numbers.OneIn(3)
                       ? nFormatBefore
                       : static_cast<int>(numbers.Between(0, static_cast<DWORD>(nFormats - 1)));
    turn.dwStreamMs = numbers.Between(400, 1500);
    // Ends at least 100 ms before the stream does; the shortest stream, 400 ms, gives 150 to 300.
    turn.dwEndAfterMs = numbers.Between(150, turn.dwStreamMs - 100);
    turn.dwPauseMs = numbers.Between(0, 300);
    const DWORD dwPlaysMs = turn.end == PlayerEnd::Tidy ? turn.dwStreamMs : turn.dwEndAfterMs;
    // Early enough that the player still plays when the other one has started and looks.
    turn.nOverlapAfterMs = dwPlaysMs >= kOverlapLeadMs + 100 && numbers.OneIn(3)
                               ? static_cast<int>(numbers.Between(50, dwPlaysMs - kOverlapLeadMs))
                               : -1;
    // Drawn last, since DrawStep reads the fields set above.
    const DWORD dwSteps = numbers.Between(0, 3);
    for (DWORD i = 0; i < dwSteps; ++i) {
        turn.steps.push_back(DrawStep(numbers, turn));
    }
    return turn;
}

const char* Named(PlayerEnd end) {
    switch (end) {
    case PlayerEnd::Tidy:
        return "plays to its end";
    case PlayerEnd::Killed:
        return "killed";
    case PlayerEnd::Interrupted:
        return "interrupted";
    }
    return "?";
}

const char* Named(RecorderAction action) {
    switch (action) {
    case RecorderAction::Join:
        return "join";
    case RecorderAction::Leave:
        return "leave";
    case RecorderAction::Kill:
        return "kill";
    case RecorderAction::Stall:
        return "stall";
    }
    return "?";
}

} // namespace

// Turns refer to these by index and QuietTurn uses index 0, so changing the order or the count
// changes what a seed plays.
const std::vector<CWaveFormat>& ScheduleFormats() {
    static const std::vector<CWaveFormat> formats = {
        CWaveFormat::Make(48000, 2, 16, false),
        CWaveFormat::Make(44100, 2, 16, false),
        CWaveFormat::Make(48000, 1, 16, false),
    };
    return formats;
}

// The first recorder alone with a player of the first format that plays to its end.
PlayerTurn QuietTurn(SeededNumbers& numbers) {
    return PlayerTurn{true, PlayerEnd::Tidy, 0, 800, 0, numbers.Between(0, 300), -1, {}};
}

Schedule DrawSchedule(unsigned uSeed, int nTurns) {
    SeededNumbers numbers(uSeed);
    Schedule schedule{uSeed, {QuietTurn(numbers)}};
    int nFormat = 0;
    // Starts at 2 because the first and last turns are quiet ones: nTurns of 5 draws three turns
    // here.
    for (int i = 2; i < nTurns; ++i) {
        schedule.turns.push_back(DrawTurn(numbers, nFormat));
        nFormat = schedule.turns.back().nFormat;
    }
    // Others wait for the second player with the first.
    std::vector<RecorderStep>& second =
        schedule.turns.size() > 1 ? schedule.turns[1].steps : schedule.turns[0].steps;
    const DWORD dwJoining = numbers.Between(0, 2);
    for (DWORD i = 0; i < dwJoining; ++i) {
        // Put at the front and due at the very start of the pause, so they come before the turn's
        // own steps.
        second.insert(second.begin(), RecorderStep{true, 0, RecorderAction::Join, 0, 0});
    }
    // Must follow the last use of second: growing the vector may move the turns and leave that
    // reference dangling.
    schedule.turns.push_back(QuietTurn(numbers));
    return schedule;
}

std::string Describe(const Schedule& schedule) {
    std::ostringstream text;
    text << "seed " << schedule.uSeed << ":\n";
    for (size_t k = 0; k < schedule.turns.size(); ++k) {
        const PlayerTurn& turn = schedule.turns[k];
        text << "  player " << k << (turn.bAlone ? " with the first recorder alone" : "")
             << " after " << turn.dwPauseMs << " ms, format " << turn.nFormat << ", "
             << turn.dwStreamMs << " ms, " << Named(turn.end);
        if (turn.end != PlayerEnd::Tidy) {
            text << " after " << turn.dwEndAfterMs << " ms";
        }
        if (turn.nOverlapAfterMs >= 0) {
            text << ", another tries at " << turn.nOverlapAfterMs << " ms";
        }
        for (const RecorderStep& step : turn.steps) {
            text << "; " << Named(step.action) << (step.bBeforePlayer ? " before it at " : " at ")
                 << step.dwAtMs << " ms";
            if (step.action == RecorderAction::Stall) {
                text << " for " << step.dwStallMs << " ms";
            }
        }
        text << "\n";
    }
    return text.str();
}

} // namespace dv_test
