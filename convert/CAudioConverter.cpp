// A recorder's conversion, stage by stage over blocks of frames: decode into planes of doubles,
// mix the channels, change the rate, encode. The channels are mixed before the rate changes
// when there are fewer to give than to take, and after otherwise, so that the resampler runs
// over the fewer of the two.
#include "convert/CAudioConverter.h"

#include "convert/CChannelMixer.h"
#include "convert/CResampler.h"
#include "convert/CSampleCodec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr DWORD kMinRate = 4000;
constexpr DWORD kMaxRate = 384000;
constexpr WORD kMaxChannels = 32;
// One decoded block is exactly what a single Push takes and a single Pull may return at most, so
// every set of planes has this length.
constexpr LONG kBlockFrames = CResampler::BLOCK_FRAMES;
// The ceiling of MaxOutputBytes and also its mark for "too much": Convert refuses a call whose
// bound reaches this value.
constexpr LONGLONG kMaxBytes = 0x7FFFFFFF;

bool RateInRange(const CWaveFormat& format) {
    return format.Rate() >= kMinRate && format.Rate() <= kMaxRate;
}

// Planes of kBlockFrames doubles, and the pointers to them the stages take.
class CPlanes {
public:
    // All channels lie one after another in a single allocation, channel c starting at sample c *
    // kBlockFrames. The pointers aim into this object's own m_samples, so a CPlanes is built in
    // place and not copied. Zero channels give no planes at all.
    explicit CPlanes(WORD wChannels)
        : m_samples(static_cast<size_t>(wChannels) * kBlockFrames), m_planes(wChannels) {
        for (WORD c = 0; c < wChannels; ++c) {
            m_planes[c] = m_samples.data() + static_cast<size_t>(c) * kBlockFrames;
        }
    }
    double* const* Get() const { return m_planes.data(); }

private:
    std::vector<double> m_samples;
    std::vector<double*> m_planes;
};

} // namespace

// The state of one pair of formats, built whole by SetFormats and never changed to another pair.
// All buffers get their size in the constructor; afterwards only the partial frame and the
// resampler's history vary from call to call.
class CAudioConverter::CImpl {
public:
    // Bytes passed through need no stage: of any number of channels, they take no planes.
    CImpl(const CWaveFormat& in, const CWaveFormat& out)
        : m_in(in), m_out(out), m_decoder(in), m_encoder(out), m_bPassThrough(in == out),
          m_bResample(in.Rate() != out.Rate()), m_bMixFirst(out.Channels() <= in.Channels()),
          m_partial(in.BlockAlign()), m_decoded(m_bPassThrough ? 0 : in.Channels()),
          m_mixed(m_bPassThrough ? 0 : out.Channels()),
          m_resampled(m_bResample ? std::min(in.Channels(), out.Channels()) : 0) {
        if (!m_bPassThrough) {
            m_mixer.SetFormats(in, out);
        }
        if (m_bResample) {
            m_resampler.SetRates(in.Rate(), out.Rate(), std::min(in.Channels(), out.Channels()));
        }
    }

    const CWaveFormat& Input() const { return m_in; }
    const CWaveFormat& Output() const { return m_out; }
    bool IsPassThrough() const { return m_bPassThrough; }

    // Rounding up leaves room for a frame completed by bytes already held. With 4-byte frames, 3
    // bytes held and 5 coming in, (5 + 3) / 4 = 2 frames, and 8 bytes do make 2. For cbIn 0 it
    // gives 0 frames, so that with a rate change only the resampler's own bounds remain.
    LONGLONG MaxOutputFrames(LONG cbIn) const {
        const LONGLONG llFrames =
            (static_cast<LONGLONG>(cbIn) + m_in.BlockAlign() - 1) / m_in.BlockAlign();
        if (!m_bResample) {
            return llFrames;
        }
        return std::max(m_resampler.MaxFramesFor(llFrames), m_resampler.MaxTailFrames());
    }

