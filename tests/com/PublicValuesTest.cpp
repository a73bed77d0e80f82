// The public values of the identifiers, result codes and constants, and the layouts of the
// structures that cross modules or processes. The expected values are the documented literals,
// so on Windows this checks the table against the SDK and here it checks our declarations.
#include "platform/directshow.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

// One row of the identifier table: a declared GUID next to the text it has to match. The rows are
// independent, and several may carry the same value: the four NULL names are all zero, and
// MEDIASUBTYPE_PCM and KSDATAFORMAT_SUBTYPE_PCM share one text. The test therefore checks each
// name against its own text and never looks for duplicates. A new identifier needs only a new row
// here.
struct NamedGuid {
    // Used only in failure messages, where it tells which row failed, since the loop has no other
    // label.
    const char* name;
    // A reference, so the row binds to the declared object instead of holding a copy. The sixteen
    // bytes are read when the test runs, not when the table is built, which keeps the check
    // independent of the order in which static objects are initialized.
    const GUID& value;
    // Must be the exact braced form of 38 characters, or the row fails while parsing, before
    // anything is compared. The first three groups are numbers and the last two are bytes in
    // written order: for IID_IUnknown, C000-000000000046 gives a Data4 that starts with 0xC0, 0x00
    // and ends with 0x46.
    const wchar_t* text;
};

