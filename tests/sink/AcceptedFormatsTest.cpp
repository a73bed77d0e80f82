// Which media types the sink takes, asked directly and as a connection proposes them.
#include "tests/sink/SinkGraphTest.h"

#include <cstring>
#include <functional>

namespace {

// {4E7A2B19-0C6D-4F38-A1E5-9B2D7C3E8F01}
const GUID GUID_SomeFormat = {
    0x4e7a2b19, 0x0c6d, 0x4f38, {0xa1, 0xe5, 0x9b, 0x2d, 0x7c, 0x3e, 0x8f, 0x01}};

// Refers into the type's own format block, so changes reach the type directly. The reference must
// not be kept across a call that replaces the block, such as SetFormat or ReallocFormatBuffer.
WAVEFORMATEX& Wave(CMediaType& mt) {
    return *reinterpret_cast<WAVEFORMATEX*>(mt.Format());
}

// 44.1 kHz 16-bit stereo in the extensible form: a 40-byte block whose cbSize is 22.
void MakeExtensible(CMediaType& mt) {
    WAVEFORMATEXTENSIBLE wfx = {};
    // Takes over the 18 bytes of basic fields, rate and block size included; the tag and cbSize
    // are then overwritten. The remaining 40 - 18 = 22 bytes are what cbSize states.
    std::memcpy(&wfx.Format, mt.Format(), sizeof(WAVEFORMATEX));
    wfx.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wfx.Format.cbSize = 22;
    wfx.Samples.wValidBitsPerSample = 16;
    wfx.dwChannelMask = 3;
    // An unrelated GUID: the case using it still expects S_OK, which shows that the sink does not
    // judge by SubFormat.
    wfx.SubFormat = GUID_SomeFormat;
    // SetFormat copies the structure, so the local may go out of scope.
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
}

// One edit to an acceptable type, with the result expected both from CheckMediaType and from a
// real connection.
struct FormatCase {
    const char* name;
    std::function<void(CMediaType&)> change; // applied to 44.1 kHz 16-bit stereo PCM
    HRESULT expected;
};

// Most cases change a single property, so a wrong result points at its cause. The block sizes work
// out as follows: 16 bytes cannot hold the 18 of a WAVEFORMATEX; a cbSize of 1 asks for 18 + 1 =
// 19 bytes where 18 exist; 20 bytes with a cbSize of 0 need only 18, and the surplus does no harm.
const FormatCase FORMAT_CASES[] = {
    {"PCM with an 18-byte block", [](CMediaType&) {}, S_OK},
    {"a 16-byte block", [](CMediaType& mt) { mt.ReallocFormatBuffer(16); },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"no format block", [](CMediaType& mt) { mt.ResetFormatBuffer(); }, VFW_E_TYPE_NOT_ACCEPTED},
    {"tag 3 with the PCM subtype", [](CMediaType& mt) { Wave(mt).wFormatTag = 3; }, S_OK},
    {"tag 1 with the float subtype",
     [](CMediaType& mt) { mt.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT); }, S_OK},
    {"tag 0xFFFE with the float subtype and any SubFormat",
     [](CMediaType& mt) {
         MakeExtensible(mt);
         mt.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
     },
     S_OK},
    {"tag 2", [](CMediaType& mt) { Wave(mt).wFormatTag = 2; }, VFW_E_TYPE_NOT_ACCEPTED},
    {"a video major type", [](CMediaType& mt) { mt.SetType(&MEDIATYPE_Video); },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"another subtype", [](CMediaType& mt) { mt.SetSubtype(&GUID_SomeFormat); },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"another format type", [](CMediaType& mt) { mt.SetFormatType(&GUID_SomeFormat); },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"a cbSize running past the block", [](CMediaType& mt) { Wave(mt).cbSize = 1; },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"extra bytes after a cbSize of 0", [](CMediaType& mt) { mt.ReallocFormatBuffer(20); }, S_OK},
    {"a byte rate of 0 in all three forms",
     [](CMediaType& mt) {
         Wave(mt).nAvgBytesPerSec = 0;
         Wave(mt).nBlockAlign = 0;
         Wave(mt).wBitsPerSample = 0;
     },
     VFW_E_TYPE_NOT_ACCEPTED},
    {"a byte rate stated by the bits alone",
     [](CMediaType& mt) {
         // The rate, channels and bits still give 44100 * 2 * 16 / 8 = 176400 bytes per second, so
         // a byte rate can be derived without the two cleared fields.
         Wave(mt).nAvgBytesPerSec = 0;
         Wave(mt).nBlockAlign = 0;
     },
     S_OK},
};

using AcceptedFormatsTest = SinkGraphTest;

} // namespace

TEST_F(AcceptedFormatsTest, TheSinkTakesAudioWithAWholeWaveFormatAndConnectsWithNothingElse) {
    EXPECT_EQ(E_POINTER, m_pSink->CheckMediaType(nullptr));
    for (const FormatCase& c : FORMAT_CASES) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no edit carries over into the next one.
        CMediaType mt = PcmType(44100);
        c.change(mt);
        EXPECT_EQ(c.expected, m_pSink->CheckMediaType(&mt));
        EXPECT_EQ(c.expected, Connect(mt));
        IPin* pPeer = nullptr;
        // A refused type must also leave the input pin unconnected, not just return an error.
        EXPECT_EQ(c.expected == S_OK ? S_OK : VFW_E_NOT_CONNECTED, m_pIn->ConnectedTo(&pPeer));
        if (pPeer) {
            // ConnectedTo hands out a reference of its own. Both ends are then disconnected, since
            // each pin holds its own side of the connection and the next case needs them free.
            pPeer->Release();
            EXPECT_EQ(S_OK, m_pGraph->Disconnect(m_pOut));
            EXPECT_EQ(S_OK, m_pGraph->Disconnect(m_pIn));
        }
    }
}
