// HRESULT values and helpers of COM at their Windows values.
#pragma once

#include "platform/linux/comtypes.h"

// Packs a call's outcome into one signed 32-bit value: the top bit marks failure, the facility
// starts at bit 16 and the code fills the low 16 bits. The two tests look at the sign alone, so
// S_FALSE counts as success. The helpers that build and split values use the same layout as the
// fixed constants below them.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr LONG FACILITY_WIN32 = 7;
constexpr LONG FACILITY_ITF = 4;
constexpr LONG SEVERITY_SUCCESS = 0;
constexpr LONG SEVERITY_ERROR = 1;

// MAKE_HRESULT(1, 4, 0x0111) gives 0x80040111, the value of CLASS_E_CLASSNOTAVAILABLE. The parts
// are not masked, so a code above 0xFFFF would spill into the facility bits.
constexpr HRESULT MAKE_HRESULT(ULONG severity, ULONG facility, ULONG code) {
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
constexpr LONG HRESULT_CODE(HRESULT hr) {
    return hr & 0xFFFF;
}
constexpr LONG HRESULT_FACILITY(HRESULT hr) {
    // The shift copies the sign bit downwards and the mask removes those copies: 0x80070005
    // becomes 0xFFFF8007, then 7.
    return (hr >> 16) & 0x1FFF;
}
// A Win32 error code as an HRESULT: zero stays S_OK, everything else gets FACILITY_WIN32.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    // A value with the top bit set is already negative as an HRESULT and passes unchanged, so
    // converting twice does no harm. Error 5 becomes 0x80070005, which is E_ACCESSDENIED.
    return static_cast<HRESULT>(error) <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((error & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT NOERROR = 0;

constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000A);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_KEYMISSING = static_cast<HRESULT>(0x80040152);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FB);
constexpr HRESULT CO_E_OBJISREG = static_cast<HRESULT>(0x800401FC);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