// clang-format off
const NamedGuid kGuids[] = {
    {"GUID_NULL", GUID_NULL, L"{00000000-0000-0000-0000-000000000000}"},
    {"CLSID_NULL", CLSID_NULL, L"{00000000-0000-0000-0000-000000000000}"},
    {"MEDIATYPE_NULL", MEDIATYPE_NULL, L"{00000000-0000-0000-0000-000000000000}"},
    {"MEDIASUBTYPE_NULL", MEDIASUBTYPE_NULL, L"{00000000-0000-0000-0000-000000000000}"},
    {"IID_IUnknown", IID_IUnknown, L"{00000000-0000-0000-C000-000000000046}"},
    {"IID_IClassFactory", IID_IClassFactory, L"{00000001-0000-0000-C000-000000000046}"},
    {"IID_IMoniker", IID_IMoniker, L"{0000000F-0000-0000-C000-000000000046}"},
    {"IID_IEnumMoniker", IID_IEnumMoniker, L"{00000102-0000-0000-C000-000000000046}"},
    {"IID_IPersistStream", IID_IPersistStream, L"{00000109-0000-0000-C000-000000000046}"},
    {"IID_IPersist", IID_IPersist, L"{0000010C-0000-0000-C000-000000000046}"},
    {"IID_IDispatch", IID_IDispatch, L"{00020400-0000-0000-C000-000000000046}"},
    {"IID_IPropertyBag", IID_IPropertyBag, L"{55272A00-42CB-11CE-8135-00AA004BB851}"},
    {"IID_IErrorLog", IID_IErrorLog, L"{3127CA40-446E-11CE-8135-00AA004BB851}"},
    {"IID_IPin", IID_IPin, L"{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IEnumPins", IID_IEnumPins, L"{56A86892-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IEnumFilters", IID_IEnumFilters, L"{56A86893-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IBaseFilter", IID_IBaseFilter, L"{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IReferenceClock", IID_IReferenceClock, L"{56A86897-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaFilter", IID_IMediaFilter, L"{56A86899-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaSample", IID_IMediaSample, L"{56A8689A-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMemAllocator", IID_IMemAllocator, L"{56A8689C-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMemInputPin", IID_IMemInputPin, L"{56A8689D-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IFilterGraph", IID_IFilterGraph, L"{56A8689F-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaEventSink", IID_IMediaEventSink, L"{56A868A2-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IQualityControl", IID_IQualityControl, L"{56A868A5-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IGraphBuilder", IID_IGraphBuilder, L"{56A868A9-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaControl", IID_IMediaControl, L"{56A868B1-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaEvent", IID_IMediaEvent, L"{56A868B6-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IMediaEventEx", IID_IMediaEventEx, L"{56A868C0-0AD4-11CE-B03A-0020AF0BA770}"},
    {"IID_IEnumMediaTypes", IID_IEnumMediaTypes, L"{89C31040-846B-11CE-97D3-00AA0055595A}"},
    {"IID_IAMStreamControl", IID_IAMStreamControl, L"{36B73881-C2C8-11CF-8B46-00805F6CEF60}"},
    {"IID_IFilterGraph2", IID_IFilterGraph2, L"{36B73882-C2C8-11CF-8B46-00805F6CEF60}"},
    {"IID_IMediaSample2", IID_IMediaSample2, L"{36B73884-C2C8-11CF-8B46-00805F6CEF60}"},
    {"IID_IAMovieSetup", IID_IAMovieSetup, L"{A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20}"},
    {"IID_ICreateDevEnum", IID_ICreateDevEnum, L"{29840822-5B84-11D0-BD3B-00A0C911CE86}"},
    {"IID_IAMStreamConfig", IID_IAMStreamConfig, L"{C6E13340-30AC-11D0-A18C-00A0C9118956}"},
    {"IID_IKsPropertySet", IID_IKsPropertySet, L"{31EFAC30-515C-11D0-A9AA-00AA0061BE93}"},
    {"IID_IAMBufferNegotiation", IID_IAMBufferNegotiation, L"{56ED71A0-AF5F-11D0-B3F0-00AA003761C5}"},
    {"IID_IFilterMapper2", IID_IFilterMapper2, L"{B79BB0B0-33C1-11D1-ABE1-00A0C905F375}"},
    {"IID_IAMFilterMiscFlags", IID_IAMFilterMiscFlags, L"{2DD74950-A890-11D1-ABE8-00A0C905F375}"},
    {"IID_IAMPushSource", IID_IAMPushSource, L"{F185FE76-E64E-11D2-B76E-00C04FB6BD3D}"},
    {"IID_IAMLatency", IID_IAMLatency, L"{62EA93BA-EC62-11D2-B770-00C04FB6BD3D}"},
    {"CLSID_SystemClock", CLSID_SystemClock, L"{E436EBB1-524F-11CE-9F53-0020AF0BA770}"},
    {"CLSID_FilterGraph", CLSID_FilterGraph, L"{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
    {"CLSID_FilterMapper2", CLSID_FilterMapper2, L"{CDA42200-BD88-11D0-BD4E-00A0C911CE86}"},
    {"CLSID_SystemDeviceEnum", CLSID_SystemDeviceEnum, L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}"},
    {"CLSID_MemoryAllocator", CLSID_MemoryAllocator, L"{1E651CC0-B199-11D0-8212-00C04FC32C45}"},
    {"CLSID_LegacyAmFilterCategory", CLSID_LegacyAmFilterCategory, L"{083863F1-70DE-11D0-BD40-00A0C911CE86}"},
    {"CLSID_AudioInputDeviceCategory", CLSID_AudioInputDeviceCategory, L"{33D9A762-90C8-11D0-BD43-00A0C911CE86}"},
    {"CLSID_AudioRendererCategory", CLSID_AudioRendererCategory, L"{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}"},
    {"MEDIATYPE_Audio", MEDIATYPE_Audio, L"{73647561-0000-0010-8000-00AA00389B71}"},
    {"MEDIATYPE_Video", MEDIATYPE_Video, L"{73646976-0000-0010-8000-00AA00389B71}"},
    {"MEDIASUBTYPE_PCM", MEDIASUBTYPE_PCM, L"{00000001-0000-0010-8000-00AA00389B71}"},
    {"MEDIASUBTYPE_IEEE_FLOAT", MEDIASUBTYPE_IEEE_FLOAT, L"{00000003-0000-0010-8000-00AA00389B71}"},
    {"FORMAT_WaveFormatEx", FORMAT_WaveFormatEx, L"{05589F81-C356-11CE-BF01-00AA0055595A}"},
    {"FORMAT_None", FORMAT_None, L"{0F6417D6-C318-11D0-A43F-00A0C9223196}"},
    {"KSDATAFORMAT_TYPE_AUDIO", KSDATAFORMAT_TYPE_AUDIO, L"{73647561-0000-0010-8000-00AA00389B71}"},
    {"KSDATAFORMAT_SUBTYPE_PCM", KSDATAFORMAT_SUBTYPE_PCM, L"{00000001-0000-0010-8000-00AA00389B71}"},
    {"KSDATAFORMAT_SUBTYPE_IEEE_FLOAT", KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, L"{00000003-0000-0010-8000-00AA00389B71}"},
    {"KSDATAFORMAT_SPECIFIER_WAVEFORMATEX", KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, L"{05589F81-C356-11CE-BF01-00AA0055595A}"},
    {"AMPROPSETID_Pin", AMPROPSETID_Pin, L"{9B00F101-1567-11D1-B3F1-00AA003761C5}"},
    {"PIN_CATEGORY_CAPTURE", PIN_CATEGORY_CAPTURE, L"{FB6C4281-0353-11D1-905F-0000C0CC16BA}"},
    {"PIN_CATEGORY_PREVIEW", PIN_CATEGORY_PREVIEW, L"{FB6C4282-0353-11D1-905F-0000C0CC16BA}"},
    {"TIME_FORMAT_MEDIA_TIME", TIME_FORMAT_MEDIA_TIME, L"{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"},
};
// clang-format on

TEST(PublicValues, GuidsHaveTheirDocumentedValues) {
    // Each text is turned into a GUID and compared with the declared value, so the expectation is
    // written independently of the field initializers in the declarations. A wrong value is
    // reported and the loop goes on to the next row, while a text that can't be parsed ends the
    // test at that row.
    for (const NamedGuid& guid : kGuids) {
        // Left uninitialized on purpose of the order below: it is read only after the conversion
        // has returned S_OK and filled it.
        GUID expected;
        // This has to be an ASSERT: it leaves the test on failure, so the comparison below can't
        // read an unfilled value. The check relies on the parser that the GuidStrings tests cover.
        // A row with a null text would pass this line, because a null text yields S_OK and
        // CLSID_NULL, and would then be compared with the null identifier.
        ASSERT_EQ(CLSIDFromString(guid.text, &expected), S_OK) << guid.name;
        // Compares all sixteen bytes, so one wrong digit in any group is enough to fail. EXPECT
        // keeps the loop running, and one run can list several wrong identifiers.
        EXPECT_TRUE(IsEqualGUID(guid.value, expected)) << guid.name;
    }
}

// One row of the number table. Result codes, flags, enumerators and sizes have different types,
// some signed and some not, so both columns are brought to 32 unsigned bits. That lets a single
// loop compare them without signed and unsigned mixes, and lets the expected column use plain
// hexadecimal literals such as 0x80004005u.
struct NamedValue {
    // The spelling shown on failure. For the HRESULT_FROM_WIN32 rows it is the call with its
    // argument, since there the function's result is checked and not a constant.
    const char* name;
    // The value from the declarations, converted modulo 2^32. E_FAIL as a signed 32-bit number is
    // -2147467259 and becomes 0x80004005. A narrower signed type is sign-extended first:
    // VARIANT_TRUE is -1 and becomes 0xFFFFFFFF, where an unsigned 16-bit declaration would give
    // 0x0000FFFF and fail. Bits above the low 32 would be dropped before the comparison, so a
    // constant wider than that doesn't fit this table.
    std::uint32_t value;
    // Written as a literal and not built from other constants, so that a mistake in one
    // declaration can't cancel itself out. CLSCTX_ALL, for example, is listed as 0x17, which is
    // 0x1 + 0x2 + 0x4 + 0x10 from the four single CLSCTX rows.
    std::uint32_t expected;
};

// clang-format off
const NamedValue kValues[] = {
    {"FACILITY_WIN32", static_cast<std::uint32_t>(FACILITY_WIN32), 0x00000007u},
    {"S_OK", static_cast<std::uint32_t>(S_OK), 0x00000000u},
    {"S_FALSE", static_cast<std::uint32_t>(S_FALSE), 0x00000001u},
    {"NOERROR", static_cast<std::uint32_t>(NOERROR), 0x00000000u},
    {"E_UNEXPECTED", static_cast<std::uint32_t>(E_UNEXPECTED), 0x8000FFFFu},
    {"E_NOTIMPL", static_cast<std::uint32_t>(E_NOTIMPL), 0x80004001u},
    {"E_NOINTERFACE", static_cast<std::uint32_t>(E_NOINTERFACE), 0x80004002u},
    {"E_POINTER", static_cast<std::uint32_t>(E_POINTER), 0x80004003u},
    {"E_ABORT", static_cast<std::uint32_t>(E_ABORT), 0x80004004u},
    {"E_FAIL", static_cast<std::uint32_t>(E_FAIL), 0x80004005u},
    {"E_PENDING", static_cast<std::uint32_t>(E_PENDING), 0x8000000Au},
    {"E_ACCESSDENIED", static_cast<std::uint32_t>(E_ACCESSDENIED), 0x80070005u},
    {"E_HANDLE", static_cast<std::uint32_t>(E_HANDLE), 0x80070006u},
    {"E_OUTOFMEMORY", static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu},
    {"E_INVALIDARG", static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u},
    {"CLASS_E_NOAGGREGATION", static_cast<std::uint32_t>(CLASS_E_NOAGGREGATION), 0x80040110u},
    {"CLASS_E_CLASSNOTAVAILABLE", static_cast<std::uint32_t>(CLASS_E_CLASSNOTAVAILABLE), 0x80040111u},
    {"REGDB_E_KEYMISSING", static_cast<std::uint32_t>(REGDB_E_KEYMISSING), 0x80040152u},
    {"REGDB_E_CLASSNOTREG", static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u},
    {"CO_E_NOTINITIALIZED", static_cast<std::uint32_t>(CO_E_NOTINITIALIZED), 0x800401F0u},
    {"CO_E_CLASSSTRING", static_cast<std::uint32_t>(CO_E_CLASSSTRING), 0x800401F3u},
    {"CO_E_DLLNOTFOUND", static_cast<std::uint32_t>(CO_E_DLLNOTFOUND), 0x800401F8u},
    {"CO_E_ERRORINDLL", static_cast<std::uint32_t>(CO_E_ERRORINDLL), 0x800401F9u},
    {"CO_E_OBJNOTREG", static_cast<std::uint32_t>(CO_E_OBJNOTREG), 0x800401FBu},
    {"CO_E_OBJISREG", static_cast<std::uint32_t>(CO_E_OBJISREG), 0x800401FCu},
    {"RPC_E_CHANGED_MODE", static_cast<std::uint32_t>(RPC_E_CHANGED_MODE), 0x80010106u},
    {"DISP_E_TYPEMISMATCH", static_cast<std::uint32_t>(DISP_E_TYPEMISMATCH), 0x80020005u},
    {"DISP_E_BADVARTYPE", static_cast<std::uint32_t>(DISP_E_BADVARTYPE), 0x80020008u},
    {"VFW_S_NO_MORE_ITEMS", static_cast<std::uint32_t>(VFW_S_NO_MORE_ITEMS), 0x00040103u},
    {"VFW_S_DUPLICATE_NAME", static_cast<std::uint32_t>(VFW_S_DUPLICATE_NAME), 0x0004022Du},
    {"VFW_S_STATE_INTERMEDIATE", static_cast<std::uint32_t>(VFW_S_STATE_INTERMEDIATE), 0x00040237u},
    {"VFW_S_PARTIAL_RENDER", static_cast<std::uint32_t>(VFW_S_PARTIAL_RENDER), 0x00040242u},
    {"VFW_S_SOME_DATA_IGNORED", static_cast<std::uint32_t>(VFW_S_SOME_DATA_IGNORED), 0x00040245u},
    {"VFW_S_CONNECTIONS_DEFERRED", static_cast<std::uint32_t>(VFW_S_CONNECTIONS_DEFERRED), 0x00040246u},
    {"VFW_S_RESOURCE_NOT_NEEDED", static_cast<std::uint32_t>(VFW_S_RESOURCE_NOT_NEEDED), 0x00040250u},
    {"VFW_S_MEDIA_TYPE_IGNORED", static_cast<std::uint32_t>(VFW_S_MEDIA_TYPE_IGNORED), 0x00040254u},
    {"VFW_S_AUDIO_NOT_RENDERED", static_cast<std::uint32_t>(VFW_S_AUDIO_NOT_RENDERED), 0x00040258u},
    {"VFW_S_ESTIMATED", static_cast<std::uint32_t>(VFW_S_ESTIMATED), 0x00040260u},
    {"VFW_S_STREAM_OFF", static_cast<std::uint32_t>(VFW_S_STREAM_OFF), 0x00040267u},
    {"VFW_S_CANT_CUE", static_cast<std::uint32_t>(VFW_S_CANT_CUE), 0x00040268u},
    {"VFW_S_NO_STOP_TIME", static_cast<std::uint32_t>(VFW_S_NO_STOP_TIME), 0x00040270u},
    {"VFW_E_INVALIDMEDIATYPE", static_cast<std::uint32_t>(VFW_E_INVALIDMEDIATYPE), 0x80040200u},
    {"VFW_E_INVALIDSUBTYPE", static_cast<std::uint32_t>(VFW_E_INVALIDSUBTYPE), 0x80040201u},
    {"VFW_E_NEED_OWNER", static_cast<std::uint32_t>(VFW_E_NEED_OWNER), 0x80040202u},
    {"VFW_E_ENUM_OUT_OF_SYNC", static_cast<std::uint32_t>(VFW_E_ENUM_OUT_OF_SYNC), 0x80040203u},
    {"VFW_E_ALREADY_CONNECTED", static_cast<std::uint32_t>(VFW_E_ALREADY_CONNECTED), 0x80040204u},
    {"VFW_E_FILTER_ACTIVE", static_cast<std::uint32_t>(VFW_E_FILTER_ACTIVE), 0x80040205u},
    {"VFW_E_NO_TYPES", static_cast<std::uint32_t>(VFW_E_NO_TYPES), 0x80040206u},
    {"VFW_E_NO_ACCEPTABLE_TYPES", static_cast<std::uint32_t>(VFW_E_NO_ACCEPTABLE_TYPES), 0x80040207u},
    {"VFW_E_INVALID_DIRECTION", static_cast<std::uint32_t>(VFW_E_INVALID_DIRECTION), 0x80040208u},
    {"VFW_E_NOT_CONNECTED", static_cast<std::uint32_t>(VFW_E_NOT_CONNECTED), 0x80040209u},
    {"VFW_E_NO_ALLOCATOR", static_cast<std::uint32_t>(VFW_E_NO_ALLOCATOR), 0x8004020Au},
    {"VFW_E_RUNTIME_ERROR", static_cast<std::uint32_t>(VFW_E_RUNTIME_ERROR), 0x8004020Bu},
    {"VFW_E_BUFFER_NOTSET", static_cast<std::uint32_t>(VFW_E_BUFFER_NOTSET), 0x8004020Cu},
    {"VFW_E_BUFFER_OVERFLOW", static_cast<std::uint32_t>(VFW_E_BUFFER_OVERFLOW), 0x8004020Du},
    {"VFW_E_BADALIGN", static_cast<std::uint32_t>(VFW_E_BADALIGN), 0x8004020Eu},
    {"VFW_E_ALREADY_COMMITTED", static_cast<std::uint32_t>(VFW_E_ALREADY_COMMITTED), 0x8004020Fu},
    {"VFW_E_BUFFERS_OUTSTANDING", static_cast<std::uint32_t>(VFW_E_BUFFERS_OUTSTANDING), 0x80040210u},
    {"VFW_E_NOT_COMMITTED", static_cast<std::uint32_t>(VFW_E_NOT_COMMITTED), 0x80040211u},
    {"VFW_E_SIZENOTSET", static_cast<std::uint32_t>(VFW_E_SIZENOTSET), 0x80040212u},
    {"VFW_E_NO_CLOCK", static_cast<std::uint32_t>(VFW_E_NO_CLOCK), 0x80040213u},
    {"VFW_E_NO_SINK", static_cast<std::uint32_t>(VFW_E_NO_SINK), 0x80040214u},
    {"VFW_E_NO_INTERFACE", static_cast<std::uint32_t>(VFW_E_NO_INTERFACE), 0x80040215u},
    {"VFW_E_NOT_FOUND", static_cast<std::uint32_t>(VFW_E_NOT_FOUND), 0x80040216u},
    {"VFW_E_CANNOT_CONNECT", static_cast<std::uint32_t>(VFW_E_CANNOT_CONNECT), 0x80040217u},
    {"VFW_E_CANNOT_RENDER", static_cast<std::uint32_t>(VFW_E_CANNOT_RENDER), 0x80040218u},
    {"VFW_E_CHANGING_FORMAT", static_cast<std::uint32_t>(VFW_E_CHANGING_FORMAT), 0x80040219u},
    {"VFW_E_STATE_CHANGED", static_cast<std::uint32_t>(VFW_E_STATE_CHANGED), 0x80040223u},
    {"VFW_E_NOT_STOPPED", static_cast<std::uint32_t>(VFW_E_NOT_STOPPED), 0x80040224u},
    {"VFW_E_NOT_PAUSED", static_cast<std::uint32_t>(VFW_E_NOT_PAUSED), 0x80040225u},
    {"VFW_E_NOT_RUNNING", static_cast<std::uint32_t>(VFW_E_NOT_RUNNING), 0x80040226u},
    {"VFW_E_WRONG_STATE", static_cast<std::uint32_t>(VFW_E_WRONG_STATE), 0x80040227u},
    {"VFW_E_START_TIME_AFTER_END", static_cast<std::uint32_t>(VFW_E_START_TIME_AFTER_END), 0x80040228u},
    {"VFW_E_TYPE_NOT_ACCEPTED", static_cast<std::uint32_t>(VFW_E_TYPE_NOT_ACCEPTED), 0x8004022Au},
    {"VFW_E_SAMPLE_REJECTED", static_cast<std::uint32_t>(VFW_E_SAMPLE_REJECTED), 0x8004022Bu},
    {"VFW_E_SAMPLE_REJECTED_EOS", static_cast<std::uint32_t>(VFW_E_SAMPLE_REJECTED_EOS), 0x8004022Cu},
    {"VFW_E_DUPLICATE_NAME", static_cast<std::uint32_t>(VFW_E_DUPLICATE_NAME), 0x8004022Du},
    {"VFW_E_TIMEOUT", static_cast<std::uint32_t>(VFW_E_TIMEOUT), 0x8004022Eu},
    {"VFW_E_INVALID_FILE_FORMAT", static_cast<std::uint32_t>(VFW_E_INVALID_FILE_FORMAT), 0x8004022Fu},
    {"VFW_E_ENUM_OUT_OF_RANGE", static_cast<std::uint32_t>(VFW_E_ENUM_OUT_OF_RANGE), 0x80040230u},
    {"VFW_E_CIRCULAR_GRAPH", static_cast<std::uint32_t>(VFW_E_CIRCULAR_GRAPH), 0x80040231u},
    {"VFW_E_NOT_ALLOWED_TO_SAVE", static_cast<std::uint32_t>(VFW_E_NOT_ALLOWED_TO_SAVE), 0x80040232u},
    {"VFW_E_TIME_ALREADY_PASSED", static_cast<std::uint32_t>(VFW_E_TIME_ALREADY_PASSED), 0x80040233u},
    {"VFW_E_ALREADY_CANCELLED", static_cast<std::uint32_t>(VFW_E_ALREADY_CANCELLED), 0x80040234u},
    {"VFW_E_CORRUPT_GRAPH_FILE", static_cast<std::uint32_t>(VFW_E_CORRUPT_GRAPH_FILE), 0x80040235u},
    {"VFW_E_ADVISE_ALREADY_SET", static_cast<std::uint32_t>(VFW_E_ADVISE_ALREADY_SET), 0x80040236u},
    {"VFW_E_NO_ADVISE_SET", static_cast<std::uint32_t>(VFW_E_NO_ADVISE_SET), 0x80040239u},
    {"VFW_E_UNKNOWN_FILE_TYPE", static_cast<std::uint32_t>(VFW_E_UNKNOWN_FILE_TYPE), 0x80040240u},
    {"VFW_E_CANNOT_LOAD_SOURCE_FILTER", static_cast<std::uint32_t>(VFW_E_CANNOT_LOAD_SOURCE_FILTER), 0x80040241u},
    {"VFW_E_FILE_TOO_SHORT", static_cast<std::uint32_t>(VFW_E_FILE_TOO_SHORT), 0x80040243u},
    {"VFW_E_INVALID_FILE_VERSION", static_cast<std::uint32_t>(VFW_E_INVALID_FILE_VERSION), 0x80040244u},
    {"VFW_E_INVALID_CLSID", static_cast<std::uint32_t>(VFW_E_INVALID_CLSID), 0x80040247u},
    {"VFW_E_INVALID_MEDIA_TYPE", static_cast<std::uint32_t>(VFW_E_INVALID_MEDIA_TYPE), 0x80040248u},
    {"VFW_E_SAMPLE_TIME_NOT_SET", static_cast<std::uint32_t>(VFW_E_SAMPLE_TIME_NOT_SET), 0x80040249u},
    {"VFW_E_MEDIA_TIME_NOT_SET", static_cast<std::uint32_t>(VFW_E_MEDIA_TIME_NOT_SET), 0x80040251u},
    {"VFW_E_NO_TIME_FORMAT_SET", static_cast<std::uint32_t>(VFW_E_NO_TIME_FORMAT_SET), 0x80040252u},
    {"VFW_E_NO_AUDIO_HARDWARE", static_cast<std::uint32_t>(VFW_E_NO_AUDIO_HARDWARE), 0x80040256u},
    {"VFW_E_UNSUPPORTED_AUDIO", static_cast<std::uint32_t>(VFW_E_UNSUPPORTED_AUDIO), 0x8004025Cu},
    {"VFW_E_NOT_IN_GRAPH", static_cast<std::uint32_t>(VFW_E_NOT_IN_GRAPH), 0x8004025Fu},
    {"VFW_E_NO_TIME_FORMAT", static_cast<std::uint32_t>(VFW_E_NO_TIME_FORMAT), 0x80040261u},
    {"VFW_E_READ_ONLY", static_cast<std::uint32_t>(VFW_E_READ_ONLY), 0x80040262u},
    {"VFW_E_BUFFER_UNDERFLOW", static_cast<std::uint32_t>(VFW_E_BUFFER_UNDERFLOW), 0x80040264u},
    {"VFW_E_UNSUPPORTED_STREAM", static_cast<std::uint32_t>(VFW_E_UNSUPPORTED_STREAM), 0x80040265u},
    {"VFW_E_TIME_EXPIRED", static_cast<std::uint32_t>(VFW_E_TIME_EXPIRED), 0x8004027Fu},
    {"VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD", static_cast<std::uint32_t>(VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD), 0x80040293u},
    {"VFW_E_PIN_ALREADY_BLOCKED", static_cast<std::uint32_t>(VFW_E_PIN_ALREADY_BLOCKED), 0x80040294u},
    {"E_PROP_ID_UNSUPPORTED", static_cast<std::uint32_t>(E_PROP_ID_UNSUPPORTED), 0x80070490u},
    {"E_PROP_SET_UNSUPPORTED", static_cast<std::uint32_t>(E_PROP_SET_UNSUPPORTED), 0x80070492u},
    {"AM_GBF_PREVFRAMESKIPPED", static_cast<std::uint32_t>(AM_GBF_PREVFRAMESKIPPED), 0x00000001u},
    {"AM_GBF_NOTASYNCPOINT", static_cast<std::uint32_t>(AM_GBF_NOTASYNCPOINT), 0x00000002u},
    {"AM_GBF_NOWAIT", static_cast<std::uint32_t>(AM_GBF_NOWAIT), 0x00000004u},
    {"AM_GBF_NODDSURFACELOCK", static_cast<std::uint32_t>(AM_GBF_NODDSURFACELOCK), 0x00000008u},
    {"KSPROPERTY_SUPPORT_GET", static_cast<std::uint32_t>(KSPROPERTY_SUPPORT_GET), 0x00000001u},
    {"KSPROPERTY_SUPPORT_SET", static_cast<std::uint32_t>(KSPROPERTY_SUPPORT_SET), 0x00000002u},
    {"CDEF_CLASS_DEFAULT", static_cast<std::uint32_t>(CDEF_CLASS_DEFAULT), 0x00000001u},
    {"CDEF_BYPASS_CLASS_MANAGER", static_cast<std::uint32_t>(CDEF_BYPASS_CLASS_MANAGER), 0x00000002u},
    {"CDEF_MERIT_ABOVE_DO_NOT_USE", static_cast<std::uint32_t>(CDEF_MERIT_ABOVE_DO_NOT_USE), 0x00000008u},
    {"CDEF_DEVMON_CMGR_DEVICE", static_cast<std::uint32_t>(CDEF_DEVMON_CMGR_DEVICE), 0x00000010u},
    {"CDEF_DEVMON_DMO", static_cast<std::uint32_t>(CDEF_DEVMON_DMO), 0x00000020u},
    {"CDEF_DEVMON_PNP_DEVICE", static_cast<std::uint32_t>(CDEF_DEVMON_PNP_DEVICE), 0x00000040u},
    {"CDEF_DEVMON_FILTER", static_cast<std::uint32_t>(CDEF_DEVMON_FILTER), 0x00000080u},
    {"EC_COMPLETE", static_cast<std::uint32_t>(EC_COMPLETE), 0x00000001u},
    {"EC_USERABORT", static_cast<std::uint32_t>(EC_USERABORT), 0x00000002u},
    {"EC_ERRORABORT", static_cast<std::uint32_t>(EC_ERRORABORT), 0x00000003u},
    {"EC_TIME", static_cast<std::uint32_t>(EC_TIME), 0x00000004u},
    {"EC_REPAINT", static_cast<std::uint32_t>(EC_REPAINT), 0x00000005u},
    {"EC_STREAM_ERROR_STOPPED", static_cast<std::uint32_t>(EC_STREAM_ERROR_STOPPED), 0x00000006u},
    {"EC_STREAM_ERROR_STILLPLAYING", static_cast<std::uint32_t>(EC_STREAM_ERROR_STILLPLAYING), 0x00000007u},
    {"EC_ERROR_STILLPLAYING", static_cast<std::uint32_t>(EC_ERROR_STILLPLAYING), 0x00000008u},
    {"EC_QUALITY_CHANGE", static_cast<std::uint32_t>(EC_QUALITY_CHANGE), 0x0000000Bu},
    {"EC_SHUTTING_DOWN", static_cast<std::uint32_t>(EC_SHUTTING_DOWN), 0x0000000Cu},
    {"EC_CLOCK_CHANGED", static_cast<std::uint32_t>(EC_CLOCK_CHANGED), 0x0000000Du},
    {"EC_PAUSED", static_cast<std::uint32_t>(EC_PAUSED), 0x0000000Eu},
    {"EC_OPENING_FILE", static_cast<std::uint32_t>(EC_OPENING_FILE), 0x00000010u},
    {"EC_BUFFERING_DATA", static_cast<std::uint32_t>(EC_BUFFERING_DATA), 0x00000011u},
    {"EC_ACTIVATE", static_cast<std::uint32_t>(EC_ACTIVATE), 0x00000013u},
    {"EC_NEED_RESTART", static_cast<std::uint32_t>(EC_NEED_RESTART), 0x00000014u},
    {"EC_STARVATION", static_cast<std::uint32_t>(EC_STARVATION), 0x00000017u},
    {"EC_STREAM_CONTROL_STOPPED", static_cast<std::uint32_t>(EC_STREAM_CONTROL_STOPPED), 0x0000001Au},
    {"EC_STREAM_CONTROL_STARTED", static_cast<std::uint32_t>(EC_STREAM_CONTROL_STARTED), 0x0000001Bu},
    {"EC_END_OF_SEGMENT", static_cast<std::uint32_t>(EC_END_OF_SEGMENT), 0x0000001Cu},
    {"EC_SEGMENT_STARTED", static_cast<std::uint32_t>(EC_SEGMENT_STARTED), 0x0000001Du},
    {"EC_LENGTH_CHANGED", static_cast<std::uint32_t>(EC_LENGTH_CHANGED), 0x0000001Eu},
    {"EC_DEVICE_LOST", static_cast<std::uint32_t>(EC_DEVICE_LOST), 0x0000001Fu},
    {"EC_CLOCK_UNSET", static_cast<std::uint32_t>(EC_CLOCK_UNSET), 0x00000051u},
    {"EC_USER", static_cast<std::uint32_t>(EC_USER), 0x00008000u},
    {"WAVE_FORMAT_PCM", static_cast<std::uint32_t>(WAVE_FORMAT_PCM), 0x00000001u},
    {"WAVE_FORMAT_IEEE_FLOAT", static_cast<std::uint32_t>(WAVE_FORMAT_IEEE_FLOAT), 0x00000003u},
    {"WAVE_FORMAT_EXTENSIBLE", static_cast<std::uint32_t>(WAVE_FORMAT_EXTENSIBLE), 0x0000FFFEu},
    {"SPEAKER_FRONT_LEFT", static_cast<std::uint32_t>(SPEAKER_FRONT_LEFT), 0x00000001u},
    {"SPEAKER_FRONT_RIGHT", static_cast<std::uint32_t>(SPEAKER_FRONT_RIGHT), 0x00000002u},
    {"SPEAKER_FRONT_CENTER", static_cast<std::uint32_t>(SPEAKER_FRONT_CENTER), 0x00000004u},
    {"SPEAKER_LOW_FREQUENCY", static_cast<std::uint32_t>(SPEAKER_LOW_FREQUENCY), 0x00000008u},
    {"SPEAKER_BACK_LEFT", static_cast<std::uint32_t>(SPEAKER_BACK_LEFT), 0x00000010u},
    {"SPEAKER_BACK_RIGHT", static_cast<std::uint32_t>(SPEAKER_BACK_RIGHT), 0x00000020u},
    {"REG_PINFLAG_B_ZERO", static_cast<std::uint32_t>(REG_PINFLAG_B_ZERO), 0x00000001u},
    {"REG_PINFLAG_B_RENDERER", static_cast<std::uint32_t>(REG_PINFLAG_B_RENDERER), 0x00000002u},
    {"REG_PINFLAG_B_MANY", static_cast<std::uint32_t>(REG_PINFLAG_B_MANY), 0x00000004u},
    {"REG_PINFLAG_B_OUTPUT", static_cast<std::uint32_t>(REG_PINFLAG_B_OUTPUT), 0x00000008u},
    {"MERIT_PREFERRED", static_cast<std::uint32_t>(MERIT_PREFERRED), 0x00800000u},
    {"MERIT_NORMAL", static_cast<std::uint32_t>(MERIT_NORMAL), 0x00600000u},
    {"MERIT_UNLIKELY", static_cast<std::uint32_t>(MERIT_UNLIKELY), 0x00400000u},
    {"MERIT_DO_NOT_USE", static_cast<std::uint32_t>(MERIT_DO_NOT_USE), 0x00200000u},
    {"MERIT_SW_COMPRESSOR", static_cast<std::uint32_t>(MERIT_SW_COMPRESSOR), 0x00100000u},
    {"MERIT_HW_COMPRESSOR", static_cast<std::uint32_t>(MERIT_HW_COMPRESSOR), 0x00100050u},
    {"AM_SAMPLE_SPLICEPOINT", static_cast<std::uint32_t>(AM_SAMPLE_SPLICEPOINT), 0x00000001u},
    {"AM_SAMPLE_PREROLL", static_cast<std::uint32_t>(AM_SAMPLE_PREROLL), 0x00000002u},
    {"AM_SAMPLE_DATADISCONTINUITY", static_cast<std::uint32_t>(AM_SAMPLE_DATADISCONTINUITY), 0x00000004u},
    {"AM_SAMPLE_TYPECHANGED", static_cast<std::uint32_t>(AM_SAMPLE_TYPECHANGED), 0x00000008u},
    {"AM_SAMPLE_TIMEVALID", static_cast<std::uint32_t>(AM_SAMPLE_TIMEVALID), 0x00000010u},
    {"AM_SAMPLE_TIMEDISCONTINUITY", static_cast<std::uint32_t>(AM_SAMPLE_TIMEDISCONTINUITY), 0x00000040u},
    {"AM_SAMPLE_FLUSH_ON_PAUSE", static_cast<std::uint32_t>(AM_SAMPLE_FLUSH_ON_PAUSE), 0x00000080u},
    {"AM_SAMPLE_STOPVALID", static_cast<std::uint32_t>(AM_SAMPLE_STOPVALID), 0x00000100u},
    {"AM_SAMPLE_ENDOFSTREAM", static_cast<std::uint32_t>(AM_SAMPLE_ENDOFSTREAM), 0x00000200u},
    {"AM_STREAM_MEDIA", static_cast<std::uint32_t>(AM_STREAM_MEDIA), 0x00000000u},
    {"AM_STREAM_CONTROL", static_cast<std::uint32_t>(AM_STREAM_CONTROL), 0x00000001u},
    {"AM_STREAM_INFO_START_DEFINED", static_cast<std::uint32_t>(AM_STREAM_INFO_START_DEFINED), 0x00000001u},
    {"AM_STREAM_INFO_STOP_DEFINED", static_cast<std::uint32_t>(AM_STREAM_INFO_STOP_DEFINED), 0x00000002u},
    {"AM_STREAM_INFO_DISCARDING", static_cast<std::uint32_t>(AM_STREAM_INFO_DISCARDING), 0x00000004u},
    {"AM_STREAM_INFO_STOP_SEND_EXTRA", static_cast<std::uint32_t>(AM_STREAM_INFO_STOP_SEND_EXTRA), 0x00000010u},
    {"AM_PUSHSOURCECAPS_INTERNAL_RM", static_cast<std::uint32_t>(AM_PUSHSOURCECAPS_INTERNAL_RM), 0x00000001u},
    {"AM_PUSHSOURCECAPS_NOT_LIVE", static_cast<std::uint32_t>(AM_PUSHSOURCECAPS_NOT_LIVE), 0x00000002u},
    {"AM_PUSHSOURCECAPS_PRIVATE_CLOCK", static_cast<std::uint32_t>(AM_PUSHSOURCECAPS_PRIVATE_CLOCK), 0x00000004u},
    {"AM_PUSHSOURCEREQS_USE_STREAM_CLOCK", static_cast<std::uint32_t>(AM_PUSHSOURCEREQS_USE_STREAM_CLOCK), 0x00010000u},
    {"VT_EMPTY", static_cast<std::uint32_t>(VT_EMPTY), 0x00000000u},
    {"VT_NULL", static_cast<std::uint32_t>(VT_NULL), 0x00000001u},
    {"VT_I2", static_cast<std::uint32_t>(VT_I2), 0x00000002u},
    {"VT_I4", static_cast<std::uint32_t>(VT_I4), 0x00000003u},
    {"VT_R4", static_cast<std::uint32_t>(VT_R4), 0x00000004u},
    {"VT_R8", static_cast<std::uint32_t>(VT_R8), 0x00000005u},
    {"VT_BSTR", static_cast<std::uint32_t>(VT_BSTR), 0x00000008u},
    {"VT_DISPATCH", static_cast<std::uint32_t>(VT_DISPATCH), 0x00000009u},
    {"VT_ERROR", static_cast<std::uint32_t>(VT_ERROR), 0x0000000Au},
    {"VT_BOOL", static_cast<std::uint32_t>(VT_BOOL), 0x0000000Bu},
    {"VT_UNKNOWN", static_cast<std::uint32_t>(VT_UNKNOWN), 0x0000000Du},
    {"VT_I1", static_cast<std::uint32_t>(VT_I1), 0x00000010u},
    {"VT_UI1", static_cast<std::uint32_t>(VT_UI1), 0x00000011u},
    {"VT_UI2", static_cast<std::uint32_t>(VT_UI2), 0x00000012u},
    {"VT_UI4", static_cast<std::uint32_t>(VT_UI4), 0x00000013u},
    {"VT_I8", static_cast<std::uint32_t>(VT_I8), 0x00000014u},
    {"VT_UI8", static_cast<std::uint32_t>(VT_UI8), 0x00000015u},
    {"VT_INT", static_cast<std::uint32_t>(VT_INT), 0x00000016u},
    {"VT_UINT", static_cast<std::uint32_t>(VT_UINT), 0x00000017u},
    {"VT_ARRAY", static_cast<std::uint32_t>(VT_ARRAY), 0x00002000u},
    {"VT_BYREF", static_cast<std::uint32_t>(VT_BYREF), 0x00004000u},
    {"CLSCTX_INPROC_SERVER", static_cast<std::uint32_t>(CLSCTX_INPROC_SERVER), 0x00000001u},
    {"CLSCTX_INPROC_HANDLER", static_cast<std::uint32_t>(CLSCTX_INPROC_HANDLER), 0x00000002u},
    {"CLSCTX_LOCAL_SERVER", static_cast<std::uint32_t>(CLSCTX_LOCAL_SERVER), 0x00000004u},
    {"CLSCTX_REMOTE_SERVER", static_cast<std::uint32_t>(CLSCTX_REMOTE_SERVER), 0x00000010u},
    {"COINIT_APARTMENTTHREADED", static_cast<std::uint32_t>(COINIT_APARTMENTTHREADED), 0x00000002u},
    {"COINIT_DISABLE_OLE1DDE", static_cast<std::uint32_t>(COINIT_DISABLE_OLE1DDE), 0x00000004u},
    {"COINIT_SPEED_OVER_MEMORY", static_cast<std::uint32_t>(COINIT_SPEED_OVER_MEMORY), 0x00000008u},
    {"AM_MEDIAEVENT_NONOTIFY", static_cast<std::uint32_t>(AM_MEDIAEVENT_NONOTIFY), 0x00000001u},
    {"VARIANT_TRUE", static_cast<std::uint32_t>(VARIANT_TRUE), 0xFFFFFFFFu},
    {"VARIANT_FALSE", static_cast<std::uint32_t>(VARIANT_FALSE), 0x00000000u},
    {"CLSCTX_INPROC", static_cast<std::uint32_t>(CLSCTX_INPROC), 0x00000003u},
    {"CLSCTX_ALL", static_cast<std::uint32_t>(CLSCTX_ALL), 0x00000017u},
    {"COINIT_MULTITHREADED", static_cast<std::uint32_t>(COINIT_MULTITHREADED), 0x00000000u},
    {"KSAUDIO_SPEAKER_MONO", static_cast<std::uint32_t>(KSAUDIO_SPEAKER_MONO), 0x00000004u},
    {"KSAUDIO_SPEAKER_STEREO", static_cast<std::uint32_t>(KSAUDIO_SPEAKER_STEREO), 0x00000003u},
    {"KSPROPERTY_PIN_CATEGORY", static_cast<std::uint32_t>(KSPROPERTY_PIN_CATEGORY), 0x0000000Bu},
    {"AMPROPERTY_PIN_CATEGORY", static_cast<std::uint32_t>(AMPROPERTY_PIN_CATEGORY), 0x00000000u},
    {"AMPROPERTY_PIN_MEDIUM", static_cast<std::uint32_t>(AMPROPERTY_PIN_MEDIUM), 0x00000001u},
    {"AM_FILTER_MISC_FLAGS_IS_RENDERER", static_cast<std::uint32_t>(AM_FILTER_MISC_FLAGS_IS_RENDERER), 0x00000001u},
    {"AM_FILTER_MISC_FLAGS_IS_SOURCE", static_cast<std::uint32_t>(AM_FILTER_MISC_FLAGS_IS_SOURCE), 0x00000002u},
    {"State_Stopped", static_cast<std::uint32_t>(State_Stopped), 0x00000000u},
    {"State_Paused", static_cast<std::uint32_t>(State_Paused), 0x00000001u},
    {"State_Running", static_cast<std::uint32_t>(State_Running), 0x00000002u},
    {"PINDIR_INPUT", static_cast<std::uint32_t>(PINDIR_INPUT), 0x00000000u},
    {"PINDIR_OUTPUT", static_cast<std::uint32_t>(PINDIR_OUTPUT), 0x00000001u},
    {"Famine", static_cast<std::uint32_t>(Famine), 0x00000000u},
    {"Flood", static_cast<std::uint32_t>(Flood), 0x00000001u},
    {"MAX_PIN_NAME", static_cast<std::uint32_t>(MAX_PIN_NAME), 128u},
    {"MAX_FILTER_NAME", static_cast<std::uint32_t>(MAX_FILTER_NAME), 128u},
    {"HRESULT_FROM_WIN32(0)", static_cast<std::uint32_t>(HRESULT_FROM_WIN32(0)), 0x00000000u},
    {"HRESULT_FROM_WIN32(2)", static_cast<std::uint32_t>(HRESULT_FROM_WIN32(2)), 0x80070002u},
    {"HRESULT_FROM_WIN32(1168)", static_cast<std::uint32_t>(HRESULT_FROM_WIN32(1168)), 0x80070490u},
    {"HRESULT_FROM_WIN32(E_FAIL)", static_cast<std::uint32_t>(HRESULT_FROM_WIN32(0x80004005u)), 0x80004005u},
};
// clang-format on

TEST(PublicValues, CodesAndConstantsHaveTheirDocumentedValues) {
    // Every row is checked even after a mismatch. The last rows trace HRESULT_FROM_WIN32: 0 stays
    // 0; 2 gets the failure bit and facility 7 and becomes 0x80070002; 1168 is 0x490 and becomes
    // 0x80070490, the same number as E_PROP_ID_UNSUPPORTED; and 0x80004005, which is already a
    // failing result, comes back unchanged instead of being wrapped a second time.
    for (const NamedValue& value : kValues)
        EXPECT_EQ(value.value, value.expected) << value.name;
}

// SUCCEEDED and FAILED look only at the sign of the result, which is bit 31, and are opposites for
// any value. The samples cover both answers, with codes from different facilities, so a version
// that compared with S_OK or looked at the facility would fail here.
TEST(PublicValues, SuccessAndFailureFollowTheSeverityBit) {
    // S_FALSE is 1: not equal to S_OK, yet a success. A test for equality with S_OK would get this
    // one wrong.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    // 0x00040103 has a facility in its upper half, but bit 31 is clear, so a large non-zero value
    // still counts as success.
    EXPECT_TRUE(SUCCEEDED(VFW_S_NO_MORE_ITEMS));
    // The same rule seen through FAILED: 0x00040268 is positive as a signed number, so it isn't a
    // failure even though its name says that something could not be done.
    EXPECT_FALSE(FAILED(VFW_S_CANT_CUE));
    // 0x8000FFFF has bit 31 set and facility 0, so the severity alone decides.
    EXPECT_TRUE(FAILED(E_UNEXPECTED));
    // 0x8004022A differs from the success codes of the same facility in the top bit: without it
    // the value would be 0x0004022A.
    EXPECT_TRUE(FAILED(VFW_E_TYPE_NOT_ACCEPTED));
    // 0x80070490 carries the positive Win32 code 1168 in its low 16 bits. Once wrapped, the set
    // top bit makes it negative, and SUCCEEDED has to reject it.
    EXPECT_FALSE(SUCCEEDED(E_PROP_ID_UNSUPPORTED));
}

// Layouts that hold for every build: no pointer inside.
static_assert(sizeof(GUID) == 16, "GUID");
// The fields take 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18 bytes. With natural alignment the 4-byte fields
// would round the size up to 20, so both the size and an alignment of 1 show that the structure is
// packed. Extra format bytes start directly after these 18, and two bytes of padding would shift
// everything that follows.
static_assert(sizeof(WAVEFORMATEX) == 18 && alignof(WAVEFORMATEX) == 1, "WAVEFORMATEX");
// The offsets are the running sums of the field sizes, starting with a 2-byte format tag at 0.
// They would be the same without packing, since both 4-byte fields fall on multiples of 4 here.
// Only the end differs: cbSize sits at 16 and closes the structure at 18.
static_assert(offsetof(WAVEFORMATEX, nChannels) == 2 &&
                  offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 &&
                  offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8 &&
                  offsetof(WAVEFORMATEX, nBlockAlign) == 12 &&
                  offsetof(WAVEFORMATEX, wBitsPerSample) == 14 &&
                  offsetof(WAVEFORMATEX, cbSize) == 16,
              "WAVEFORMATEX");
// Depends on the packed 18-byte base. Samples takes bytes 18 and 19, the channel mask 20 to 23,
// and the 16-byte SubFormat runs from 24 to 40. With a 20-byte base and natural alignment the mask
// would move to 24, SubFormat to 28 and the size to 44. The part after the base is 40 - 18 = 22
// bytes, the number that cbSize holds for this format.
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40 && offsetof(WAVEFORMATEXTENSIBLE, Samples) == 18 &&
                  offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20 &&
                  offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24,
              "WAVEFORMATEXTENSIBLE");
