// A push source for the sink tests: one output pin ("Out") that offers the type the test chose,
// accepts whatever type a connection proposes, and delivers the samples the test queues, one by
// one on its streaming thread, each with the length, times, flags and carried type the test gave
// it. It records what every delivery returned and keeps streaming whatever that was.
#pragma once

#include "baseclasses/CMediaType.h"
#include "baseclasses/CSource.h"
#include "tests/support/CQueuedPushPin.h"

#include <memory>
#include <vector>

// {6D1F0C52-3B8E-4A47-9E21-5C0B7A3D9F14}
static const GUID CLSID_ScriptedSource = {
    0x6d1f0c52, 0x3b8e, 0x4a47, {0x9e, 0x21, 0x5c, 0x0b, 0x7a, 0x3d, 0x9f, 0x14}};

// Each sample's buffer: two seconds of 48 kHz 16-bit stereo.
constexpr LONG SCRIPTED_BUFFER_BYTES = 384000;

// PCM of the given shape, its byte rate stated in every field.
CMediaType PcmType(DWORD nSamplesPerSec, WORD nChannels = 2, WORD wBitsPerSample = 16);

enum class SampleTiming { None, StartOnly, StartAndStop };

struct ScriptedSample {
    LONG lLength = 0;
    int iSeed = 0; // byte i is PatternByte(iSeed, i)
    SampleTiming timing = SampleTiming::None;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    bool bSyncPoint = false;
    bool bDiscontinuity = false;
    bool bPreroll = false;
    std::shared_ptr<const CMediaType> pCarried;
};

// An untimed sample of lLength pattern bytes.
ScriptedSample Untimed(LONG lLength, int iSeed);

class CScriptedPin : public CQueuedPushPin<ScriptedSample> {
public:
    CScriptedPin(HRESULT* phr, CSource* pFilter);

    // Samples handed downstream, whether or not their Receive has returned.
    size_t Started();
    // What each delivery returned, in order.
    std::vector<HRESULT> Results();

    HRESULT CheckMediaType(const CMediaType* pmt) override;

protected:
    HRESULT FillFrom(const ScriptedSample& sample, IMediaSample* pSample) override;
    HRESULT Send(IMediaSample* pSample) override;
    // Records the result and streams on, whatever it was.
    HRESULT OnDelivered(HRESULT hrSent) override;

private:
    std::vector<HRESULT> m_results;
    size_t m_cStarted = 0;
};

class CScriptedSource : public CSource {
public:
    explicit CScriptedSource(HRESULT* phr);
    CScriptedPin* Pin() const { return m_pPin; }

private:
    CScriptedPin* m_pPin;
};
