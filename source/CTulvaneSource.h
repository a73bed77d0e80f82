// The live audio capture filter. The output pin's streaming thread takes the packets a writer
// commits to the shared channel itself, on the wake-up of the commit: it reads the slot, converts
// the packet from the channel's format (what plays) into the stream's (what the recorder gets: the
// pin's connection type), stamps it with the stream time its audio arrived at and fills samples of
// the length the recorder asked for from it, splitting and joining packets. While the pin is away
// downstream for a while, the filter's reader thread reads ahead into the packet cache in its
// place (CPinWatch), so that a recorder slow for a moment loses nothing. A recorder that chose its
// format through IAMStreamConfig, or whose downstream pin refuses a player's format, keeps its
// own; otherwise the stream follows the channel: while stopped a change reconnects the pin, while
// running the new type goes downstream on the first sample of it. Set to "silence" while idle
// (CIdleSettings), it offers a format before any player and fills the time in which nothing is
// played with silence, paced by the graph's clock. docs/ARCHITECTURE.md has the locks' order.
#pragma once

#include "baseclasses/CAMEvent.h"
#include "baseclasses/CAMThread.h"
#include "baseclasses/CCritSec.h"
#include "baseclasses/CMediaType.h"
#include "baseclasses/CSource.h"
#include "channel/CSharedMemory.h"
#include "packets/CPacketPool.h"
#include "packets/CPacketsCache.h"
#include "settings/CIdleSettings.h"
#include "source/CArrivalStamps.h"
#include "source/CFlaggedEvent.h"
#include "source/CPinWatch.h"
#include "source/CSilenceTimeline.h"
#include "source/CStreamClock.h"
#include "source/CStreamConversion.h"

#include <atomic>

class CTulvaneSourcePin;

class CTulvaneSource : public CSource, public CAMThread, public IAMFilterMiscFlags {
public:
    // The factory of the module's class table. NULL without touching anything for a NULL phr.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    CTulvaneSource(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CTulvaneSource() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // From stopped with a connected pin: starts the reader thread before the pin's own. From
    // stopped the settings are read again. Nothing is delivered while paused.
    HRESULT STDMETHODCALLTYPE Pause() override;
    // Samples go downstream from now on, stamped by the graph's clock.
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    // Ends both threads and detaches the channel.
    HRESULT STDMETHODCALLTYPE Stop() override;
    // A live source cannot cue data: VFW_S_CANT_CUE while paused.
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* pState) override;

    // IAMFilterMiscFlags: AM_FILTER_MISC_FLAGS_IS_SOURCE.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    // Attaches the channel and takes its published format as the channel's. While stopped, a
    // connected pin that follows the channel (no chosen format) is reconnected with a new one.
    // The failure of the attach, the downstream pin's answer to QueryAccept when it is not S_OK
    // (the connection then stays, and the run converts) or the reconnection's failure.
    HRESULT RefreshFormat();

    // What the pin asks of the filter.
    // The offered type at iPosition, the channel's format re-read while stopped: the chosen
    // format alone, else the channel's and the same rate and channels in each choosable sample
    // format. VFW_S_NO_MORE_ITEMS past them.
    HRESULT GetStreamMediaType(int iPosition, CMediaType* pmt);
    // Whether the pin accepts mt: one of the offered types.
    BOOL IsOfferedType(const CMediaType& mt);
    // IAMStreamConfig's capabilities (CCaptureCaps), the channel's format re-read while stopped.
    int CapabilityCount();
    // S_OK, S_FALSE past the last, E_OUTOFMEMORY.
    HRESULT GetCapability(int iIndex, CMediaType* pmt, AUDIO_STREAM_CONFIG_CAPS* pCaps);
    // IAMStreamConfig::SetFormat: a format within the capabilities becomes the only one the pin
    // offers and keeps, whatever plays; a connected pin reconnects with it. VFW_E_WRONG_STATE
    // while paused or running, VFW_E_INVALIDMEDIATYPE for a type outside them or one the
    // downstream pin refuses, E_OUTOFMEMORY; nothing changes on a failure.
    HRESULT ChooseFormat(const AM_MEDIA_TYPE& mt);
    // The pin's streaming thread, once the filter runs: fills the sample with the next of the
    // stream's audio, as much as the pin's sample length takes of it (less where a new format,
    // a gap or the stream's end comes first), stamped from the time its last byte arrived. S_OK,
    // S_FALSE once the filter is stopping, VFW_E_BUFFER_OVERFLOW for a sample without room, or
    // the failure of a new format's downstream pin (AttachNewType).
    HRESULT FillSample(IMediaSample* pSample);