// Four 4-byte integers, with the last at 12. On platforms where long has 8 bytes, declaring the
// fields as plain long would double the size to 32 and put cbPrefix at 24, which this line
// catches.
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16 && offsetof(ALLOCATOR_PROPERTIES, cbPrefix) == 12,
              "ALLOCATOR_PROPERTIES");
// Two 8-byte times come first, then three 4-byte fields at 16, 20 and 24. The fields end at 28,
// and the 8-byte alignment of the times adds 4 bytes of padding to reach 32. The tail counts in
// sizeof, so code that passes or compares the size must use 32 and not 28.
static_assert(sizeof(AM_STREAM_INFO) == 32 && offsetof(AM_STREAM_INFO, tStop) == 8 &&
                  offsetof(AM_STREAM_INFO, dwStartCookie) == 16 &&
                  offsetof(AM_STREAM_INFO, dwStopCookie) == 20 &&
                  offsetof(AM_STREAM_INFO, dwFlags) == 24,
              "AM_STREAM_INFO");
// A 16-byte GUID followed by nine 4-byte numbers: 16 + 9 * 4 = 52. They form three groups of
// minimum, maximum and granularity, for channels, bits per sample and sample frequency, so the
// frequency group starts at 16 + 6 * 4 = 40 and its granularity is the last field, at 48. With
// 8-byte numbers the size would be 88.
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52 &&
                  offsetof(AUDIO_STREAM_CONFIG_CAPS, MinimumChannels) == 16 &&
                  offsetof(AUDIO_STREAM_CONFIG_CAPS, MinimumSampleFrequency) == 40 &&
                  offsetof(AUDIO_STREAM_CONFIG_CAPS, SampleFrequencyGranularity) == 48,
              "AUDIO_STREAM_CONFIG_CAPS");
