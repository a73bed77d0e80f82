// What the panel shows of the card at one moment: who plays and in which format, for how long,
// how many record, the levels of what plays, the settings of the scope the user chose and the
// module's registration. Plain values with their words: the window draws a state, the tests
// check one.
#pragma once

#include "convert/CWaveFormat.h"
#include "panel/model/CLevelMeter.h"

#include <string>
#include <vector>

struct CCardSettingsState {
    bool bMachine = false; // the machine's settings, which every user without their own gets
    bool bKeepOn = false;  // WhenIdle silence
    std::wstring idleFormat;
    std::wstring origin; // "set for this user", "set for this machine" or "the default"

    bool operator==(const CCardSettingsState& other) const;
};

struct CCardModuleState {
    std::wstring path; // where the card's source is registered; empty when it is not
    bool bFileFound = false;
    std::wstring version; // of the module's version block; empty when it cannot be read

    bool operator==(const CCardModuleState& other) const;
};

struct CCardState {
    enum class Player {
        None,    // no stream: nobody plays and no recorder holds one
        Stopped, // a player is connected and stopped
        Playing,
        Gone,       // the player has gone; its recorders still hold the stream
        Unreadable, // the stream is there but cannot be read (problem says why)
    };

    Player player = Player::None;
    CWaveFormat format;
    LONGLONG rtPlayed = 0; // the player's stream time, in 100-ns units
    int recorders = 0;
    std::wstring problem;
    std::vector<ChannelLevel> levels;
    CCardSettingsState settings;
    CCardModuleState module;

    // "Playing", "Nothing plays", ...; the format; "0:12.3"; "2 recorders"; the registration.
    std::wstring PlayerText() const;
    std::wstring FormatText() const;
    std::wstring PlayedText() const;
    std::wstring RecordersText() const;
    std::wstring ModuleText() const;
    // The label of channel c of the meter: L and R for stereo, else its number.
    std::wstring ChannelLabel(size_t c) const;
};
