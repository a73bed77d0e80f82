// DirectShow scalar types, enumerations, constants and structures with their Windows values and
// 64-bit layouts. Every structure that crosses a module or a process is checked below.
#pragma once

#include "platform/linux/com.h"

#include <cstddef>

using REFERENCE_TIME = LONGLONG;
using REFTIME = double;
using OAFilterState = LONG;
using OAEVENT = LONG_PTR;
using OAHWND = LONG_PTR;
using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

// Defines the plain data that filters, pins, allocators and the filter mapper hand to each other:
// stream formats, buffer requests, sample properties, registration records and event codes. Stream
// and clock times are REFERENCE_TIME in units of 100 nanoseconds, so one second is 10,000,000. The
// structures hold raw pointers and have no destructors, so whoever receives one follows the
// ownership rule of the call that filled it. The forward declarations let PIN_INFO and FILTER_INFO
// point at interfaces without the header that declares them, which itself includes this one.
struct IBaseFilter;
struct IFilterGraph;

// The size counts the terminating null, so a name holds at most 127 characters.
constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Famine reports that data arrives too slowly or too late, Flood that it arrives too fast.
enum QualityMessageType { Famine = 0, Flood = 1 };

struct Quality {
    QualityMessageType Type;
    // The wanted rate in thousandths of the present one: 1000 keeps it, 500 asks for half.
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// A format is the two GUIDs plus a block of cbFormat bytes whose structure formattype names.
// Assigning one structure to another copies only the pointers, so a real copy must duplicate
// pbFormat and add a reference to pUnk.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    // The alignment applies to the start of the data, after the prefix. cbPrefix bytes lie in
    // front of that address and are not counted in cbBuffer.
    LONG cbAlign;
    LONG cbPrefix;
};

struct PIN_INFO {
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;
};

struct AM_SAMPLE2_PROPERTIES {
    // Set to the size of the structure, or to the size of the leading part in use.
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    // Meaningful only with AM_SAMPLE_TIMEVALID in dwSampleFlags, and tStop only with
    // AM_SAMPLE_STOPVALID.
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
};

struct AM_STREAM_INFO {
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStartCookie;
    DWORD dwStopCookie;
    DWORD dwFlags;
};

struct AUDIO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG MinimumChannels;
    ULONG MaximumChannels;
    // Step between allowed values: minimum 1, maximum 4 and step 1 allow 1, 2, 3 and 4 channels.
    ULONG ChannelsGranularity;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG BitsPerSampleGranularity;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
    ULONG SampleFrequencyGranularity;
};

// Filter registration records, as the filter mapper takes them.
struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

// Replaces the four BOOLs of REGFILTERPINS with the REG_PINFLAG bits in dwFlags and adds mediums
// and a pin category.
struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

// Version 1 records use cPins/rgPins, version 2 cPins2/rgPins2; the two pairs share storage.
// Fill it member by member: the Windows declaration nests the pairs in unnamed structs, so brace
// initialisation does not read the same on both builds.
struct REGFILTER2 {
    // Decides which member of each union is valid: 1 or 2. The records behind the pointers differ
    // in size, 56 and 48 bytes, so a wrong version makes a reader step through the array wrongly.
    DWORD dwVersion;
    DWORD dwMerit;
    union {
        ULONG cPins;
        ULONG cPins2;
    };
    union {
        const REGFILTERPINS* rgPins;
        const REGFILTERPINS2* rgPins2;
    };
};

enum {
    REG_PINFLAG_B_ZERO = 0x1,
    REG_PINFLAG_B_RENDERER = 0x2,
    REG_PINFLAG_B_MANY = 0x4,
    REG_PINFLAG_B_OUTPUT = 0x8,
};

// A higher merit is tried earlier when the graph looks for filters by itself. MERIT_DO_NOT_USE and
// lower values are left out of that search, so both compressor ranks must be chosen explicitly.
enum {
    MERIT_PREFERRED = 0x800000,
    MERIT_NORMAL = 0x600000,
    MERIT_UNLIKELY = 0x400000,
    MERIT_DO_NOT_USE = 0x200000,
    MERIT_SW_COMPRESSOR = 0x100000,
    MERIT_HW_COMPRESSOR = 0x100050,
};