// An enumerator and a proportion, 4 bytes each, fill the first 8 bytes, so Late is aligned without
// padding. Late and the time stamp after it take 8 bytes each, which gives 24. An 8-byte
// proportion would push Late to 16.
static_assert(sizeof(Quality) == 24 && offsetof(Quality, Late) == 8, "Quality");

#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit module hands its records and types to the 32-bit system with the 32-bit layouts.
// (The channel's format block keeps the 64-bit layout in every build: see SharedMediaType.)
static_assert(sizeof(AM_MEDIA_TYPE) == 72 && offsetof(AM_MEDIA_TYPE, formattype) == 44 &&
                  offsetof(AM_MEDIA_TYPE, pUnk) == 60 && offsetof(AM_MEDIA_TYPE, cbFormat) == 64 &&
                  offsetof(AM_MEDIA_TYPE, pbFormat) == 68,
              "AM_MEDIA_TYPE");
// Four 4-byte fields come before tStart, and the two 8-byte times fill 16 to 32. From there on the
// stream id, the two 4-byte pointers and the buffer size follow each other at 32, 36, 40 and 44.
// The total of 48 is a multiple of 8, so the times need no tail padding.
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 48 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, tStart) == 16 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) == 32 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) == 36 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer) == 44,
              "AM_SAMPLE2_PROPERTIES");
