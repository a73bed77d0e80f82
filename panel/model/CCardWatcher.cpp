// The panel's look at the card: its channel every refresh, its settings and module now and then.
#include "panel/model/CCardWatcher.h"

#include "channel/SharedFormat.h"
#include "panel/model/CCardSettings.h"
#include "tools/card/CModuleRegistration.h"
#include "tools/card/CardIdentity.h"
#include "tools/console/ResultText.h"
#include "tools/wav/CFile.h"

#include <algorithm>
#include <utility>

namespace {

// Keeps one CCardState up to date at two paces: each Refresh snapshots the channel and meters its
// new packets, while settings and module are read again only after SLOW_READ_MS. The tick of the
// newest packet metered carries over from one snapshot to the next, so that audio is not counted
// twice. Changes to settings go through CCardSettings and are then read back into the state. A
// packet's times are in 100-ns units, 10000 to the millisecond.
constexpr LONGLONG kUnitsPerMs = 10000;

} // namespace

CCardWatcher::CCardWatcher(std::wstring sectionName)
    : m_sectionName(std::move(sectionName)), m_dwLastTick(GetTickCount() - FIRST_LOOK_MS) {}

const CCardState& CCardWatcher::Refresh(DWORD dwNowMs) {
    ReadChannel(dwNowMs);
    ReadSlowly(dwNowMs);
    return m_state;
}

void CCardWatcher::ChooseScope(bool bMachine) {
    // Read also stores bMachine in the new settings, which is how the chosen scope lasts for later
    // writes and slow reads.
    m_state.settings = CCardSettings::Read(bMachine);
}

HRESULT CCardWatcher::SetKeepOn(bool bKeepOn) {
    const HRESULT hr = CCardSettings::WriteKeepOn(m_state.settings.bMachine, bKeepOn);
    // Read back even when the write failed, so the state shows the settings that hold and not the
    // one asked for.
    ChooseScope(m_state.settings.bMachine);
    return hr;
}

HRESULT CCardWatcher::SetIdleFormat(const std::wstring& text) {
    const HRESULT hr = CCardSettings::WriteIdleFormat(m_state.settings.bMachine, text);
    ChooseScope(m_state.settings.bMachine);
    return hr;
}

void CCardWatcher::ReadChannel(DWORD dwNowMs) {
    CChannelSnapshot snapshot;
    snapshot.KeepPacketsAfter(m_dwLastTick);
    const HRESULT hr = snapshot.Take(m_sectionName.c_str());
    m_state.problem.clear();
    if (FAILED(hr)) {
        // A section that does not exist is the normal idle case, so it leaves no problem text;
        // other failures are described.
        const bool bNoStream = hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        m_state.player = bNoStream ? CCardState::Player::None : CCardState::Player::Unreadable;
        m_state.problem = bNoStream ? std::wstring() : DescribeResult(hr);
        m_state.format = CWaveFormat();
        m_state.rtPlayed = 0;
        m_state.recorders = 0;
        m_meter.SetFormat(CWaveFormat());
        m_state.levels = m_meter.Levels();
        return;
    }
    if (!snapshot.WriterPresent()) {
        m_state.player = CCardState::Player::Gone;
    } else {
        m_state.player =
            snapshot.Stopped() ? CCardState::Player::Stopped : CCardState::Player::Playing;
    }
    m_state.format = snapshot.Format();
    m_state.problem = snapshot.FormatProblem();
    m_state.recorders = snapshot.ReaderCount();
    m_state.rtPlayed = 0;
    for (const CChannelSnapshot::Slot& slot : snapshot.Slots()) {
        if (slot.bRead && slot.length > 0 && slot.tick != 0) {
            // The slots are not taken to be in time order, so the furthest stop time counts: stops
            // of 300, 100 and 200 give 300.
            m_state.rtPlayed = std::max(m_state.rtPlayed, slot.rtStop);
        }
    }
    MeterNewPackets(snapshot, dwNowMs);
}

void CCardWatcher::MeterNewPackets(const CChannelSnapshot& snapshot, DWORD dwNowMs) {
    // Only on a change, because SetFormat silences every level and would wipe the held peaks at
    // each refresh.
    if (snapshot.Format() != m_meter.Format()) {
        m_meter.SetFormat(snapshot.Format());
    }
    std::vector<const CChannelSnapshot::Slot*> packets;
    for (const CChannelSnapshot::Slot& slot : snapshot.Slots()) {
        if (!slot.data.empty()) {
            packets.push_back(&slot);
        }
    }
    // Oldest first, as they were played.
    std::sort(packets.begin(), packets.end(),
              [](const CChannelSnapshot::Slot* a, const CChannelSnapshot::Slot* b) {
                  return TickIsBefore(a->tick, b->tick);
              });
    for (const CChannelSnapshot::Slot* pSlot : packets) {
        m_meter.Measure(pSlot->data.data(), pSlot->data.size());
        // The sort makes the last packet the newest. In another order an older tick could stay
        // here, and the next snapshot would meter packets again.
        m_dwLastTick = pSlot->tick;
        // A packet of 5000000 units lasts 500 ms. A negative span counts as 0, since as a DWORD it
        // would become a huge time.
        m_dwPacketMs = static_cast<DWORD>(
            std::max<LONGLONG>(0, (pSlot->rtStop - pSlot->rtStart) / kUnitsPerMs));
    }
    const bool bPlaying = m_state.player == CCardState::Player::Playing;
    if (!packets.empty()) {
        m_dwMeteredAt = dwNowMs;
    } else if (bPlaying && dwNowMs - m_dwMeteredAt <= m_dwPacketMs) {
        // After a 500 ms packet, refreshes every 100 ms keep the levels up to and including 500
        // ms; at 600 ms Update runs with nothing measured and shows silence. Without a playing
        // player this wait is skipped.
        return;
    }
    m_meter.Update(dwNowMs);
    m_state.levels = m_meter.Levels();
}

void CCardWatcher::ReadSlowly(DWORD dwNowMs) {
    // The flag forces the first read, when m_dwReadSlowlyAt holds no real time yet. The unsigned
    // difference stays right when the tick count wraps.
    if (m_bReadSlowly && dwNowMs - m_dwReadSlowlyAt < SLOW_READ_MS) {
        return;
    }
    m_bReadSlowly = true;
    m_dwReadSlowlyAt = dwNowMs;
    ChooseScope(m_state.settings.bMachine);
    m_state.module = ReadModule();
}

CCardModuleState CCardWatcher::ReadModule() {
    CCardModuleState module;
    module.path = CModuleRegistration::RegisteredServer(CLSID_CardSource);
    if (!module.path.empty()) {
        CFile file;
        module.bFileFound = file.OpenForReading(module.path);
        module.version = module.bFileFound ? CModuleRegistration::FileVersion(module.path) : L"";
    }
    return module;
}
