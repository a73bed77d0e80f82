// The live audio capture filter: a reader thread takes the packets a writer commits to the
// shared channel, stamps them by the bytes read and hands them through the packet cache to the
// one output pin. It follows the channel's published format: while stopped a change reconnects
// the pin; while running it is parked and the pin carries it downstream on a sample. Set to
// "silence" while idle (CIdleSettings), it offers a format before any player and fills the time
// in which nothing is played with silence, paced by the graph's clock.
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
#include "source/CIdleSettings.h"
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
    // Ends both threads, detaches the channel and makes a parked format the current one.
    HRESULT STDMETHODCALLTYPE Stop() override;
    // A live source cannot cue data: VFW_S_CANT_CUE while paused.
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* pState) override;

    // IAMFilterMiscFlags: AM_FILTER_MISC_FLAGS_IS_SOURCE.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    // Attaches the channel and brings the current format in line with the published one. The
    // failure of the attach, of the downstream pin's QueryAccept or of the reconnection is
    // returned.
    HRESULT RefreshFormat();

    // What the pin asks of the filter.
    // The offered type at iPosition (only 0), re-read from the channel.
    HRESULT GetStreamMediaType(int iPosition, CMediaType* pmt);
    // Whether mt is the current format (the only type the pin accepts).
    BOOL IsCurrentFormat(const CMediaType& mt);
    // At least 3 buffers of one second of the connection type each.
    HRESULT DecideStreamBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest);
    // Offers a parked format downstream once: S_OK when accepted or nothing is parked, S_FALSE
    // when declined, QueryAccept's failure when it failed.
    HRESULT QueryAcceptPendingType();
    // Fills the sample from the next packet: S_OK, or S_FALSE once the filter is stopping.
    HRESULT FillSampleFromCache(IMediaSample* pSample);

protected:
    DWORD ThreadProc() override;

private:
    // ReadAll: a packet was read, and the pass saw no other one to read before the next commit.
    enum class PassResult { Read, ReadAll, Empty, NoChannel };
    enum class SlotResult { Packet, Empty, Dropped };

    // The reader thread's pass over the channel, and the waits between passes.
    PassResult ReadPass(CPacketData** ppPacket, REFERENCE_TIME* prtTotal, DWORD dwByteRate);
    SlotResult TakePacket(CPacketData* pPacket);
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
    HRESULT ApplyFormatWhileStopped(CMediaType* pmt);
    HRESULT ParkFormat(CMediaType* pmt);
    HRESULT ReconnectWith(const CMediaType& mt);
    const CMediaType* NewestFormatLocked() const;
    void ParkConnectionMismatchLocked();
    void ApplyParkedFormat();
    void ReplaceCurrentTypeLocked(CMediaType* pmt);
    DWORD RunByteRate();

    // Silence while idle.
    void ReadSettings();
    // While silent when idle: with no format yet, the idle format becomes the current one.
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
    HRESULT AttachPendingType(IMediaSample* pSample);

    CTulvaneSourcePin* m_pPin;
    CStopSignal m_evStop;
    CAMEvent m_evThreadStarted;
    LPWSTR m_pszChannelName;
    CSharedMemory* m_pChannel;
    // The packets' buffers; declared before the cache, which deletes its packets first.
    CPacketPool m_PacketPool;
    CPacketsCache m_Cache;
    CMediaType* m_pPendingType;
    BOOL m_bPendingAccepted;
    CCritSec m_csFormat;
    CMediaType* m_pCurrentType;

    // Under m_csFormat: a format seen after the pending one was accepted; it is parked as the
    // next pending type once the accepted one has gone downstream.
    CMediaType* m_pNextType;
    // Under m_csFormat: a format was parked, so the reader's next packet is the first of it.
    BOOL m_bMarkNextPacket;
    // Under m_csFormat: from the Pause that starts the reader thread to the Stop that joins it,
    // so that the reader's own format refreshes never count as stopped.
    BOOL m_bReaderRunning;
    // Serialises the filter's uses of m_pChannel (reader passes, format refreshes, detaching).
    CCritSec m_csChannel;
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
