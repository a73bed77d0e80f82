// The panel's model at the panel's pace, without its window: one refresh of the card's channel,
// settings and module every 100 ms for the seconds given (default 10), so that the CPU the
// model costs can be read from outside (natively: /usr/bin/time; scripts/bench reads /proc).
// Prints the last state's player and levels, to show what it watched.
#include "panel/model/CCardWatcher.h"
#include "tools/card/CardIdentity.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
    CCardWatcher watcher(CARD_SECTION_NAME);
    const DWORD dwStart = GetTickCount();
    long refreshes = 0;
    while (GetTickCount() - dwStart < static_cast<DWORD>(seconds * 1000)) {
        watcher.Refresh(GetTickCount());
        ++refreshes;
        Sleep(100);
    }
    const CCardState& state = watcher.State();
    const std::wstring player = state.PlayerText();
    std::printf("%ld refreshes: %ls, %zu channels metered\n", refreshes, player.c_str(),
                state.levels.size());
    return 0;
}
