// Watches the card for the panel. Each Refresh looks at the card's channel (counted as no
// reader, owing and taking no packet, waiting for no lock and taking no slot mutex), meters the
// packets committed since the last look, and about once a second reads the settings and the
// module's registration again. The section stays open between looks while a writer of ours is
// attached to it, and is let go at the first look that finds that writer gone, so that the next
// one can make its own under the same name. Single-threaded: the panel's window thread calls it.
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

    // How long the header may stay locked before the refresh says so instead of showing the
    // last state.
    static constexpr DWORD LOCKED_MS = 2000;

    void ReadChannel(DWORD dwNowMs);
    // The snapshot of the section kept open, or of the one found now, with whether its writer
    // has ended although the header still shows it (it ended without a Close and no reader has
    // marked it yet). CChannelSnapshot::Look's codes, and CChannelSection::Open's when there is
    // no section.
    HRESULT LookAtChannel(CChannelSnapshot* pSnapshot, bool* pbWriterEnded);
    // Looks at the open section and lets it go unless it is worth keeping for the next look:
    // its writer is still there and can tell when it leaves. A section whose header was locked
    // is kept as it was.
    HRESULT LookAtSection(CChannelSnapshot* pSnapshot, bool* pbWriterEnded);
    void ShowNoChannel(HRESULT hr);
    void MeterNewPackets(const CChannelSnapshot& snapshot, DWORD dwNowMs);
    void ReadSlowly(DWORD dwNowMs);
    // The module's registration; its version read again only from a file not seen before.
    void ReadModule();

    const std::wstring m_sectionName;
    CChannelSection m_section;
    // The header was locked at every look since m_dwLockedSince.
    bool m_bLocked = false;
    DWORD m_dwLockedSince = 0;
    CCardState m_state;
    CLevelMeter m_meter;
    // The newest packet metered, and when; the levels stay that long after it while a player
    // plays, so that packets longer than the refresh do not make the meter flicker.
    DWORD m_dwLastTick;
    DWORD m_dwMeteredAt = 0;
    DWORD m_dwPacketMs = 0;
    ULONGLONG m_moduleStamp = 0; // CModuleRegistration::FileStamp of the module shown
    bool m_bReadSlowly = false;
    DWORD m_dwReadSlowlyAt = 0;
};