// REGPINTYPES is two pointers, 2 * 4 = 8 bytes here. REGPINMEDIUM holds a 16-byte GUID and two
// 4-byte numbers without a pointer, so its 24 bytes are the same in both branches.
static_assert(sizeof(REGPINTYPES) == 8 && sizeof(REGPINMEDIUM) == 24 &&
                  offsetof(REGPINMEDIUM, dw2) == 20,
              "REGPINTYPES, REGPINMEDIUM");
// Nine fields of 4 bytes each give 36 without padding. The name pointer is at 0, the four BOOL
// flags at 4, 8, 12 and 16, and the filter pointer follows at 20. A flag declared as a 1-byte bool
// would pull the later fields forward and break these offsets.
static_assert(sizeof(REGFILTERPINS) == 36 && offsetof(REGFILTERPINS, bRendered) == 4 &&
                  offsetof(REGFILTERPINS, clsConnectsToFilter) == 20 &&
                  offsetof(REGFILTERPINS, strConnectsToPin) == 24 &&
                  offsetof(REGFILTERPINS, nMediaTypes) == 28 &&
                  offsetof(REGFILTERPINS, lpMediaType) == 32,
              "REGFILTERPINS");
// Seven 4-byte fields make 28 bytes. Each count stands directly before the pointer to its array: 8
// and 12 for the media types, 16 and 20 for the mediums. In this build there is no gap between
// count and pointer.
static_assert(sizeof(REGFILTERPINS2) == 28 && offsetof(REGFILTERPINS2, nMediaTypes) == 8 &&
                  offsetof(REGFILTERPINS2, lpMediaType) == 12 &&
                  offsetof(REGFILTERPINS2, nMediums) == 16 &&
                  offsetof(REGFILTERPINS2, lpMedium) == 20 &&
                  offsetof(REGFILTERPINS2, clsPinCategory) == 24,
              "REGFILTERPINS2");