    LONG Convert(const BYTE* pIn, LONG cbIn, BYTE* pOut) {
        const LONG cbFrame = m_in.BlockAlign();
        BYTE* pNext = pOut;
        // The held bytes come first, to keep the stream in order. With 4-byte frames, 3 bytes held
        // and 6 coming in, 1 byte completes the held frame, 4 are converted straight from pIn and
        // 1 is kept.
        if (m_cbPartial > 0) {
            const LONG cbTaken = std::min(cbFrame - m_cbPartial, cbIn);
            std::memcpy(m_partial.data() + m_cbPartial, pIn, static_cast<size_t>(cbTaken));
            m_cbPartial += cbTaken;
            pIn += cbTaken;
            cbIn -= cbTaken;
            if (m_cbPartial == cbFrame) {
                m_cbPartial = 0;
                pNext = ConvertFrames(m_partial.data(), 1, pNext);
            }
        }
        const LONG cFrames = cbIn / cbFrame;
        pNext = ConvertFrames(pIn, cFrames, pNext);
        const LONG cbRest = cbIn - cFrames * cbFrame;
        // Bytes are left here only if the held frame was completed or there was none, so
        // m_cbPartial is then 0 and the rest fits. When the input was too short to complete the
        // frame, cbIn is 0 by now and nothing is copied.
        std::memcpy(m_partial.data() + m_cbPartial, pIn + static_cast<size_t>(cFrames) * cbFrame,
                    static_cast<size_t>(cbRest));
        m_cbPartial += cbRest;
        return static_cast<LONG>(pNext - pOut);
    }

    LONG Drain(BYTE* pOut) {
        BYTE* pNext = pOut;
        if (m_bResample) {
            m_resampler.Finish();
            pNext = PullResampled(pNext);
        }
        // Bytes of a frame that was never completed are dropped here without giving any output.
        Reset();
        return static_cast<LONG>(pNext - pOut);
    }

    void Reset() {
        m_cbPartial = 0;
        if (m_bResample) {
            m_resampler.Reset();
        }
    }

private:
    BYTE* ConvertFrames(const BYTE* pIn, LONG cFrames, BYTE* pOut) {
        const size_t cbFrames = static_cast<size_t>(cFrames) * m_in.BlockAlign();
        if (m_bPassThrough) {
            std::memcpy(pOut, pIn, cbFrames);
            return pOut + cbFrames;
        }
        // Each block overwrites the planes of the one before, so it has to be encoded or pushed to
        // the resampler within its own turn.
        for (LONG cDone = 0; cDone < cFrames;) {
            const LONG cBlock = std::min(kBlockFrames, cFrames - cDone);
            m_decoder.DecodeFrames(pIn + static_cast<size_t>(cDone) * m_in.BlockAlign(), cBlock,
                                   m_decoded.Get());
            cDone += cBlock;
            if (!m_bResample) {
                pOut = Encode(Mix(m_decoded.Get(), cBlock), cBlock, pOut);
                continue;
            }
            m_resampler.Push(m_bMixFirst ? Mix(m_decoded.Get(), cBlock) : m_decoded.Get(), cBlock);
            pOut = PullResampled(pOut);
        }
        return pOut;
    }

    // Pulls until the resampler has nothing more to give. Each round is encoded at once, because
    // the next Pull writes over the same planes.
    BYTE* PullResampled(BYTE* pOut) {
        for (;;) {
            const LONG cFrames = m_resampler.Pull(m_resampled.Get(), kBlockFrames);
            if (cFrames == 0) {
                return pOut;
            }
            double* const* ppFrames = m_resampled.Get();
            pOut = Encode(m_bMixFirst ? ppFrames : Mix(ppFrames, cFrames), cFrames, pOut);
        }
    }

