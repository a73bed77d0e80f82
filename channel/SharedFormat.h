// The byte layout and object names of the shared audio channel. Everything here is read by
// other processes, possibly of other authors: the offsets and names are a wire format. The
// header's Extensions field and the roll's layout are ours (CChannelExtensions); a plain peer
// leaves Extensions zero and never opens the roll.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Slot states.
constexpr int SLOT_IDLE = 0;
constexpr int SLOT_READING = 1;
constexpr int SLOT_WRITING = 2;

// Packet flags kept in a slot header.
constexpr WORD SLOT_SYNCPOINT = 0x0001;
constexpr WORD SLOT_PREROLL = 0x0002;
constexpr WORD SLOT_DISCONTINUITY = 0x0004;

// The only bit of the header's Status word: the writer is not writing.
constexpr WORD SHM_STATUS_STOPPED = 0x0200;

// Bits of the header's Extensions, a field the format reserves (zero from any writer that
// follows the format alone, and ignored by such a reader): what our writer adds to it. Bit
// 0x00000001 is an earlier version's wake-up through a semaphore, which this version neither
// gives nor waits on: its readers poll such a writer, as they poll a plain one.
// SHM_EXT_COMMIT_WAKE: the writer signals every commit through CCommitWake.
constexpr std::uint32_t SHM_EXT_COMMIT_WAKE = 0x00000008;
// SHM_EXT_WRITER_PRESENCE: the writer holds its CPresenceMutex "<full name>Writer" while
// attached.
constexpr std::uint32_t SHM_EXT_WRITER_PRESENCE = 0x00000002;
// SHM_EXT_READER_ROLL: a reader of ours is on the roll of CReaderRoll, so that our parties
// count out one that ended without a Close. Set by the first such reader; never cleared.
constexpr std::uint32_t SHM_EXT_READER_ROLL = 0x00000004;

// Every object name, terminating null included, fits this many wide characters.
constexpr int SHM_NAME_CHARS = 260;

// CCommitWake's objects: the section "<full name>CommitWake" and the events
// "<full name>CommitWake0" and "<full name>CommitWake1".
constexpr const WCHAR* SHM_COMMIT_WAKE_SUFFIX = L"CommitWake";
// CReaderRoll's objects: the section "<full name>ReaderRoll" (ReaderRollSection) and one mutex
// "<full name>ReaderRoll<k>" per entry. An earlier version's roll, of entries for 64 slots, goes
// by "<full name>Readers" and "<full name>Reader<k>": readers of both versions on one section
// each count out only the ended readers of their own.
constexpr const WCHAR* SHM_READER_ROLL_SUFFIX = L"ReaderRoll";

// The most slots a party creates or opens: every party makes a named mutex and a slot object
// per slot, and a pass looks at every slot header, so a header from another process must not
// make it make thousands. Our sink makes this many, of 10 ms each.
constexpr int SHM_MAX_SLOTS = 256;

constexpr LONGLONG SHM_HEADER_SIZE = 40;
constexpr LONGLONG SHM_SLOT_HEADER_SIZE = 40;
// The media type as laid out by a 64-bit process, at the start of the format block.
constexpr LONGLONG SHM_MEDIA_TYPE_SIZE = 88;

// The most readers of ours on one channel's roll; any further one reads as before but is not
// counted out should it end without a Close.
constexpr int SHM_MAX_ROLL_READERS = 32;

// A section whose header does not agree with its own size is refused with this
// (HRESULT_FROM_WIN32(ERROR_INVALID_DATA)).
constexpr HRESULT SHM_E_INVALID_SECTION = static_cast<HRESULT>(0x8007000DL);

// Bytes 0-39 of the section. The view starts on a page boundary, so this is read in place.
struct SharedHeader {
    std::int32_t SlotCount;
    std::uint32_t Extensions;
    std::int64_t PacketSize;
    std::uint16_t ReaderCount;
    BYTE Reserved2[2];
    std::int32_t WriterPresent;
    std::uint16_t Status;
    BYTE Reserved3[2];
    std::int32_t MultiReader;
    std::uint16_t FormatSize;
    BYTE Reserved4[6];
};

static_assert(offsetof(SharedHeader, SlotCount) == 0, "SharedHeader layout");
static_assert(offsetof(SharedHeader, Extensions) == 4, "SharedHeader layout");
static_assert(offsetof(SharedHeader, PacketSize) == 8, "SharedHeader layout");
static_assert(offsetof(SharedHeader, ReaderCount) == 16, "SharedHeader layout");
static_assert(offsetof(SharedHeader, WriterPresent) == 20, "SharedHeader layout");
static_assert(offsetof(SharedHeader, Status) == 24, "SharedHeader layout");
static_assert(offsetof(SharedHeader, MultiReader) == 28, "SharedHeader layout");
static_assert(offsetof(SharedHeader, FormatSize) == 32, "SharedHeader layout");
static_assert(sizeof(SharedHeader) == SHM_HEADER_SIZE, "SharedHeader layout");