protected:
    DWORD ThreadProc() override;

private:
    // What a read of the channel came to. Read: packets went into the cache, and more may be
    // owed; CaughtUp: the same, but the pass saw nothing else owed, so the next waits for a
    // commit first; Yielded: the reader thread reads ahead no more, the pin reads for itself.
    enum class StepResult { Read, CaughtUp, Empty, NoChannel, Yielded };
    static constexpr REFERENCE_TIME NO_DEADLINE = MAXLONGLONG;
    enum class SlotResult { Packet, Empty, Dropped };

    // The reader thread, while the pin is away: reads into the cache until the pin takes over.
    void ReadAhead();
    // One read of the channel, by the pin (bReadAhead FALSE, which takes the reading back from
    // the reader thread) or by the reader thread, under m_csReading: attaches, or takes the
    // oldest packet owed, converts it, stamps it and adds it to the cache.
    StepResult ReadStep(BOOL bReadAhead);
    StepResult ReadPassLocked();
    SlotResult TakePacket(CPacketData* pPacket);
    // Converts, stamps and caches a packet read from the channel.
    void DeliverPacket(CPacketData* pPacket);
    // Stamps a packet of the stream's format, read now and arrived no earlier than rtNotBefore
    // (stream time), and caches it; NULL: nothing.
    void HandOn(CPacketData* pPacket, REFERENCE_TIME rtNotBefore);
    // Before the first packet of a new channel format: the old stream's tail goes, and the
    // stream goes on in the format NextStreamType picks. FALSE when it cannot yet.
    BOOL FollowChannelFormat();
    // The stream's format once the channel's is mtChannel: the stream's own when the recorder
    // chose it or its downstream pin declines mtChannel (converted), else mtChannel.
    CMediaType NextStreamType(const CMediaType& mtChannel, BOOL bChosen);
    BOOL LeaveIfWriterDetached();
    // The waits between reads: for a commit, up to dwMaxWaitMs, and for a writer to make the
    // channel; TRUE when Stop ended the wait.
    BOOL WaitForCommit(DWORD dwMaxWaitMs);
    BOOL WaitForChannel(DWORD dwMaxWaitMs);

    HRESULT WaitForReaderStart();
    void EndReader();
    BOOL IsReaderRunning();
    BOOL IsStoppedForFormat();

    // Format tracking; the ...Locked helpers run under m_csFormat.
    HRESULT ReadPublishedFormat(CMediaType** ppmt);
    // Re-reads the channel's format for a caller on an application thread while stopped.
    HRESULT RefreshWhileStopped();
    HRESULT ReconnectWith(const CMediaType& mt);
    // Takes pmt as the channel's format: FALSE (pmt deleted) when it is that already.
    BOOL TakeChannelTypeLocked(CMediaType* pmt);
    // Enumerators of the pin's types made before a change report that they are out of sync.
    void TypesChangedLocked();
    // The chosen type that ChooseFormat would store for mt: VFW_E_INVALIDMEDIATYPE when mt is
    // not within the capabilities.
    HRESULT ChoiceOf(const AM_MEDIA_TYPE& mt, CMediaType* pmtChosen);
    // Stores pChosen (NULL for none) as the chosen type; returns the one it replaces.
    CMediaType* ReplaceChosenType(CMediaType* pChosen);

    // Silence while idle.
    void ReadSettings();
    // While silent when idle: with no format yet, the idle format becomes the channel's.
    BOOL OfferIdleType();
    void RememberFormat(const CMediaType& mt);

    // The pin's fill path.
    void AdoptSampleType(IMediaSample* pSample);
    // Until the filter runs: S_OK, or S_FALSE once it is stopping.
    HRESULT WaitForRun();
    // The packet the sample goes on with: the one the last sample left unfinished, else the
    // next one. NULL once the filter is stopping, or when none came by rtDeadline (stream time).
    CPacketData* NextPiece(REFERENCE_TIME rtDeadline);
    // The next packet read from the channel: from the cache, else read now, waiting for the
    // writer's commits until rtDeadline. NULL once stopping or past the deadline.
    CPacketData* NextPacket(REFERENCE_TIME rtDeadline);
    // TRUE while there is time before rtDeadline to wait in; *pdwWaitMs: how much.
    BOOL TimeLeft(REFERENCE_TIME rtDeadline, DWORD* pdwWaitMs);
    // A run silent when idle: the next packet, with the silence that goes before it, or silence
    // once it is due. NULL only once stopping.
    CPacketData* NextPacketOrSilence();
    CPacketData* ContinueTimeline(CPacketData* pPacket);
    // Silence of the pin's format up to rtUntil, one silence packet at most; NULL without memory.
    CPacketData* MakeSilence(REFERENCE_TIME rtUntil);
    // Copies as much of the unfinished packet as cbRoom takes to pDest; *prtEnd: the stream time
    // of the byte after the piece. The packet goes once it is used up.
    LONG CopyPiece(BYTE* pDest, LONG cbRoom, REFERENCE_TIME* prtEnd);
    // The sample holds the first bytes of a new stream format: it goes downstream with it, or,
    // where the downstream pin does not take it or the recorder chose its format, the stream
    // ends (VFW_E_TYPE_NOT_ACCEPTED, or QueryAccept's failure).
    HRESULT AttachNewType(IMediaSample* pSample, const CMediaType& mt);

    CTulvaneSourcePin* m_pPin;
    CFlaggedEvent m_evStop;
    CAMEvent m_evThreadStarted;
    // Set while the filter runs: the pin's streaming thread waits for it.
    CFlaggedEvent m_evRunning;
    LPWSTR m_pszChannelName;
    CSharedMemory* m_pChannel;
    // The packets' buffers; declared before the cache, which deletes its packets first.
    CPacketPool m_PacketPool;
    // Read from the channel, not yet in a sample: by the pin for itself (a packet or two at a
    // time), or ahead of it by the reader thread, up to 2 s of them.
    CPacketsCache m_Cache;
    CCritSec m_csFormat;
    // Under m_csFormat: the channel's format, which the reader converts from: what plays (as
    // last read from the channel), or before any player the idle format of a card silent when
    // idle. NULL before either; never taken away.
    CMediaType* m_pChannelType;
    // Under m_csFormat: counts the changes of m_pChannelType, so that the reader knows one it
    // has not followed.
    DWORD m_dwChannelVersion;
    // Under m_csFormat: the format IAMStreamConfig::SetFormat chose, NULL for none. Set only
    // while stopped.
    CMediaType* m_pChosenType;
    // Under m_csFormat: from the Pause that starts the threads to the Stop that joins them, so
    // that the reader's own format refreshes never count as stopped.
    BOOL m_bReaderRunning;
    // Serialises the filter's uses of m_pChannel (reader passes, format refreshes, detaching).
    CCritSec m_csChannel;
    // Held by the one thread that reads the channel, across the read, the conversion, the stamp
    // and the add to the cache, so that packets reach the cache in the order they were read.
    CCritSec m_csReading;
    // Under m_csReading: the reader thread reads ahead; the pin's first read from an empty
    // cache ends that.
    BOOL m_bReadAhead;
    // Under m_csReading: the record the next packet is read into.
    CPacketData* m_pReadPacket;
    // Set by the last read: it saw nothing more owed, so the next read waits for a commit first.
    std::atomic<bool> m_bCaughtUp;
    // The stream time until which the channel is known to have held nothing more for this
    // reader: the last pass that found nothing more, or the end of a wait that blocked. What the
    // next pass finds arrived after it.
    std::atomic<REFERENCE_TIME> m_rtQuietUntil;
    // While the channel is not there: the tick from which the next read looks for it.
    std::atomic<DWORD> m_dwLookDue;
    // Under m_csReading (Pause sets them up before the threads start): the conversion of the
    // channel's packets into the stream's format, which starts as the pin's connection type, and
    // their stamps.
    CStreamConversion m_Conversion;
    CArrivalStamps m_Stamps;
    CPinWatch m_Watch;
    // The pin's streaming thread: a packet only partly in a sample so far, and how much of it
    // went; a packet read that silence goes before.
    CPacketData* m_pUnfinishedPacket;
    LONG m_lPacketOffset;
    CPacketData* m_pHeldPacket;

    // Under m_csFormat: the settings as read when the filter was made or last paused.
    CIdleSettings m_Settings;
    // Whether this run fills the time nothing is played with silence; set before it starts.
    BOOL m_bSilentRun;
    CStreamClock m_StreamClock;
    // The pin's streaming thread: the timeline of a run silent when idle.
    CSilenceTimeline m_Timeline;
};