// Version, merit, pin count and pin array pointer, 4 bytes each. The pointer follows the count at
// once, at 12, whereas an 8-byte pointer needs a gap and sits at 16.
static_assert(sizeof(REGFILTER2) == 16 && offsetof(REGFILTER2, dwMerit) == 4 &&
                  offsetof(REGFILTER2, cPins) == 8 && offsetof(REGFILTER2, rgPins) == 12,
              "REGFILTER2");
// An 8-byte header, made of the type tag and reserved words, is followed by a union of 8 bytes.
// Its largest members are the 8-byte numbers and a pair of 4-byte pointers, so 8 + 8 = 16.
static_assert(sizeof(VARIANT) == 16, "VARIANT");
#else
// The format block and the registration records cross processes and modules, so their sizes
// and offsets are those of 64-bit Windows.
static_assert(sizeof(AM_MEDIA_TYPE) == 88, "AM_MEDIA_TYPE");
// The fields up to formattype are the same as in the 32-bit layout, and formattype ends at 44 + 16
// = 60. The first 8-byte pointer then needs 4 bytes of padding to start at 64. cbFormat takes 72
// to 76, and another 4 bytes of padding put pbFormat at 80, which ends at 88. Compared with 72
// bytes, the extra 16 are two wider pointers and these two gaps.
static_assert(offsetof(AM_MEDIA_TYPE, majortype) == 0 && offsetof(AM_MEDIA_TYPE, subtype) == 16 &&
                  offsetof(AM_MEDIA_TYPE, bFixedSizeSamples) == 32 &&
                  offsetof(AM_MEDIA_TYPE, bTemporalCompression) == 36 &&
                  offsetof(AM_MEDIA_TYPE, lSampleSize) == 40 &&
                  offsetof(AM_MEDIA_TYPE, formattype) == 44 &&
                  offsetof(AM_MEDIA_TYPE, pUnk) == 64 && offsetof(AM_MEDIA_TYPE, cbFormat) == 72 &&
                  offsetof(AM_MEDIA_TYPE, pbFormat) == 80,
              "AM_MEDIA_TYPE");
