// The reading of the channel: the reader thread's watch and read-ahead, the one read both
// threads make (under m_csReading), and the waits between reads.
#include "source/CTulvaneSource.h"

#include "source/CTulvaneSourcePin.h"
#include "convert/WaveFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Between looks for a channel that is not there (or whose writer has detached).
constexpr DWORD CHANNEL_SEARCH_WAIT_MS = 100;
// Between reads that found nothing, when the channel's own wait for a commit cannot be had.
constexpr DWORD PLAIN_WRITER_POLL_MS = 10;
// A wait for a commit that lasted this long blocked: nothing was owed when it began.
constexpr REFERENCE_TIME BLOCKED_WAIT = 10000;
// A packet of which nothing tells when it arrived, such as a converter's tail.
constexpr REFERENCE_TIME NOTHING_KNOWN = 0;

} // namespace

// ---- the reader thread ----

DWORD CTulvaneSource::ThreadProc() {
    m_evThreadStarted.Set();
    while (!m_evStop.Check() && m_Watch.WaitUntilAway(m_evStop)) {
        ReadAhead();
    }
    return 0;
}

void CTulvaneSource::ReadAhead() {
    {
        CAutoLock lock(&m_csReading);
        m_bReadAhead = TRUE;
    }
    for (;;) {
        if (m_bCaughtUp && WaitForCommit(INFINITE)) {
            return;
        }
        switch (ReadStep(TRUE)) {
        case StepResult::Yielded:
            return;
        case StepResult::NoChannel:
            if (WaitForChannel(CHANNEL_SEARCH_WAIT_MS)) {
                return;
            }
            break;
        default:
            break;
        }
        if (m_evStop.Check()) {
            return;
        }
    }
}

// ---- the pin's read ----

CPacketData* CTulvaneSource::NextPacket(REFERENCE_TIME rtDeadline) {
    for (;;) {
        if (m_evStop.Check()) {
            return nullptr;
        }
        CPacketData* pPacket = m_Cache.TakePacket();
        if (pPacket != nullptr) {
            return pPacket;
        }
        DWORD dwWaitMs = INFINITE;
        const BOOL bTimeLeft = TimeLeft(rtDeadline, &dwWaitMs);
        // A read after the wait even when it ended at the deadline: a commit may have come.
        if (m_bCaughtUp && (!bTimeLeft || WaitForCommit(dwWaitMs))) {
            return nullptr;
        }
        if (ReadStep(FALSE) == StepResult::NoChannel &&
            (!bTimeLeft || WaitForChannel(std::min(dwWaitMs, CHANNEL_SEARCH_WAIT_MS)))) {
            return nullptr;
        }
    }
}

BOOL CTulvaneSource::TimeLeft(REFERENCE_TIME rtDeadline, DWORD* pdwWaitMs) {
    constexpr REFERENCE_TIME UNITS_PER_MS = 10000;
    REFERENCE_TIME rtNow = 0;
    if (rtDeadline == NO_DEADLINE || !m_StreamClock.Now(&rtNow)) {
        *pdwWaitMs = INFINITE;
        return TRUE;
    }
    if (rtNow >= rtDeadline) {
        *pdwWaitMs = 0;
        return FALSE;
    }
    const REFERENCE_TIME rtLeft =
        std::min<REFERENCE_TIME>(rtDeadline - rtNow, std::numeric_limits<LONG>::max());
    *pdwWaitMs = static_cast<DWORD>((rtLeft + UNITS_PER_MS - 1) / UNITS_PER_MS);
    return TRUE;
}

// ---- the read ----

CTulvaneSource::StepResult CTulvaneSource::ReadStep(BOOL bReadAhead) {
    CAutoLock lock(&m_csReading);
    if (bReadAhead && !m_bReadAhead) {
        return StepResult::Yielded;
    }
    // What the reader thread read ahead goes to the pin first.
    if (!bReadAhead && m_Cache.HasPackets()) {
        return StepResult::Read;
    }
    m_bReadAhead = bReadAhead;
    const StepResult result = ReadPassLocked();
    m_bCaughtUp = result == StepResult::CaughtUp || result == StepResult::Empty;
    return result;
}

