// The panel's look at the card: its channel every refresh, its settings and module now and then.
#include "panel/model/CCardWatcher.h"

#include "channel/SharedFormat.h"
#include "panel/model/CCardSettings.h"
#include "tools/card/CModuleRegistration.h"
#include "tools/card/CardIdentity.h"
#include "tools/console/ResultText.h"

#include <algorithm>
#include <utility>

namespace {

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
    m_state.settings = CCardSettings::Read(bMachine);
}

HRESULT CCardWatcher::SetKeepOn(bool bKeepOn) {
    const HRESULT hr = CCardSettings::WriteKeepOn(m_state.settings.bMachine, bKeepOn);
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
    bool bWriterEnded = false;
    const HRESULT hr = LookAtChannel(&snapshot, &bWriterEnded);
    if (hr == VFW_E_TIMEOUT) {
        // Someone holds the header for a moment: the last state stays, unless it never lets go.
        if (!m_bLocked) {
            m_bLocked = true;
            m_dwLockedSince = dwNowMs;
        }
        if (dwNowMs - m_dwLockedSince >= LOCKED_MS) {
            ShowNoChannel(hr);
        }
        return;
    }
    m_bLocked = false;
    if (FAILED(hr)) {
        ShowNoChannel(hr);
        return;
    }
    m_state.problem.clear();
    if (!snapshot.WriterPresent() || bWriterEnded) {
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
            m_state.rtPlayed = std::max(m_state.rtPlayed, slot.rtStop);
        }
    }
    MeterNewPackets(snapshot, dwNowMs);
}

HRESULT CCardWatcher::LookAtChannel(CChannelSnapshot* pSnapshot, bool* pbWriterEnded) {
    *pbWriterEnded = false;
    if (m_section.IsOpen()) {
        const HRESULT hr = LookAtSection(pSnapshot, pbWriterEnded);
        if (m_section.IsOpen()) {
            return hr;
        }
        // Its writer has left: the section may have been held by nobody but us, or be held by
        // its last readers until they leave it for the next writer's.
    }
    HRESULT hr = m_section.Open(m_sectionName.c_str());
    if (SUCCEEDED(hr)) {
        hr = LookAtSection(pSnapshot, pbWriterEnded);
        if (hr == VFW_E_TIMEOUT) {
            // Nothing is known of it yet: its writer may have gone.
            m_section.Close();
        }
    }
    return hr;
}

HRESULT CCardWatcher::LookAtSection(CChannelSnapshot* pSnapshot, bool* pbWriterEnded) {
    const HRESULT hr = pSnapshot->Look(m_section);
    if (hr == VFW_E_TIMEOUT) {
        return hr;
    }
    // A writer that follows the wire format alone gives no sign of ending without a Close: its
    // section is looked at afresh each time.
    const bool bWriterOfOurs = hr == S_OK && pSnapshot->WriterPresent() &&
                               pSnapshot->WriterAnnouncesPresence() &&
                               m_section.CanTellWriterEnded();
    *pbWriterEnded = bWriterOfOurs && m_section.WriterHasEnded();
    if (!bWriterOfOurs || *pbWriterEnded) {
        m_section.Close();
    }
    return hr;
}

void CCardWatcher::ShowNoChannel(HRESULT hr) {
    const bool bNoStream = hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    m_state.player = bNoStream ? CCardState::Player::None : CCardState::Player::Unreadable;
    m_state.problem = bNoStream ? std::wstring() : DescribeResult(hr);
    m_state.format = CWaveFormat();
    m_state.rtPlayed = 0;
    m_state.recorders = 0;
    m_meter.SetFormat(CWaveFormat());
    m_state.levels = m_meter.Levels();
}

void CCardWatcher::MeterNewPackets(const CChannelSnapshot& snapshot, DWORD dwNowMs) {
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
        m_dwLastTick = pSlot->tick;
        m_dwPacketMs = static_cast<DWORD>(
            std::max<LONGLONG>(0, (pSlot->rtStop - pSlot->rtStart) / kUnitsPerMs));
    }
    const bool bPlaying = m_state.player == CCardState::Player::Playing;
    if (!packets.empty()) {
        m_dwMeteredAt = dwNowMs;
    } else if (bPlaying && dwNowMs - m_dwMeteredAt <= m_dwPacketMs) {
        return;
    }
    m_meter.Update(dwNowMs);
    m_state.levels = m_meter.Levels();
}

void CCardWatcher::ReadSlowly(DWORD dwNowMs) {
    if (m_bReadSlowly && dwNowMs - m_dwReadSlowlyAt < SLOW_READ_MS) {
        return;
    }
    m_bReadSlowly = true;
    m_dwReadSlowlyAt = dwNowMs;
    ChooseScope(m_state.settings.bMachine);
    ReadModule();
}

void CCardWatcher::ReadModule() {
    CCardModuleState module;
    module.path = CModuleRegistration::RegisteredServer(CLSID_CardSource);
    ULONGLONG stamp = 0;
    module.bFileFound = !module.path.empty() && CModuleRegistration::FileStamp(module.path, &stamp);
    if (module.bFileFound) {
        // Reading a version block maps the whole file: a file seen before is not read again.
        const CCardModuleState& shown = m_state.module;
        const bool bSeen = shown.bFileFound && shown.path == module.path && stamp == m_moduleStamp;
        module.version = bSeen ? shown.version : CModuleRegistration::FileVersion(module.path);
        m_moduleStamp = stamp;
    }
    m_state.module = std::move(module);
}
