// A schedule of the card's users drawn from a seed: players one after another (playing to the
// end, killed or interrupted, some with a second player trying to play over them, in changing
// formats) and recorders joining, leaving, killed and stalled around them. The same seed draws
// the same schedule on every build, so that a seed that failed can be run again.
#pragma once

#include "convert/CWaveFormat.h"

#include <string>
#include <vector>

namespace dv_test {

enum class PlayerEnd {
    Tidy,       // plays its file to the end
    Killed,     // killed while it plays
    Interrupted // stopped with Ctrl-C while it plays
};

enum class RecorderAction {
    Join,  // a new recorder starts
    Leave, // a recorder is stopped with Ctrl-C and finishes its files
    Kill,  // a recorder is killed
    Stall  // a recorder is held for a while, as a debugger or a loaded machine holds it
};

// Something done to the recorders during a player's turn.
struct RecorderStep {
    bool bBeforePlayer; // in the pause before the player starts, else while it plays
    DWORD dwAtMs;       // into that pause, or after the player said it plays
    RecorderAction action;
    unsigned uPick;  // Leave, Kill, Stall: which of the recorders then running, the first kept
    DWORD dwStallMs; // Stall: for how long
};

struct PlayerTurn {
    // Only the first recorder runs: the others are stopped in the pause before it, and the
    // first recorder's figures are taken while it plays. The first turn and the last are so.
    bool bAlone;
    PlayerEnd end;
    int nFormat;         // into ScheduleFormats()
    DWORD dwStreamMs;    // the length of its file
    DWORD dwEndAfterMs;  // Killed, Interrupted: after it said it plays
    DWORD dwPauseMs;     // between the end of the turn before and its start
    int nOverlapAfterMs; // another player tries to play this long after it said it plays; -1
    std::vector<RecorderStep> steps;
};

struct Schedule {
    unsigned uSeed;
    std::vector<PlayerTurn> turns;
};

// At most this many recorders run at once; the first runs from the start to the end.
constexpr int kMostRecorders = 6;

const std::vector<CWaveFormat>& ScheduleFormats();

// nTurns players, at least three. The first recorder waits for the first player alone.
Schedule DrawSchedule(unsigned uSeed, int nTurns);

// One line per turn, for the log of a run.
std::string Describe(const Schedule& schedule);

} // namespace dv_test
