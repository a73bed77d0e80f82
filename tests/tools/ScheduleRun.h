// A schedule played out with real programs: every player and recorder is a vacard command in a
// process of its own (card_user_child), and what each did is noted with its times (GetTickCount,
// ms), for the judge to hold the recordings against.
#pragma once

#include "tests/support/ProcessFigures.h"
#include "tests/tools/Schedule.h"
#include "tests/tools/ToolTestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace dv_test {

// Stream k counts from byte k << kStreamShift; another player's try over player k plays stream
// kOverlapStreams + k, which no recording may hold.
constexpr int kStreamShift = 26;
constexpr int kOverlapStreams = 100;

struct PlayedStream {
    PlayerEnd end;
    int nFormat;
    size_t cbFile;
    DWORD dwLaunch;   // the player started
    DWORD dwPlaying;  // it said it plays; 0 for never
    DWORD dwEnded;    // it exited or was killed
    DWORD dwEndAsked; // it was killed or told to stop; 0 for never
    int nRecorders;   // recorders running when it started
    std::string output;
};

struct OverlapTry {
    int nStream;    // the stream it tried to play over
    long lExitCode; // -1 when it did not end in time
    DWORD dwTookMs; // from its start to its end
    std::string output;
};

struct RecorderLife {
    std::wstring path; // its first file; a format change goes on in path-2, path-3, ...
    DWORD dwLaunch;
    DWORD dwReady; // it said it waits for a player or records; 0 for never
    DWORD dwEnded; // Ctrl-C, or killed
    bool bKilled;
    std::vector<std::pair<DWORD, DWORD>> stalls; // held from, to
    long lExitCode;                              // -1 killed, or not ended in time
    std::string output;
};

struct ScheduleLog {
    std::vector<PlayedStream> streams;
    std::vector<OverlapTry> overlaps;
    std::vector<RecorderLife> recorders;
    // The first recorder's, while the first player plays and while the last does, with no other
    // recorder running.
    ProcessFigures firstFigures;
    ProcessFigures lastFigures;
};

// A recorder still records what it read this long after the player's end, as Ctrl-C stops it.
#ifdef _WIN32
constexpr DWORD kDrainMs = 1500;
#else
constexpr DWORD kDrainMs = 600;
#endif

// Writes every stream's file into dir and plays the schedule out.
ScheduleLog RunSchedule(const Schedule& schedule, const TempDirectory& dir);

} // namespace dv_test