// Equal to the 32-bit layout up to dwStreamId, which ends at 36. Four bytes of padding move
// pMediaType to 40, the buffer pointer follows at 48 and cbBuffer at 56. The fields end at 60, and
// the 8-byte alignment rounds the size up to 64.
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, tStart) == 16 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) == 32 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) == 40 &&
                  offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer) == 56,
              "AM_SAMPLE2_PROPERTIES");
// The two pointers of REGPINTYPES now take 8 bytes each, so an array of them advances by 16 per
// entry. REGPINMEDIUM has its GUID at 0 and its two numbers at 16 and 20, with no padding.
static_assert(sizeof(REGPINTYPES) == 16 && sizeof(REGPINMEDIUM) == 24 &&
                  offsetof(REGPINMEDIUM, dw2) == 20,
              "REGPINTYPES, REGPINMEDIUM");
// The name pointer takes 8 bytes, and the four 4-byte flags fill 8 to 24, so the two pointers at
// 24 and 32 need no gap. nMediaTypes ends at 44, and 4 bytes of padding bring lpMediaType to 48.
// Reordering the flags would keep the size but change their meaning for the reader of the record.
static_assert(sizeof(REGFILTERPINS) == 56 && offsetof(REGFILTERPINS, bRendered) == 8 &&
                  offsetof(REGFILTERPINS, clsConnectsToFilter) == 24 &&
                  offsetof(REGFILTERPINS, strConnectsToPin) == 32 &&
                  offsetof(REGFILTERPINS, nMediaTypes) == 40 &&
                  offsetof(REGFILTERPINS, lpMediaType) == 48,
              "REGFILTERPINS");