// The first 40 bytes of every slot. Slots start at 40 + FormatSize, which is not rounded, so a
// slot header is never accessed in place: its fields go through SlotLoad/SlotStore.
struct SlotHeader {
    std::int64_t ActualLength;
    std::int32_t State;
    std::uint32_t Tick;
    std::uint16_t Flags;
    std::uint16_t PendingReads;
    BYTE Reserved[4];
    std::int64_t StartTime;
    std::int64_t StopTime;
};

static_assert(offsetof(SlotHeader, ActualLength) == 0, "SlotHeader layout");
static_assert(offsetof(SlotHeader, State) == 8, "SlotHeader layout");
static_assert(offsetof(SlotHeader, Tick) == 12, "SlotHeader layout");
static_assert(offsetof(SlotHeader, Flags) == 16, "SlotHeader layout");
static_assert(offsetof(SlotHeader, PendingReads) == 18, "SlotHeader layout");
static_assert(offsetof(SlotHeader, StartTime) == 24, "SlotHeader layout");
static_assert(offsetof(SlotHeader, StopTime) == 32, "SlotHeader layout");
static_assert(sizeof(SlotHeader) == SHM_SLOT_HEADER_SIZE, "SlotHeader layout");

// The start of the format block: a media type as a 64-bit process lays it out, whatever the
// bitness of the party that reads or writes it. The pointer fields keep the writer's values,
// widened to 64 bits; they mean nothing to any other process.
struct SharedMediaType {
    GUID majortype;
    GUID subtype;
    std::int32_t bFixedSizeSamples;
    std::int32_t bTemporalCompression;
    std::uint32_t lSampleSize;
    GUID formattype;
    BYTE Reserved1[4];
    std::uint64_t pUnk;
    std::uint32_t cbFormat;
    BYTE Reserved2[4];
    std::uint64_t pbFormat;
};

static_assert(offsetof(SharedMediaType, subtype) == 16, "SharedMediaType layout");
static_assert(offsetof(SharedMediaType, bFixedSizeSamples) == 32, "SharedMediaType layout");
static_assert(offsetof(SharedMediaType, bTemporalCompression) == 36, "SharedMediaType layout");
static_assert(offsetof(SharedMediaType, lSampleSize) == 40, "SharedMediaType layout");
static_assert(offsetof(SharedMediaType, formattype) == 44, "SharedMediaType layout");
static_assert(offsetof(SharedMediaType, pUnk) == 64, "SharedMediaType layout");
static_assert(offsetof(SharedMediaType, cbFormat) == 72, "SharedMediaType layout");
static_assert(offsetof(SharedMediaType, pbFormat) == 80, "SharedMediaType layout");
static_assert(sizeof(SharedMediaType) == SHM_MEDIA_TYPE_SIZE, "SharedMediaType layout");

// The roll "<full name>ReaderRoll", a section of our own beside the channel's: one entry per reader
// of ours, with what it remembers of every slot's packet (CSlotRules), so that whoever counts it
// out after it ended gives back exactly the reads it was owed and did not make. Parties of both
// bitnesses share it: every field has a fixed size and offset.
struct ReaderMarkRecord {
    std::int32_t Mark; // 0 none, 1 done, 2 owed but no longer waited for
    std::uint32_t Tick;
    std::int64_t ActualLength;
    std::int64_t StartTime;
    std::int64_t StopTime;
    std::uint16_t MostPending;
    BYTE Reserved[6];
};

static_assert(offsetof(ReaderMarkRecord, Tick) == 4, "ReaderMarkRecord layout");
static_assert(offsetof(ReaderMarkRecord, ActualLength) == 8, "ReaderMarkRecord layout");
static_assert(offsetof(ReaderMarkRecord, StartTime) == 16, "ReaderMarkRecord layout");
static_assert(offsetof(ReaderMarkRecord, StopTime) == 24, "ReaderMarkRecord layout");
static_assert(offsetof(ReaderMarkRecord, MostPending) == 32, "ReaderMarkRecord layout");
static_assert(sizeof(ReaderMarkRecord) == 40, "ReaderMarkRecord layout");

