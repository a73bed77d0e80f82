/*
 * Reads and writes the channel through a mapped view, copying fields at fixed byte offsets under a
 * header mutex and one mutex per slot. Where both are needed the header mutex comes first, then
 * the slot's. A pass picks a slot and marks it busy under both locks: state 2 while it is written,
 * 1 while it is read. The packet bytes then move with no lock held, because the busy state keeps
 * other passes off the slot, and the commit or release takes the slot mutex alone. CreateWriter or
 * OpenReader must come first, and the destructor undoes what they announced in the header.
 */
#include "PlainPeer.h"

#include <cstring>
#include <utility>

namespace {

// Header and slot header offsets, as the format gives them.
constexpr int SLOT_COUNT = 0;
constexpr int PACKET_SIZE = 8;
constexpr int READER_COUNT = 16;
constexpr int WRITER_PRESENT = 20;
constexpr int STATUS = 24;
constexpr int MULTI_READER = 28;
// Size in bytes of the format block, which starts at byte 40; the slots follow it without padding.
constexpr int FORMAT_SIZE = 32;
// This offset and the ones below count from the start of a slot, whose data begins 40 bytes in.
constexpr int ACTUAL_LENGTH = 0;
constexpr int STATE = 8;
constexpr int TICK = 12;
constexpr int PENDING_READS = 18;

// Gives back an unowned handle whether or not the name exists yet, so writer and reader may come
// in either order. Null when both calls fail.
HANDLE MakeMutex(const std::wstring& name) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    return h ? h : OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
}

// Holds one of the channel's mutexes for a scope.
class Hold {
public:
    explicit Hold(HANDLE h) : m_h(h) {
        const DWORD dw = WaitForSingleObject(m_h, INFINITE);
        // An abandoned mutex is owned by the waiter just like a normal one, so it must be released
        // too. After a failed wait nothing is owned and the destructor releases nothing.
        m_bHeld = dw == WAIT_OBJECT_0 || dw == WAIT_ABANDONED;
    }
    ~Hold() {
        if (m_bHeld) {
            ReleaseMutex(m_h);
        }
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    HANDLE m_h;
    bool m_bHeld;
};

} // namespace

// Copies instead of casting the pointer because fields may be unaligned: after a 106-byte format
// block slot 0 starts at 146, which is not a multiple of 8, yet it opens with a 64-bit length.
template <typename T> T PlainPeer::Get(const BYTE* p, int offset) const {
    T value;
    std::memcpy(&value, p + offset, sizeof value);
    return value;
}

template <typename T> void PlainPeer::Put(BYTE* p, int offset, T value) {
    std::memcpy(p + offset, &value, sizeof value);
}

// Takes over hMapping, which the destructor closes. A null mapping or a failed view leaves the
// peer invalid, without slot mutexes.
PlainPeer::PlainPeer(const std::wstring& channel, HANDLE hMapping, bool bReader)
    : m_hMapping(hMapping), m_pView(nullptr), m_hHeaderMutex(nullptr), m_bReader(bReader),
      m_dwCursor(0) {
    const std::wstring full = L"X64" + channel;
    m_hHeaderMutex = MakeMutex(full + L"Mutex");
    if (!m_hMapping) {
        return;
    }
    m_pView = static_cast<BYTE*>(MapViewOfFile(m_hMapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!m_pView) {
        return;
    }
    // The count comes from the section, so the header must be filled in by now. The loops over
    // slots in the passes are bounded by the mutexes made here.
    const int nSlots = Get<std::int32_t>(m_pView, SLOT_COUNT);
    for (int i = 0; i < nSlots; ++i) {
        m_slotMutexes.push_back(MakeMutex(full + L"MutexStream" + std::to_wstring(i)));
    }
}

PlainPeer PlainPeer::CreateWriter(const std::wstring& channel, LONGLONG cbPacket, int nSlots,
                                  bool bMultiReader, const std::vector<BYTE>& formatBlock) {
    const std::wstring full = L"X64" + channel;
    HANDLE hHeaderMutex = MakeMutex(full + L"Mutex");
    WaitForSingleObject(hHeaderMutex, INFINITE); // openers wait until the header is written
    const std::uint16_t cbFormat = static_cast<std::uint16_t>(formatBlock.size());
    // Header, format block, then the slots with 40 bytes of slot header apiece: 3 slots of 100
    // bytes without a format take 40 + 0 + 3 * 140 = 460 bytes.
    const LONGLONG cbSection = 40 + cbFormat + nSlots * (cbPacket + 40);
    HANDLE hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                         static_cast<DWORD>(cbSection), full.c_str());
    BYTE* pView = static_cast<BYTE*>(MapViewOfFile(hMapping, FILE_MAP_WRITE, 0, 0, 0));
    if (pView) {
        std::memset(pView, 0, static_cast<size_t>(cbSection));
        std::memcpy(pView + SLOT_COUNT, &nSlots, 4);
        std::memcpy(pView + PACKET_SIZE, &cbPacket, 8);
        const std::int32_t nOne = 1;
        std::memcpy(pView + WRITER_PRESENT, &nOne, 4);
        // The channel starts out stopped; MarkRunning or the first write pass puts 0 here.
        const std::uint16_t wStopped = 0x0200;
        std::memcpy(pView + STATUS, &wStopped, 2);
        std::memcpy(pView + FORMAT_SIZE, &cbFormat, 2);
        if (cbFormat > 0) {
            std::memcpy(pView + 40, formatBlock.data(), cbFormat);
        }
        UnmapViewOfFile(pView);
    }
    ReleaseMutex(hHeaderMutex);
    CloseHandle(hHeaderMutex);
    // The view and mutex handle used for setup are gone, but the open mapping keeps the section
    // alive while the constructor maps it again and makes its own handles.
    PlainPeer writer(channel, hMapping, false);
    if (writer.IsValid() && bMultiReader) {
        Hold header(writer.m_hHeaderMutex);
        writer.Put<std::int32_t>(writer.m_pView, MULTI_READER, 1);
        // With a read marked as owed, a slot does not count as empty, so Write returns false until
        // the marks are cleared, as a closing reader does.
        for (int i = 0; i < nSlots; ++i) {
            Hold slot(writer.m_slotMutexes[i]);
            writer.Put<std::uint16_t>(writer.Slot(i), PENDING_READS, 1);
        }
    }
    return writer;
}