// Two 4-byte fields come before the first count. Each count is now followed by 4 bytes of padding,
// so the pairs sit at 8 and 16 for the media types and at 24 and 32 for the mediums. The category
// pointer at 40 ends the record at 48, against 28 bytes with 4-byte pointers.
static_assert(sizeof(REGFILTERPINS2) == 48 && offsetof(REGFILTERPINS2, nMediaTypes) == 8 &&
                  offsetof(REGFILTERPINS2, lpMediaType) == 16 &&
                  offsetof(REGFILTERPINS2, nMediums) == 24 &&
                  offsetof(REGFILTERPINS2, lpMedium) == 32 &&
                  offsetof(REGFILTERPINS2, clsPinCategory) == 40,
              "REGFILTERPINS2");
// Both pin-list forms of REGFILTER2 share their storage: the mapper reads either by dwVersion.
static_assert(sizeof(REGFILTER2) == 24 && offsetof(REGFILTER2, dwMerit) == 4 &&
                  offsetof(REGFILTER2, cPins) == 8 && offsetof(REGFILTER2, cPins2) == 8 &&
                  offsetof(REGFILTER2, rgPins) == 16 && offsetof(REGFILTER2, rgPins2) == 16,
              "REGFILTER2");
// The 8-byte header is unchanged, but the union now has to hold a pair of 8-byte pointers, so 8 +
// 16 = 24. A declaration whose union had only single numbers and pointers would come out at 16,
// and arrays of these values would then have the wrong stride.
static_assert(sizeof(VARIANT) == 24, "VARIANT");
#endif

} // namespace