// Bits of a roll entry's InUse.
// ROLL_READER: a reader counted in ReaderCount; its Marks are its cursor.
constexpr std::uint32_t ROLL_READER = 0x1;
// ROLL_READING: that reader has made a read pass (a look at the format alone makes none).
constexpr std::uint32_t ROLL_READING = 0x2;
// ROLL_LISTENING: a party that waits for the channel, or follows it from one writer to the
// next; LookTick is when it last looked for it.
constexpr std::uint32_t ROLL_LISTENING = 0x4;

struct ReaderRollEntry {
    // Not 0 while a party holds the entry's CPresenceMutex "<full name>ReaderRoll<entry>": it takes
    // the mutex before it sets a bit and lets go after it cleared them all, both holding the
    // header mutex.
    std::uint32_t InUse;
    // GetTickCount() | 1 of a listener's last look; 0 for none.
    std::uint32_t LookTick;
    ReaderMarkRecord Marks[SHM_MAX_SLOTS];
};

static_assert(offsetof(ReaderRollEntry, LookTick) == 4, "ReaderRollEntry layout");
static_assert(offsetof(ReaderRollEntry, Marks) == 8, "ReaderRollEntry layout");
static_assert(sizeof(ReaderRollEntry) == 8 + 40 * SHM_MAX_SLOTS, "ReaderRollEntry layout");

// The roll section: its entries, then the process of each entry's holder, which it writes when
// it takes the entry. A holder's mutex that is free tells that the holder has gone only when
// that process runs no more: an entry's bits alone are nothing to count a reader out on.
struct ReaderRollSection {
    ReaderRollEntry Entries[SHM_MAX_ROLL_READERS];
    std::uint32_t ProcessIds[SHM_MAX_ROLL_READERS];
};

static_assert(offsetof(ReaderRollSection, ProcessIds) ==
                  sizeof(ReaderRollEntry) * SHM_MAX_ROLL_READERS,
              "ReaderRollSection layout");

#define SLOT_FIELD(field) offsetof(SlotHeader, field), decltype(SlotHeader::field)

template <size_t Offset, typename T> T SlotLoad(const BYTE* pSlot) {
    T value;
    std::memcpy(&value, pSlot + Offset, sizeof value);
    return value;
}

template <size_t Offset, typename T> void SlotStore(BYTE* pSlot, T value) {
    std::memcpy(pSlot + Offset, &value, sizeof value);
}

// The three values an opener takes from a header, with the section size they imply.
struct SectionGeometry {
    int nSlots;
    LONGLONG cbPacket;
    WORD cbFormat;
    LONGLONG cbSection;
};

// 40 + cbFormat + nSlots * (cbPacket + 40), or FALSE when a value is out of range (nSlots
// above SHM_MAX_SLOTS among them) or the size does not fit 63 bits.
BOOL ComputeSectionSize(int nSlots, LONGLONG cbPacket, LONGLONG cbFormat, LONGLONG* pcbSection);

// Reads the header at pView and checks it against the cbView bytes really mapped. The section
// comes from another process: nothing in it is trusted before this check.
HRESULT ReadSectionGeometry(const BYTE* pView, SIZE_T cbView, SectionGeometry* pGeometry);

// Writes pmt as the first SHM_MEDIA_TYPE_SIZE bytes of a format block at pBlock.
void StoreMediaType(const AM_MEDIA_TYPE* pmt, BYTE* pBlock);

// Rebuilds a reader's media type from a format block of cbBlock bytes. S_FALSE (and *ppmt
// untouched) for a block too short to hold a type; E_OUTOFMEMORY when no memory can be had.
HRESULT RebuildMediaType(const BYTE* pBlock, WORD cbBlock, AM_MEDIA_TYPE** ppmt);

// szName = pszBase + pszSuffix (+ nIndex in decimal when not negative). FALSE, never a
// truncated name, when the result does not fit SHM_NAME_CHARS.
BOOL FormatObjectName(WCHAR (&szName)[SHM_NAME_CHARS], LPCWSTR pszBase, LPCWSTR pszSuffix,
                      int nIndex);

// The bytes of a mapped view that can be read from pView on: the size of the mapping as the
// system made it, which may be less than a header found in it claims. 0 when it cannot be told.
SIZE_T MappedViewSize(const void* pView);

// Tick stamps wrap at 32 bits. A reader orders the packets after its cursor by their distance,
// so that the wrap does not leave it waiting for ticks above the cursor forever.
inline BOOL TickIsBefore(DWORD dwTick, DWORD dwOther) {
    return static_cast<std::int32_t>(dwTick - dwOther) < 0;
}
