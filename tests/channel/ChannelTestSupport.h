// What the channel tests share: unique channel names, audio media types, a raw view of a
// section by name (independent of the channel's own mapping) and a polling helper.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"
#include "baseclasses/MediaTypeFunctions.h"
#include "baseclasses/CAMEvent.h"
#include "channel/CAMMutex.h"
#include "channel/CSharedMemory.h"
#include "tests/channel/PacketPattern.h"

#include <cstring>
#include <string>
#include <thread>

// A channel name no other test, process or run uses.
std::wstring TestChannelName();

// "X64" + channel name: the section's name.
inline std::wstring FullName(const std::wstring& channel) {
    return L"X64" + channel;
}

// An audio media type whose format block is a WAVEFORMATEX (18 bytes) or the extensible form
// (40 bytes) for 44.1 kHz 16-bit stereo.
class TestAudioType {
public:
    explicit TestAudioType(bool bExtensible = false);
    const AM_MEDIA_TYPE* Get() const { return &m_mt; }
    AM_MEDIA_TYPE* Get() { return &m_mt; }

private:
    AM_MEDIA_TYPE m_mt;
    WAVEFORMATEXTENSIBLE m_wfx;
};

// A second, independent view of a section: made here with a given size (to hand-build a
// section) or opened by the channel's name.
class RawSection {
public:
    static RawSection Create(const std::wstring& channel, DWORD cbSize);
    static RawSection Open(const std::wstring& channel);
    RawSection(RawSection&& other) noexcept;
    RawSection(const RawSection&) = delete;
    RawSection& operator=(const RawSection&) = delete;
    ~RawSection();

    bool IsValid() const { return m_pView != nullptr; }
    BYTE* Base() const { return m_pView; }
    SIZE_T ViewSize() const;

    template <typename T> T At(LONGLONG offset) const {
        T value;
        std::memcpy(&value, m_pView + offset, sizeof value);
        return value;
    }
    template <typename T> void Put(LONGLONG offset, T value) {
        std::memcpy(m_pView + offset, &value, sizeof value);
    }

    // Slot i's header, with the geometry read from this section's own header.
    LONGLONG SlotOffset(int i) const;
    LONGLONG ActualLength(int i) const { return At<LONGLONG>(SlotOffset(i)); }
    int State(int i) const { return At<std::int32_t>(SlotOffset(i) + 8); }
    DWORD Tick(int i) const { return At<std::uint32_t>(SlotOffset(i) + 12); }
    WORD PendingReads(int i) const { return At<std::uint16_t>(SlotOffset(i) + 18); }

private:
    RawSection(HANDLE hMapping);
    HANDLE m_hMapping;
    BYTE* m_pView;
};

// One of the channel's named mutexes (its full name) held by a thread of its own, as a party
// elsewhere holds it, until LetGo or for at most dwMaxMs: a wait for it lasts that long.
class MutexHeldElsewhere {
public:
    MutexHeldElsewhere(const std::wstring& fullName, DWORD dwMaxMs);
    ~MutexHeldElsewhere();
    MutexHeldElsewhere(const MutexHeldElsewhere&) = delete;
    MutexHeldElsewhere& operator=(const MutexHeldElsewhere&) = delete;

    // Whether the thread took the mutex (within 5 s).
    bool IsHeld() const { return m_bHeld; }
    void LetGo();

private:
    CAMEvent m_evHeld;
    CAMEvent m_evLetGo;
    std::thread m_holder;
    bool m_bHeld;
};

// Polls every millisecond until done() or the time is up; returns done().
template <typename Done> bool WaitUntil(Done done, DWORD dwTimeoutMs = 5000) {
    const DWORD dwStart = GetTickCount();
    while (!done()) {
        if (GetTickCount() - dwStart > dwTimeoutMs) {
            return done();
        }
        Sleep(1);
    }
    return true;
}

// Writes one packet of cb bytes of value b through a write acquisition in nMode.
HRESULT WritePacket(CSharedMemory& channel, int nMode, UINT cb, BYTE b);

// Reads one packet with ACQUIRE_NOWAIT; returns its first byte, or -1 with nothing readable.
int ReadPacketByte(CSharedMemory& channel);

// Writes packet k of the pattern, waiting (without overwriting) for a slot to come free; false
// when none came within 30 s.
bool WritePatternPacket(CSharedMemory& writer, int k);

// Takes the next packet and checks that it is packet k of the pattern: empty when it is,
// otherwise what went wrong.
std::string ReadPatternPacket(CSharedMemory& reader, int k);

// Empty when the reader's rebuilt media type is TestAudioType's, otherwise what differs.
std::string CheckTestAudioType(CSharedMemory& reader);