CTulvaneSource::StepResult CTulvaneSource::ReadPassLocked() {
    if (!m_pChannel->IsOpen()) {
        // Looked for every so often, or at once when a writer of ours says it made the channel:
        // a run silent when idle reads far more often than that.
        const DWORD dwNow = GetTickCount();
        if (static_cast<LONG>(dwNow - m_dwLookDue.load()) < 0) {
            return StepResult::NoChannel;
        }
        m_dwLookDue = dwNow + CHANNEL_SEARCH_WAIT_MS;
        RefreshFormat();
        return m_pChannel->IsOpen() ? StepResult::Read : StepResult::NoChannel;
    }
    if (m_pReadPacket == nullptr) {
        m_pReadPacket = new (std::nothrow) CPacketData;
        if (m_pReadPacket == nullptr) {
            // The packet stays in the channel for a later read.
            return StepResult::Empty;
        }
    }
    // Taken before the pass: whatever it does not find came after this.
    const REFERENCE_TIME rtPass = m_StreamClock.Elapsed();
    switch (TakePacket(m_pReadPacket)) {
    case SlotResult::Packet:
        break;
    case SlotResult::Dropped:
        return StepResult::Read;
    case SlotResult::Empty:
        m_rtQuietUntil = rtPass;
        if (!LeaveIfWriterDetached()) {
            return StepResult::Empty;
        }
        // The writer's stream has ended: the converter's tail goes after it, before any other.
        HandOn(m_Conversion.Drain(&m_PacketPool), NOTHING_KNOWN);
        return StepResult::NoChannel;
    }
    CPacketData* pPacket = m_pReadPacket;
    m_pReadPacket = nullptr;
    DeliverPacket(pPacket);
    // Only a new commit brings another packet: a pass now would find nothing.
    if (m_pChannel->MayHaveMore()) {
        return StepResult::Read;
    }
    m_rtQuietUntil = rtPass;
    return StepResult::CaughtUp;
}

void CTulvaneSource::DeliverPacket(CPacketData* pPacket) {
    if (FollowChannelFormat() && m_Conversion.Convert(pPacket, &m_PacketPool)) {
        HandOn(pPacket, m_rtQuietUntil.load());
    } else {
        delete pPacket;
    }
}

// The stamps count the stream's bytes at the rate of the stream's format they are in.
void CTulvaneSource::HandOn(CPacketData* pPacket, REFERENCE_TIME rtNotBefore) {
    const DWORD dwByteRate = StreamByteRate(m_Conversion.StreamType());
    if (pPacket == nullptr || dwByteRate == 0) {
        delete pPacket;
        return;
    }
    m_Stamps.Stamp(pPacket, dwByteRate, rtNotBefore,
                   std::max(m_StreamClock.Elapsed(), REFERENCE_TIME{0}));
    m_Cache.AddPacket(pPacket);
}

BOOL CTulvaneSource::FollowChannelFormat() {
    CMediaType mtChannel;
    DWORD dwVersion = 0;
    BOOL bChosen = FALSE;
    {
        CAutoLock lock(&m_csFormat);
        if (m_Conversion.IsFollowing(m_dwChannelVersion)) {
            return TRUE;
        }
        // A channel without a format the stream can be stamped by has nothing to follow.
        if (m_pChannelType == nullptr || FAILED(mtChannel.Set(*m_pChannelType))) {
            return FALSE;
        }
        dwVersion = m_dwChannelVersion;
        bChosen = m_pChosenType != nullptr;
    }
    HandOn(m_Conversion.Drain(&m_PacketPool), NOTHING_KNOWN);
    return SUCCEEDED(m_Conversion.Follow(mtChannel, dwVersion, NextStreamType(mtChannel, bChosen)));
}

