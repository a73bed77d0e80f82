/*
 * Gives the channel tests two routes to a section: packet helpers that go through CSharedMemory,
 * and RawSection, which maps the same named section itself and reads fields at fixed byte offsets.
 * The packet helpers acquire a slot, use it and release it before they return, so no slot stays
 * held between calls. The pattern writer and reader must be driven with the same k, since both
 * derive length and bytes from it. MutexHeldElsewhere uses a second thread to keep a named mutex
 * busy.
 */
#include "ChannelTestSupport.h"

#include "tests/support/UniqueName.h"

#include <vector>

std::wstring TestChannelName() {
    return dv_test::UniqueName(L"ChannelTest");
}

// The format pointer set below refers to this object's own m_wfx, so the media type is valid only
// while the object lives and its block must not be freed. Zeroing both members first leaves pUnk
// null and bTemporalCompression false, which CheckTestAudioType compares.
TestAudioType::TestAudioType(bool bExtensible) : m_mt(), m_wfx() {
    WAVEFORMATEX& wfx = m_wfx.Format;
    wfx.wFormatTag = bExtensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = 176400;
    // The extensible form adds 22 bytes after the 18 of WAVEFORMATEX, 40 in all.
    wfx.cbSize = bExtensible ? 22 : 0;
    if (bExtensible) {
        m_wfx.Samples.wValidBitsPerSample = 16;
        m_wfx.dwChannelMask = 3;
        m_wfx.SubFormat = MEDIASUBTYPE_PCM;
    }
    m_mt.majortype = MEDIATYPE_Audio;
    m_mt.subtype = MEDIASUBTYPE_PCM;
    m_mt.bFixedSizeSamples = TRUE;
    m_mt.lSampleSize = 4;
    m_mt.formattype = FORMAT_WaveFormatEx;
    m_mt.cbFormat = bExtensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    m_mt.pbFormat = reinterpret_cast<BYTE*>(&m_wfx);
}

RawSection::RawSection(HANDLE hMapping) : m_hMapping(hMapping), m_pView(nullptr) {
    if (m_hMapping) {
        m_pView = static_cast<BYTE*>(MapViewOfFile(m_hMapping, FILE_MAP_WRITE, 0, 0, 0));
    }
}

RawSection RawSection::Create(const std::wstring& channel, DWORD cbSize) {
    return RawSection(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, cbSize,
                                         FullName(channel).c_str()));
}

RawSection RawSection::Open(const std::wstring& channel) {
    return RawSection(OpenFileMappingW(FILE_MAP_WRITE, FALSE, FullName(channel).c_str()));
}

// Emptying the source leaves one owner, so the view is unmapped and the handle closed once.
RawSection::RawSection(RawSection&& other) noexcept
    : m_hMapping(other.m_hMapping), m_pView(other.m_pView) {
    other.m_hMapping = nullptr;
    other.m_pView = nullptr;
}

RawSection::~RawSection() {
    if (m_pView) {
        UnmapViewOfFile(m_pView);
    }
    if (m_hMapping) {
        CloseHandle(m_hMapping);
    }
}

// The system counts whole pages, so the result can exceed the size the section was created with.
SIZE_T RawSection::ViewSize() const {
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(m_pView, &info, sizeof info) == sizeof info ? info.RegionSize : 0;
}

// With 100 format bytes and 64-byte packets, slot 2 starts at 40 + 100 + 2 * (64 + 40) = 348.
LONGLONG RawSection::SlotOffset(int i) const {
    const LONGLONG cbFormat = At<std::uint16_t>(32);
    const LONGLONG cbPacket = At<LONGLONG>(8);
    return 40 + cbFormat + i * (cbPacket + 40);
}

HRESULT WritePacket(CSharedMemory& channel, int nMode, UINT cb, BYTE b) {
    CSharedStream* pSlot = nullptr;
    HRESULT hr = channel.AcquireWriteSlot(&pSlot, nMode);
    if (FAILED(hr)) {
        return hr;
    }
    std::vector<BYTE> data(cb, b);
    UINT cbWritten = 0;
    // With cb 0 the slot is released without any Write.
    hr = cb ? pSlot->Write(data.data(), cb, &cbWritten) : S_OK;
    pSlot->Release();
    return hr;
}