// Sample property flags (AM_SAMPLE2_PROPERTIES.dwSampleFlags).
enum {
    AM_SAMPLE_SPLICEPOINT = 0x1,
    AM_SAMPLE_PREROLL = 0x2,
    AM_SAMPLE_DATADISCONTINUITY = 0x4,
    AM_SAMPLE_TYPECHANGED = 0x8,
    AM_SAMPLE_TIMEVALID = 0x10,
    AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
    AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
    AM_SAMPLE_STOPVALID = 0x100,
    AM_SAMPLE_ENDOFSTREAM = 0x200,
    // This and AM_STREAM_CONTROL are values for dwStreamId, not bits for dwSampleFlags.
    AM_STREAM_MEDIA = 0,
    AM_STREAM_CONTROL = 1,
};

// IMemAllocator::GetBuffer flags.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
// Makes GetBuffer fail at once instead of waiting when no sample is free.
constexpr DWORD AM_GBF_NOWAIT = 4;
constexpr DWORD AM_GBF_NODDSURFACELOCK = 8;

// The first two bits tell whether tStart and tStop of AM_STREAM_INFO hold a pending request;
// without them the times mean nothing.
enum {
    AM_STREAM_INFO_START_DEFINED = 0x1,
    AM_STREAM_INFO_STOP_DEFINED = 0x2,
    AM_STREAM_INFO_DISCARDING = 0x4,
    AM_STREAM_INFO_STOP_SEND_EXTRA = 0x10,
};

enum { AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1, AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2 };

enum {
    AM_PUSHSOURCECAPS_INTERNAL_RM = 0x1,
    AM_PUSHSOURCECAPS_NOT_LIVE = 0x2,
    AM_PUSHSOURCECAPS_PRIVATE_CLOCK = 0x4,
    AM_PUSHSOURCEREQS_USE_STREAM_CLOCK = 0x10000,
};

// Properties of AMPROPSETID_Pin, and what IKsPropertySet::QuerySupported reports.
enum AMPROPERTY_PIN { AMPROPERTY_PIN_CATEGORY = 0, AMPROPERTY_PIN_MEDIUM = 1 };
// Bits to be combined: a property that can be read and written reports 3.
constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;
// The kernel-streaming pin property of the same name (KSPROPSETID_Pin).
constexpr ULONG KSPROPERTY_PIN_CATEGORY = 11;

// IMediaEventEx::SetNotifyFlags: no event notifications, and no events are queued.
constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

// ICreateDevEnum::CreateClassEnumerator flags.
constexpr DWORD CDEF_CLASS_DEFAULT = 0x1;
constexpr DWORD CDEF_BYPASS_CLASS_MANAGER = 0x2;
// Leaves out filters whose merit is MERIT_DO_NOT_USE or lower.
constexpr DWORD CDEF_MERIT_ABOVE_DO_NOT_USE = 0x8;
constexpr DWORD CDEF_DEVMON_CMGR_DEVICE = 0x10;
constexpr DWORD CDEF_DEVMON_DMO = 0x20;
constexpr DWORD CDEF_DEVMON_PNP_DEVICE = 0x40;
constexpr DWORD CDEF_DEVMON_FILTER = 0x80;