    // Returns the caller's own planes when there is nothing to mix, otherwise m_mixed, which holds
    // until the next call. One set is enough: a given converter mixes either before the resampler
    // or after it, never both.
    double* const* Mix(double* const* ppIn, LONG cFrames) {
        if (m_mixer.IsIdentity()) {
            return ppIn;
        }
        m_mixer.Mix(ppIn, cFrames, m_mixed.Get());
        return m_mixed.Get();
    }

    BYTE* Encode(const double* const* ppFrames, LONG cFrames, BYTE* pOut) {
        m_encoder.EncodeFrames(ppFrames, cFrames, pOut);
        return pOut + static_cast<size_t>(cFrames) * m_out.BlockAlign();
    }

    const CWaveFormat m_in;
    const CWaveFormat m_out;
    const CSampleCodec m_decoder;
    const CSampleCodec m_encoder;
    // These flags must stay declared above the planes: members are initialized in order of
    // declaration, and the constructor sizes the planes by them.
    const bool m_bPassThrough;
    const bool m_bResample;
    const bool m_bMixFirst;
    CChannelMixer m_mixer;
    CResampler m_resampler;
    std::vector<BYTE> m_partial; // the start of a frame that the next call completes
    LONG m_cbPartial = 0;
    CPlanes m_decoded;
    CPlanes m_mixed;
    CPlanes m_resampled;
};

// Defined here, where CImpl is complete, since the unique_ptr must be able to delete it.
CAudioConverter::CAudioConverter() = default;
CAudioConverter::~CAudioConverter() = default;

bool CAudioConverter::CanConvert(const CWaveFormat& in, const CWaveFormat& out) {
    if (!in.IsValid() || !out.IsValid()) {
        return false;
    }
    if (in == out) {
        return true; // passed through
    }
    return in.Channels() <= kMaxChannels && out.Channels() <= kMaxChannels &&
           (in.Rate() == out.Rate() || (RateInRange(in) && RateInRange(out)));
}

HRESULT CAudioConverter::SetFormats(const CWaveFormat& in, const CWaveFormat& out) {
    if (!CanConvert(in, out)) {
        return E_INVALIDARG;
    }
    m_pImpl.reset();
    try {
        m_pImpl = std::make_unique<CImpl>(in, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The reference leads into m_pImpl when formats are set, so it ends with the next SetFormats that
// passes the check, or with the converter.
const CWaveFormat& CAudioConverter::Input() const {
    static const CWaveFormat kNone;
    return m_pImpl ? m_pImpl->Input() : kNone;
}

const CWaveFormat& CAudioConverter::Output() const {
    static const CWaveFormat kNone;
    return m_pImpl ? m_pImpl->Output() : kNone;
}

bool CAudioConverter::IsPassThrough() const {
    return m_pImpl && m_pImpl->IsPassThrough();
}

LONG CAudioConverter::MaxOutputBytes(LONG cbIn) const {
    if (!m_pImpl || cbIn < 0) {
        return 0;
    }
    const LONGLONG llBytes = m_pImpl->MaxOutputFrames(cbIn) * m_pImpl->Output().BlockAlign();
    return static_cast<LONG>(std::min(llBytes, kMaxBytes));
}

LONG CAudioConverter::Convert(const BYTE* pIn, LONG cbIn, BYTE* pOut) {
    // Everything is refused before a byte is taken, so the state held stays as it was. The bound
    // also ensures that the count of bytes written fits the LONG returned.
    if (!m_pImpl || cbIn <= 0 || pIn == nullptr || pOut == nullptr ||
        MaxOutputBytes(cbIn) == kMaxBytes) {
        return 0;
    }
    return m_pImpl->Convert(pIn, cbIn, pOut);
}

LONG CAudioConverter::Drain(BYTE* pOut) {
    // Without a rate change nothing is owed, and no buffer is needed.
    if (!m_pImpl || (pOut == nullptr && MaxOutputBytes(0) > 0)) {
        return 0;
    }
    return m_pImpl->Drain(pOut);
}

void CAudioConverter::Reset() {
    if (m_pImpl) {
        m_pImpl->Reset();
    }
}
