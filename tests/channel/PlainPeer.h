// A party that follows the channel's wire format and nothing else: it knows the section's
// layout, its names and its lock rules, and none of what our channel adds. Tests use it to
// check that such a peer still meets our writer and our readers as before.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

class PlainPeer {
public:
    // A writer: creates the section with nSlots slots of cbPacket bytes and the format block
    // given (none when it is empty).
    static PlainPeer CreateWriter(const std::wstring& channel, LONGLONG cbPacket, int nSlots,
                                  bool bMultiReader, const std::vector<BYTE>& formatBlock = {});
    // A reader: opens the section and counts itself in ReaderCount.
    static PlainPeer OpenReader(const std::wstring& channel);
    PlainPeer(PlainPeer&& other) noexcept;
    PlainPeer(const PlainPeer&) = delete;
    PlainPeer& operator=(const PlainPeer&) = delete;
    // A reader's close: gives its count back and clears every slot's owed reads.
    ~PlainPeer();

    bool IsValid() const { return m_pView != nullptr; }

    // One write pass that takes only an empty slot, then the commit of cb bytes of value b
    // stamped dwTick. False when no slot was empty.
    bool Write(UINT cb, BYTE b, DWORD dwTick);
    // Clears the stopped status, as a writer's write pass does: readers then stay attached
    // while there is nothing to read yet.
    void MarkRunning();
    // The same as Write with the packet's bytes given.
    bool WriteBytes(const BYTE* pData, UINT cb, DWORD dwTick);
    // One read pass: the oldest packet after the cursor, whose first byte it returns after
    // releasing the slot; -1 when nothing was readable. The cursor starts at the first pass.
    int Read();
    // The readers attached, as the header counts them.
    int ReaderCount();

private:
    PlainPeer(const std::wstring& channel, HANDLE hMapping, bool bReader);
    BYTE* Slot(int i) const;
    template <typename T> T Get(const BYTE* p, int offset) const;
    template <typename T> void Put(BYTE* p, int offset, T value);

    HANDLE m_hMapping;
    BYTE* m_pView;
    HANDLE m_hHeaderMutex;
    std::vector<HANDLE> m_slotMutexes;
    bool m_bReader;
    DWORD m_dwCursor;
};

// The tick count advances in steps (about 16 ms on Windows), and a plain reader takes only
// packets stamped after the tick its cursor started at. Waits for the next step.
inline void WaitForNextTick() {
    const DWORD dwStart = GetTickCount();
    while (GetTickCount() == dwStart) {
        Sleep(1);
    }
}