// Filter graph event codes (IMediaEventSink::Notify, IMediaEvent::GetEvent).
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;
constexpr LONG EC_TIME = 0x04;
constexpr LONG EC_REPAINT = 0x05;
constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
constexpr LONG EC_STREAM_ERROR_STILLPLAYING = 0x07;
constexpr LONG EC_ERROR_STILLPLAYING = 0x08;
constexpr LONG EC_QUALITY_CHANGE = 0x0B;
constexpr LONG EC_SHUTTING_DOWN = 0x0C;
constexpr LONG EC_CLOCK_CHANGED = 0x0D;
constexpr LONG EC_PAUSED = 0x0E;
constexpr LONG EC_OPENING_FILE = 0x10;
constexpr LONG EC_BUFFERING_DATA = 0x11;
constexpr LONG EC_ACTIVATE = 0x13;
constexpr LONG EC_NEED_RESTART = 0x14;
constexpr LONG EC_STARVATION = 0x17;
constexpr LONG EC_STREAM_CONTROL_STOPPED = 0x1A;
constexpr LONG EC_STREAM_CONTROL_STARTED = 0x1B;
constexpr LONG EC_END_OF_SEGMENT = 0x1C;
constexpr LONG EC_SEGMENT_STARTED = 0x1D;
constexpr LONG EC_LENGTH_CHANGED = 0x1E;
constexpr LONG EC_DEVICE_LOST = 0x1F;
constexpr LONG EC_CLOCK_UNSET = 0x51;
// Codes from here upwards are free for an application's own events; the system codes lie below.
constexpr LONG EC_USER = 0x8000;

// formattype ends at 44 + 16 = 60, so four bytes of padding bring pUnk to 64; cbFormat ends at 76
// and is padded in the same way to put pbFormat at 80.
static_assert(sizeof(AM_MEDIA_TYPE) == 88 && offsetof(AM_MEDIA_TYPE, subtype) == 16 &&
                  offsetof(AM_MEDIA_TYPE, bFixedSizeSamples) == 32 &&
                  offsetof(AM_MEDIA_TYPE, lSampleSize) == 40 &&
                  offsetof(AM_MEDIA_TYPE, formattype) == 44 &&
                  offsetof(AM_MEDIA_TYPE, pUnk) == 64 && offsetof(AM_MEDIA_TYPE, cbFormat) == 72 &&
                  offsetof(AM_MEDIA_TYPE, pbFormat) == 80,
              "AM_MEDIA_TYPE layout");
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16, "ALLOCATOR_PROPERTIES layout");
static_assert(sizeof(AM_STREAM_INFO) == 32 && offsetof(AM_STREAM_INFO, dwStartCookie) == 16 &&
                  offsetof(AM_STREAM_INFO, dwFlags) == 24,
              "AM_STREAM_INFO layout");
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52 &&
                  offsetof(AUDIO_STREAM_CONFIG_CAPS, MinimumChannels) == 16 &&
                  offsetof(AUDIO_STREAM_CONFIG_CAPS, SampleFrequencyGranularity) == 48,
              "AUDIO_STREAM_CONFIG_CAPS layout");
// Four 4-byte members put tStart at 16. dwStreamId ends at 36 and is padded to 40 for the pointer,
// and cbBuffer ends at 60, which the 8-byte alignment rounds up to 64.
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, tStart) == 16 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) == 40 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer) == 56,
              "AM_SAMPLE2_PROPERTIES layout");
static_assert(sizeof(REGPINTYPES) == 16 && sizeof(REGPINMEDIUM) == 24, "REGPINTYPES layout");
static_assert(sizeof(REGFILTERPINS) == 56 && offsetof(REGFILTERPINS, clsConnectsToFilter) == 24 &&
                  offsetof(REGFILTERPINS, nMediaTypes) == 40 &&
                  offsetof(REGFILTERPINS, lpMediaType) == 48,
              "REGFILTERPINS layout");
static_assert(sizeof(REGFILTERPINS2) == 48 && offsetof(REGFILTERPINS2, lpMediaType) == 16 &&
                  offsetof(REGFILTERPINS2, lpMedium) == 32 &&
                  offsetof(REGFILTERPINS2, clsPinCategory) == 40,
              "REGFILTERPINS2 layout");
// Two DWORDs fill 8 bytes, and the 4-byte count is padded to 16 for the pointer. Both names of a
// pair share one offset, so checking the version 2 names covers both.
static_assert(sizeof(REGFILTER2) == 24 && offsetof(REGFILTER2, cPins2) == 8 &&
                  offsetof(REGFILTER2, rgPins2) == 16,
              "REGFILTER2 layout");
static_assert(sizeof(Quality) == 24, "Quality layout");
