// The live audio capture filter: a reader thread takes the packets a writer commits to the
// shared channel, converts them from the channel's format (what plays) into the stream's (what
// the recorder gets: the pin's connection type), stamps them by the stream's bytes and hands
// them through the packet cache to the one output pin. A recorder that chose its format through
// IAMStreamConfig, or whose downstream pin refuses a player's format, keeps its own; otherwise
// the stream follows the channel: while stopped a change reconnects the pin, while running the
// new type goes downstream on the first sample of it. Set to "silence" while idle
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
#include "source/CStopSignal.h"
#include "settings/CIdleSettings.h"
#include "source/CStreamConversion.h"
#include "source/CSilenceTimeline.h"
#include "source/CStreamClock.h"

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
    // stopped the settings are read again.
    HRESULT STDMETHODCALLTYPE Pause() override;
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
    // At least 3 buffers of one second of the connection type each.
    HRESULT DecideStreamBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest);
    // Fills the sample from the next packet: S_OK, or S_FALSE once the filter is stopping.
    HRESULT FillSampleFromCache(IMediaSample* pSample);

protected:
    DWORD ThreadProc() override;

private:
    // ReadAll: a packet was read, and the pass saw no other one to read before the next commit.
    enum class PassResult { Read, ReadAll, Empty, NoChannel };
    enum class SlotResult { Packet, Empty, Dropped };

    // The reader thread's pass over the channel, and the waits between passes.
    PassResult ReadPass(CPacketData** ppPacket, REFERENCE_TIME* prtTotal);
    SlotResult TakePacket(CPacketData* pPacket);
    // Converts, stamps and caches a packet read from the channel.
    void DeliverPacket(CPacketData* pPacket, REFERENCE_TIME* prtTotal);
    // Stamps a packet of the stream's format from the run's total and caches it; NULL: nothing.
    void HandOn(CPacketData* pPacket, REFERENCE_TIME* prtTotal);
    // Before the first packet of a new channel format: the old stream's tail goes, and the
    // stream goes on in the format NextStreamType picks. FALSE when it cannot yet.
    BOOL FollowChannelFormat(REFERENCE_TIME* prtTotal);
    // The stream's format once the channel's is mtChannel: the stream's own when the recorder
    // chose it or its downstream pin declines mtChannel (converted), else mtChannel.
    CMediaType NextStreamType(const CMediaType& mtChannel, BOOL bChosen);
    BOOL LeaveIfWriterDetached();
    void WaitAfterEmptyPass();
    // TRUE when Stop ended the wait.
    BOOL WaitForChannel();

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
    HRESULT WaitForUnfinishedPacket();
    // A run silent when idle: the next packet from the cache, or silence once it is due.
    CPacketData* NextPacketOrSilence();
    CPacketData* WaitForPacketUntil(REFERENCE_TIME rtDue, REFERENCE_TIME rtNow);
    CPacketData* ContinueTimeline(CPacketData* pPacket);
    CPacketData* MakeSilence(REFERENCE_TIME rtNow);
    void CopyPacketPiece(IMediaSample* pSample, BYTE* pBuffer, LONG cbBuffer);
    // The sample holds the first bytes of a new stream format: it goes downstream with it, or,
    // where the downstream pin does not take it or the recorder chose its format, the stream
    // ends (VFW_E_TYPE_NOT_ACCEPTED, or QueryAccept's failure).
    HRESULT AttachNewType(IMediaSample* pSample, const CMediaType& mt);

    CTulvaneSourcePin* m_pPin;
    CStopSignal m_evStop;
    CAMEvent m_evThreadStarted;
    LPWSTR m_pszChannelName;
    CSharedMemory* m_pChannel;
    // The packets' buffers; declared before the cache, which deletes its packets first.
    CPacketPool m_PacketPool;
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
    // Under m_csFormat: from the Pause that starts the reader thread to the Stop that joins it,
    // so that the reader's own format refreshes never count as stopped.
    BOOL m_bReaderRunning;
    // Serialises the filter's uses of m_pChannel (reader passes, format refreshes, detaching).
    CCritSec m_csChannel;
    // The reader thread's (Pause sets it up before the thread starts): the conversion of the
    // channel's packets into the stream's format, which starts as the pin's connection type.
    CStreamConversion m_Conversion;
    // The pin's streaming thread: a packet longer than the last sample, and how much of it went.
    CPacketData* m_pUnfinishedPacket;
    LONG m_lPacketOffset;

    // Under m_csFormat: the settings as read when the filter was made or last paused.
    CIdleSettings m_Settings;
    // Whether this run fills the time nothing is played with silence; set before it starts.
    BOOL m_bSilentRun;
    CStreamClock m_StreamClock;
    // The pin's streaming thread: the timeline of a run silent when idle.
    CSilenceTimeline m_Timeline;
};