// Asked once for each change, before its first packet is converted, and outside the format
// lock: the downstream pin may take locks of its own. While running the connection stays, so
// the peer does too.
CMediaType CTulvaneSource::NextStreamType(const CMediaType& mtChannel, BOOL bChosen) {
    const CMediaType& mtStream = m_Conversion.StreamType();
    if (mtChannel == mtStream) {
        return mtStream;
    }
    const BOOL bCanKeep = CStreamConversion::CanDeliver(mtChannel, mtStream);
    IPin* pPeer = m_pPin->GetConnected();
    if (!bChosen && pPeer != nullptr && pPeer->QueryAccept(&mtChannel) == S_OK) {
        return mtChannel;
    }
    // What cannot be converted goes as it is, and the pin ends the stream when its format is
    // one the recorder does not take.
    return bCanKeep ? mtStream : mtChannel;
}

// A stopped writer that is still attached may start again: the reader stays with it and waits
// for its next commit. One that has detached (or whose process has ended, or that gives no sign
// of life and has fallen silent) leaves a section only its readers keep alive; the reader lets
// go of it, so that a writer can make the channel anew (with another format), and looks for it
// again as for one that is not there yet.
BOOL CTulvaneSource::LeaveIfWriterDetached() {
    CAutoLock lock(&m_csChannel);
    if (!m_pChannel->IsDeserted()) {
        return FALSE;
    }
    m_pChannel->Close();
    return TRUE;
}

// Copies the oldest unread packet into pPacket, holding the slot only for the copy.
CTulvaneSource::SlotResult CTulvaneSource::TakePacket(CPacketData* pPacket) {
    CAutoLock lock(&m_csChannel);
    CSharedStream* pSlot = nullptr;
    if (m_pChannel->AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
        return SlotResult::Empty;
    }
    const LONGLONG cbSlot = pSlot->GetActualLength();
    SlotResult result = SlotResult::Empty;
    BYTE* pData = nullptr;
    // A length no LONG can hold is no packet this side can carry.
    if (cbSlot > 0 && cbSlot <= 0x7FFFFFFF && SUCCEEDED(pSlot->GetPointer(&pData))) {
        if (m_PacketPool.Lend(pPacket, static_cast<LONG>(cbSlot))) {
            std::memcpy(pPacket->m_pData, pData, static_cast<size_t>(cbSlot));
            pPacket->m_lLength = static_cast<LONG>(cbSlot);
            result = SlotResult::Packet;
        } else {
            // Never a length without bytes: the packet is lost, the stream goes on.
            result = SlotResult::Dropped;
        }
    }
    pSlot->Release();
    return result;
}

// ---- the waits ----

// Until the writer's next commit (a writer that gives no wake-up is polled every 10 ms), Stop or
// dwMaxWaitMs; a wait that cannot be had falls back to that polling interval, never to a busy
// loop.
// A wait that blocked saw nothing committed until it ended: what the next pass finds came
// after that.
BOOL CTulvaneSource::WaitForCommit(DWORD dwMaxWaitMs) {
    const REFERENCE_TIME rtBefore = m_StreamClock.Elapsed();
    const HRESULT hr = m_pChannel->WaitForCommit(m_evStop, dwMaxWaitMs);
    if (FAILED(hr)) {
        return m_evStop.Wait(std::min(dwMaxWaitMs, PLAIN_WRITER_POLL_MS));
    }
    const REFERENCE_TIME rtAfter = m_StreamClock.Elapsed();
    if (hr == S_OK && rtAfter - rtBefore >= BLOCKED_WAIT) {
        m_rtQuietUntil = rtAfter;
    }
    return hr == S_FALSE;
}

// Until a writer of ours makes the channel (one that follows the wire format alone is looked
// for every dwMaxWaitMs) or Stop.
BOOL CTulvaneSource::WaitForChannel(DWORD dwMaxWaitMs) {
    const DWORD dwStart = GetTickCount();
    const HRESULT hr = m_pChannel->WaitForChannel(m_evStop, dwMaxWaitMs);
    if (FAILED(hr)) {
        return m_evStop.Wait(dwMaxWaitMs);
    }
    // Woken before the time was up: a writer of ours may have made the channel.
    if (hr == S_OK && GetTickCount() - dwStart < dwMaxWaitMs) {
        m_dwLookDue = GetTickCount();
    }
    return hr == S_FALSE;
}