PlainPeer PlainPeer::OpenReader(const std::wstring& channel) {
    const std::wstring full = L"X64" + channel;
    PlainPeer reader(channel, OpenFileMappingW(FILE_MAP_WRITE, FALSE, full.c_str()), true);
    if (reader.IsValid()) {
        Hold header(reader.m_hHeaderMutex);
        // The header mutex keeps this read, add and write back in one piece, so two readers
        // attaching together are both counted.
        reader.Put<std::uint16_t>(reader.m_pView, READER_COUNT,
                                  reader.Get<std::uint16_t>(reader.m_pView, READER_COUNT) + 1);
    }
    return reader;
}

// Leaves the source without view and handles, so its destructor does not give the reader count
// back a second time or mark the writer as gone.
PlainPeer::PlainPeer(PlainPeer&& other) noexcept
    : m_hMapping(std::exchange(other.m_hMapping, nullptr)),
      m_pView(std::exchange(other.m_pView, nullptr)),
      m_hHeaderMutex(std::exchange(other.m_hHeaderMutex, nullptr)),
      m_slotMutexes(std::move(other.m_slotMutexes)), m_bReader(other.m_bReader),
      m_dwCursor(other.m_dwCursor) {}

PlainPeer::~PlainPeer() {
    if (m_pView) {
        // This scope has to end before the handles are closed and the view is unmapped below,
        // since Hold releases the mutex through its handle.
        Hold header(m_hHeaderMutex);
        if (m_bReader) {
            Put<std::uint16_t>(m_pView, READER_COUNT,
                               Get<std::uint16_t>(m_pView, READER_COUNT) - 1);
            for (size_t i = 0; i < m_slotMutexes.size(); ++i) {
                Hold slot(m_slotMutexes[i]);
                Put<std::uint16_t>(Slot(static_cast<int>(i)), PENDING_READS, 0);
            }
        } else {
            Put<std::uint16_t>(m_pView, STATUS, 0x0200);
            Put<std::int32_t>(m_pView, WRITER_PRESENT, 0);
        }
    }
    for (HANDLE h : m_slotMutexes) {
        CloseHandle(h);
    }
    if (m_hHeaderMutex) {
        CloseHandle(m_hHeaderMutex);
    }
    if (m_pView) {
        UnmapViewOfFile(m_pView);
    }
    if (m_hMapping) {
        CloseHandle(m_hMapping);
    }
}

// With no format block and 100-byte packets, slot 2 starts at 40 + 0 + 2 * 140 = 320.
BYTE* PlainPeer::Slot(int i) const {
    const LONGLONG cbFormat = Get<std::uint16_t>(m_pView, FORMAT_SIZE);
    const LONGLONG cbPacket = Get<LONGLONG>(m_pView, PACKET_SIZE);
    return m_pView + 40 + cbFormat + i * (cbPacket + 40);
}

bool PlainPeer::Write(UINT cb, BYTE b, DWORD dwTick) {
    const std::vector<BYTE> data(cb, b);
    return WriteBytes(data.data(), cb, dwTick);
}

