// The words of a card state, as the panel shows them.
#include "panel/model/CCardState.h"

#include "tools/console/Text.h"

// Turns the plain values of a card state into the words the panel draws, and compares settings and
// module records field by field. The player value decides which other fields count: the format and
// the played time become a dash when they would mean nothing. The text methods are const and use
// only the state's own members, so they can be called in any order.
bool CCardSettingsState::operator==(const CCardSettingsState& other) const {
    return bMachine == other.bMachine && bKeepOn == other.bKeepOn &&
           idleFormat == other.idleFormat && origin == other.origin;
}

bool CCardModuleState::operator==(const CCardModuleState& other) const {
    return path == other.path && bFileFound == other.bFileFound && version == other.version;
}

std::wstring CCardState::PlayerText() const {
    switch (player) {
    case Player::None:
        return L"Nothing plays";
    case Player::Stopped:
        return L"A player is connected, stopped";
    case Player::Playing:
        return L"Playing";
    case Player::Gone:
        return L"Nothing plays: the last player has gone";
    case Player::Unreadable:
        return L"The card's stream cannot be read: " + problem;
    }
    // Every enumerator returns inside the switch, so only a value outside the enum gets here.
    return std::wstring();
}

std::wstring CCardState::FormatText() const {
    if (player == Player::None || player == Player::Unreadable) {
        return L"-";
    }
    return format.IsValid() ? format.Describe() : L"unreadable (" + problem + L")";
}

std::wstring CCardState::PlayedText() const {
    // CCardWatcher also fills rtPlayed after the player has gone, but the time is shown only while
    // one is connected.
    return player == Player::Playing || player == Player::Stopped ? FormatDuration(rtPlayed) : L"-";
}

std::wstring CCardState::RecordersText() const {
    if (recorders == 0) {
        return L"no recorder";
    }
    return recorders == 1 ? L"1 recorder" : Printf(L"%d recorders", recorders);
}

std::wstring CCardState::ModuleText() const {
    // The path is tested first because CCardWatcher's ReadModule fills in the other two fields
    // only when there is a path.
    if (module.path.empty()) {
        return L"The card is not registered: install it again, or register it with vacard "
               L"register.";
    }
    if (!module.bFileFound) {
        return L"Registered at " + module.path +
               L", but that file is missing: install the "
               L"card again.";
    }
    if (module.version.empty()) {
        return L"Registered at " + module.path;
    }
    return L"Version " + module.version + L", registered at " + module.path;
}

std::wstring CCardState::ChannelLabel(size_t c) const {
    if (levels.size() == 2) {
        return c == 0 ? L"L" : L"R";
    }
    // Channels count from 0 but are labelled from 1: c = 5 of six gives 6, and mono gives 1.
    return std::to_wstring(c + 1);
}
