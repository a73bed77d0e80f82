// The writing end of the shared audio channel: a renderer with one input pin ("In") that takes
// uncompressed audio, creates the channel's section for the connection format, and writes every
// sample it receives into packets of at most 10 ms, each as it falls due on the graph's clock,
// with its times and flags, so that recorders get the audio as it plays. It renders nothing
// itself.
#pragma once

#include "baseclasses/CBaseRenderer.h"
#include "channel/CSharedMemory.h"
#include "sink/SinkClassId.h"

#include <atomic>

class CTulvaneSink : public CBaseRenderer {
public:
    // The channel's slots and the audio of one packet: 1.28 s in all, so that a recorder held
    // up for a second loses nothing of a player whose samples last 8 ms or more, and held up for
    // half a second nothing of one whose samples last 4 ms. Every party makes two named mutexes
    // a slot as it joins, each a call into the Wine server there: no more slots than that asks.
    static constexpr int SLOT_COUNT = 128;
    static constexpr int PACKET_MS = 10;

    // The module's factory function; the factory deletes an object returned with a failure.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // E_OUTOFMEMORY through phr when the channel object or its name cannot be allocated.
    CTulvaneSink(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CTulvaneSink() override;

    // Forgets the time of the last sample: an untimed stream starts at 0 after a flush.
    HRESULT BeginFlush() override;
    // Leaves the channel.
    HRESULT BreakConnect() override;
    // Takes the connection format (or a format a sample carries) and creates the channel's
    // section for it: SLOT_COUNT slots of PACKET_MS of audio, readers each get every packet. A
    // section
    // left by a writer that has gone is waited out while its readers leave, and the readers
    // that wait for the channel are waited for, so that they get the stream from its first byte.
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // Applies a type the sample carries, then gives the sample to the base, which waits for its
    // start time and renders it.
    HRESULT Receive(IMediaSample* pSample) override;
    // Writes the sample into the channel packet by packet, each once it is due: the first at
    // once, the others at their start times on the graph's clock (all at once for a sample
    // without times, or in a graph without a clock). A stop or a flush ends the wait and drops
    // the rest of the sample.
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    // Audio of the wave format type, integer PCM or IEEE float, with a whole WAVEFORMATEX.
    HRESULT CheckMediaType(const CMediaType* pmt) override;

    // Marks the channel stopped; it stays open with its unread packets.
    HRESULT STDMETHODCALLTYPE Stop() override;
    // Leaving the stopped state forgets the time of the last sample.
    HRESULT STDMETHODCALLTYPE Pause() override;

protected:
    // Applies a type the sample carries: S_OK when the sample is to be written, S_FALSE when it
    // is dropped (a preroll sample, a stop that ended a format change). Fails once the stream has
    // lost its channel: the graph has been told, and every later sample is refused until the
    // filter is stopped and started again.
    HRESULT PrepareSample(IMediaSample* pSample);

private:
    // The sample in packets of at most m_cbPacket bytes, each with its share of the sample's
    // times, written as DoRenderSample says.
    void WriteSample(IMediaSample* pSample);
    // One packet into a slot; a failure when none came in time.
    HRESULT WritePacket(const BYTE* pData, LONG cbPacket, REFERENCE_TIME rtStart,
                        REFERENCE_TIME rtStop, WORD wFlags);
    // SetMediaType, with the channel's waits ended by hCancel (may be null).
    HRESULT TakeFormat(const CMediaType* pmt, HANDLE hCancel);
    // FALSE when the sample carries a type that cannot be applied; the graph has been told.
    BOOL ApplyCarriedType(IMediaSample* pSample);
    // Tells the graph once that the stream cannot go on.
    void AbortStream(HRESULT hrReason);
    // The sample's times, or times continuing from the last sample computed from its length.
    void GetPacketTimes(IMediaSample* pSample, LONG lLength, REFERENCE_TIME* prtStart,
                        REFERENCE_TIME* prtStop);
    // A slot to write into; a failure drops the sample.
    HRESULT AcquireSlot(CSharedStream** ppSlot);
    // The open channel already publishes this type.
    BOOL IsPublished(const CMediaType* pmt);

    LONGLONG m_cbPerSecond;
    // PACKET_MS of audio of the connection format, in whole blocks: a slot's size.
    LONGLONG m_cbPacket;
    CSharedMemory* m_pChannel;
    WCHAR* m_pszChannelName;
    // Stored by Pause and BeginFlush on their threads, read and stored by the streaming thread.
    std::atomic<REFERENCE_TIME> m_rtNext;
    // Set by Stop, reset when the filter leaves the stopped state: ends the channel's waits of a
    // format change on the streaming thread.
    CAMEvent m_evStopping;
    // Set on the streaming thread when the stream lost its channel, reset when the filter leaves
    // the stopped state.
    std::atomic<bool> m_bAborted;
};