// The caller keeps cb between 1 and the packet size. A committed length of 0 would leave a slot
// that owes reads neither readable nor empty.
bool PlainPeer::WriteBytes(const BYTE* pData, UINT cb, DWORD dwTick) {
    int nWinner = -1;
    {
        Hold header(m_hHeaderMutex);
        Put<std::uint16_t>(m_pView, STATUS, 0);
        DWORD dwBest = 0;
        for (size_t i = 0; i < m_slotMutexes.size(); ++i) {
            Hold slot(m_slotMutexes[i]);
            const BYTE* p = Slot(static_cast<int>(i));
            const bool bEmpty = Get<std::int32_t>(p, STATE) == 0 &&
                                Get<LONGLONG>(p, ACTUAL_LENGTH) == 0 &&
                                Get<std::uint16_t>(p, PENDING_READS) == 0;
            // Takes the empty slot with the oldest stamp, and the lowest index among equals:
            // stamps 50, 20, 20 choose slot 1. Fresh slots, all stamped 0, are therefore filled in
            // index order.
            if (bEmpty && (nWinner < 0 || Get<std::uint32_t>(p, TICK) < dwBest)) {
                nWinner = static_cast<int>(i);
                dwBest = Get<std::uint32_t>(p, TICK);
            }
        }
        if (nWinner < 0) {
            return false;
        }
        // In multi-reader mode a packet is owed to the readers attached at this moment. Otherwise
        // it is owed one read even if nobody is attached, so it can wait for a reader that comes
        // later.
        const std::uint16_t cReaders = Get<std::int32_t>(m_pView, MULTI_READER) != 0
                                           ? Get<std::uint16_t>(m_pView, READER_COUNT)
                                           : std::uint16_t{1};
        Hold slot(m_slotMutexes[nWinner]);
        Put<std::uint16_t>(Slot(nWinner), PENDING_READS, cReaders);
        Put<std::int32_t>(Slot(nWinner), STATE, 2);
    }
    BYTE* p = Slot(nWinner);
    // Copied without a lock, so a long packet does not hold up passes over the other slots.
    std::memcpy(p + 40, pData, cb);
    Hold slot(m_slotMutexes[nWinner]);
    // Length, state and stamp change under one hold of the slot mutex, so a pass that takes it
    // sees the packet either whole or not yet there.
    Put<LONGLONG>(p, ACTUAL_LENGTH, cb);
    Put<std::int32_t>(p, STATE, 0);
    Put<std::uint32_t>(p, TICK, dwTick);
    return true;
}

int PlainPeer::Read() {
    int nBest = -1;
    {
        Hold header(m_hHeaderMutex);
        // 0 stands for no pass made yet. Starting at the current tick leaves packets stamped up to
        // now out of the search.
        if (m_dwCursor == 0) {
            m_dwCursor = GetTickCount();
        }
        DWORD dwBest = 0xFFFFFFFF;
        for (size_t i = 0; i < m_slotMutexes.size(); ++i) {
            Hold slot(m_slotMutexes[i]);
            const BYTE* p = Slot(static_cast<int>(i));
            const bool bReadable = Get<std::int32_t>(p, STATE) == 0 &&
                                   Get<LONGLONG>(p, ACTUAL_LENGTH) > 0 &&
                                   Get<std::uint16_t>(p, PENDING_READS) != 0;
            const DWORD dwTick = Get<std::uint32_t>(p, TICK);
            if (bReadable && (nBest < 0 ? dwTick > m_dwCursor : dwTick < dwBest)) {
                nBest = static_cast<int>(i);
                dwBest = dwTick;
            }
        }
        if (nBest < 0) {
            return -1;
        }
        Hold slot(m_slotMutexes[nBest]);
        Put<std::int32_t>(Slot(nBest), STATE, 1);
        // The cursor takes the packet's stamp, not the current time, so packets committed between
        // the two still count as new.
        m_dwCursor = dwBest;
    }
    BYTE* p = Slot(nBest);
    const int nFirst = p[40];
    Hold slot(m_slotMutexes[nBest]);
    const std::uint16_t cPending = Get<std::uint16_t>(p, PENDING_READS);
    // The last owed read frees the slot. With 2 owed, the first reader leaves 1 and the length in
    // place; the second clears both.
    if (cPending > 1) {
        Put<std::uint16_t>(p, PENDING_READS, cPending - 1);
    } else {
        Put<std::uint16_t>(p, PENDING_READS, 0);
        Put<LONGLONG>(p, ACTUAL_LENGTH, 0);
        // A freed slot is stamped with its release time, so WriteBytes prefers slots that have
        // been free for longer.
        Put<std::uint32_t>(p, TICK, GetTickCount());
    }
    Put<std::int32_t>(p, STATE, 0);
    return nFirst;
}

int PlainPeer::ReaderCount() {
    Hold header(m_hHeaderMutex);
    return Get<std::uint16_t>(m_pView, READER_COUNT);
}

void PlainPeer::MarkRunning() {
    Hold header(m_hHeaderMutex);
    Put<std::uint16_t>(m_pView, STATUS, 0);
}