int ReadPacketByte(CSharedMemory& channel) {
    CSharedStream* pSlot = nullptr;
    if (channel.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
        return -1;
    }
    BYTE* pData = nullptr;
    pSlot->GetPointer(&pData);
    // -2 marks a packet that was read but holds no bytes, unlike -1 for no packet. The byte is
    // copied out before Release gives up the slot.
    const int b = pSlot->GetActualLength() > 0 ? pData[0] : -2;
    pSlot->Release();
    return b;
}

bool WritePatternPacket(CSharedMemory& writer, int k) {
    CSharedStream* pSlot = nullptr;
    const DWORD dwStart = GetTickCount();
    while (writer.AcquireWriteSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
        if (GetTickCount() - dwStart > 30000) {
            return false;
        }
        Sleep(1);
    }
    const UINT cbPacket = static_cast<UINT>(writer.GetPacketSize());
    std::vector<BYTE> data(PatternLength(k, cbPacket));
    for (UINT i = 0; i < data.size(); ++i) {
        data[i] = PatternByte(k, i);
    }
    // Two writes, to cross the append path as well.
    const UINT cbFirst = static_cast<UINT>(data.size() / 2);
    // An odd length splits unevenly: 5 bytes go as 2, then 3.
    pSlot->Write(data.data(), cbFirst, nullptr);
    if (data.size() > cbFirst) {
        pSlot->Write(data.data() + cbFirst, static_cast<UINT>(data.size() - cbFirst), nullptr);
    }
    pSlot->Release();
    return true;
}

std::string ReadPatternPacket(CSharedMemory& reader, int k) {
    CSharedStream* pSlot = nullptr;
    const DWORD dwStart = GetTickCount();
    while (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
        if (GetTickCount() - dwStart > 30000) {
            return "timed out at packet " + std::to_string(k);
        }
        Sleep(1);
    }
    BYTE* pData = nullptr;
    pSlot->GetPointer(&pData);
    const LONGLONG cb = pSlot->GetActualLength();
    // The length is compared first, so a wrong one skips the byte loop.
    bool bRight = cb == PatternLength(k, static_cast<UINT>(reader.GetPacketSize()));
    for (UINT i = 0; bRight && i < cb; ++i) {
        bRight = pData[i] == PatternByte(k, i);
    }
    pSlot->Release();
    if (!bRight) {
        return "wrong packet " + std::to_string(k) + " of " + std::to_string(cb) + " bytes";
    }
    return {};
}

std::string CheckTestAudioType(CSharedMemory& reader) {
    AM_MEDIA_TYPE* pmt = nullptr;
    if (reader.GetMediaType(&pmt) != S_OK) {
        return "no media type";
    }
    // The expected type is the plain form; an extensible one reports "format bytes differ", as its
    // block is 40 bytes, not 18.
    const TestAudioType expected;
    const AM_MEDIA_TYPE& want = *expected.Get();
    std::string difference;
    if (pmt->majortype != want.majortype || pmt->subtype != want.subtype ||
        pmt->formattype != want.formattype) {
        difference = "type GUIDs differ";
    } else if (pmt->bFixedSizeSamples != want.bFixedSizeSamples ||
               pmt->bTemporalCompression != want.bTemporalCompression ||
               pmt->lSampleSize != want.lSampleSize) {
        difference = "sample fields differ";
    } else if (pmt->pUnk != nullptr || pmt->cbFormat != want.cbFormat ||
               std::memcmp(pmt->pbFormat, want.pbFormat, want.cbFormat) != 0) {
        difference = "format bytes differ";
    }
    DeleteMediaType(pmt);
    return difference;
}

MutexHeldElsewhere::MutexHeldElsewhere(const std::wstring& fullName, DWORD dwMaxMs)
    : m_evHeld(TRUE), m_evLetGo(TRUE), m_bHeld(false) {
    // A Windows mutex belongs to a thread and its owner can take it again without blocking, hence
    // the separate holder thread.
    m_holder = std::thread([this, fullName, dwMaxMs] {
        CAMMutex mutex(fullName.c_str());
        CAMMutexLock lock(&mutex);
        m_evHeld.Set();
        m_evLetGo.Wait(dwMaxMs);
    });
    m_bHeld = m_evHeld.Wait(5000) != FALSE;
}

MutexHeldElsewhere::~MutexHeldElsewhere() {
    LetGo();
}

void MutexHeldElsewhere::LetGo() {
    // The join means the mutex is free once this returns. A second call, such as the destructor's,
    // finds nothing to join.
    m_evLetGo.Set();
    if (m_holder.joinable()) {
        m_holder.join();
    }
}
