// Watches the card for the panel. Each Refresh takes a snapshot of the card's channel as vacard
// status does (under its mutexes, counted as no reader, owing and taking no packet), meters the
// packets committed since the last one, and about once a second reads the settings and the
// module's registration again. Single-threaded: the panel's window thread calls it.
#pragma once

#include "panel/model/CCardState.h"
#include "panel/model/CLevelMeter.h"
#include "tools/card/CChannelSnapshot.h"

#include <string>

class CCardWatcher {
public:
    // The card's own section, or another one for tests.
    explicit CCardWatcher(std::wstring sectionName);

    // The state at dwNowMs (GetTickCount's clock): what changed since the last refresh.
    const CCardState& Refresh(DWORD dwNowMs);
    const CCardState& State() const { return m_state; }

    // The settings shown and changed: the user's (those in effect for them) or the machine's.
    void ChooseScope(bool bMachine);
    // Write for the chosen scope and read the settings again; CCardSettings' codes.
    HRESULT SetKeepOn(bool bKeepOn);
    HRESULT SetIdleFormat(const std::wstring& text);

private:
    // How often the settings and the registration are read again, which only another program
    // changes meanwhile; and how far back the first look meters packets.
    static constexpr DWORD SLOW_READ_MS = 1000;
    static constexpr DWORD FIRST_LOOK_MS = 200;

    void ReadChannel(DWORD dwNowMs);
    void MeterNewPackets(const CChannelSnapshot& snapshot, DWORD dwNowMs);
    void ReadSlowly(DWORD dwNowMs);
    static CCardModuleState ReadModule();

    const std::wstring m_sectionName;
    CCardState m_state;
    CLevelMeter m_meter;
    // The newest packet metered, and when; the levels stay that long after it while a player
    // plays, so that packets longer than the refresh do not make the meter flicker.
    DWORD m_dwLastTick;
    DWORD m_dwMeteredAt = 0;
    DWORD m_dwPacketMs = 0;
    bool m_bReadSlowly = false;
    DWORD m_dwReadSlowlyAt = 0;
};
