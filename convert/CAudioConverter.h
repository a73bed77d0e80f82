// One recorder's conversion of what plays into the format it chose: sample format, channels and
// sample rate, in that recorder's own thread. It keeps what a stream needs across calls (a part
// of a frame, the rate converter's history), so that the output never depends on how the input
// was cut into packets, and everything it needs is allocated when the formats are set: a call
// per packet never allocates.
//
// Timing: output frame k stands for the input's time k / out rate (the resampler's delay is taken
// out inside), and a stream of N input frames, converted and drained, gives exactly
// floor(N * out rate / in rate) output frames in all, however long it runs. Where the rates are
// equal no resampler runs and N frames give N.
#pragma once

#include "convert/CWaveFormat.h"

#include <memory>

class CAudioConverter {
public:
    CAudioConverter();
    ~CAudioConverter();
    CAudioConverter(const CAudioConverter&) = delete;
    CAudioConverter& operator=(const CAudioConverter&) = delete;

    // Whether audio of format in can be converted into format out: both valid CWaveFormats and,
    // unless they are the same (passed through, whatever they are), 1 to 32 channels each and,
    // where their rates differ, rates from 4000 to 384000 Hz.
    static bool CanConvert(const CWaveFormat& in, const CWaveFormat& out);

    // Sets up the conversion from in to out, dropping any state held. Everything a conversion
    // needs is allocated here: Convert and Drain never allocate. S_OK; E_INVALIDARG when
    // !CanConvert(in, out) (the converter is then as it was); E_OUTOFMEMORY (the converter is
    // then as new, with no formats).
    HRESULT SetFormats(const CWaveFormat& in, const CWaveFormat& out);
    const CWaveFormat& Input() const;
    const CWaveFormat& Output() const;
    // The formats are the same: Convert copies the bytes as they are.
    bool IsPassThrough() const;

    // The most bytes Convert may write for cbIn more input bytes (cbIn >= 0); with cbIn 0, the
    // most Drain may write. It depends on the formats only, not on what is held, and is never
    // less than MaxOutputBytes(0): a buffer for a packet takes a drain's output as well.
    LONG MaxOutputBytes(LONG cbIn) const;
    // Converts cbIn bytes of the input format into pOut, which holds at least
    // MaxOutputBytes(cbIn) bytes, and returns the bytes written (whole output frames). A part
    // of an input frame is kept for the next call, and so is the rate converter's history: the
    // output of any split of an input into calls equals that of one call over all of it.
    // 0, taking nothing, with no formats set, a null pointer, cbIn <= 0, or a cbIn whose
    // MaxOutputBytes does not fit a LONG (it then says 0x7FFFFFFF).
    LONG Convert(const BYTE* pIn, LONG cbIn, BYTE* pOut);
    // The end of a stream: writes the output still owed for the input so far (the rate
    // converter's tail) into pOut (MaxOutputBytes(0) bytes at least) and returns its bytes; the
    // converter is then as just after SetFormats.
    LONG Drain(BYTE* pOut);
    // Forgets what is held, as at the end of a stream that is not drained.
    void Reset();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
