// BSTR and VARIANT as far as property bags use them: strings, integers and interface pointers.
// A BSTR points at its characters, with its byte length in the 32-bit word just before them and a
// terminating null after them, as on Windows.
#pragma once

#include "platform/linux/comerrors.h"

struct IUnknown;
struct IDispatch;

using BSTR = OLECHAR*;
using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// The record form is the widest member; it gives VARIANT its Windows size of 24 bytes.
struct VARIANT_RECORD {
    void* pvRecord;
    void* pRecInfo;
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        ULONGLONG ullVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        VARIANT_RECORD brecVal;
    };
};
static_assert(sizeof(VARIANT) == 24, "VARIANT layout");

using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

void VariantInit(VARIANT* pvarg);
// Frees what the variant owns (a string, an interface reference) and leaves it VT_EMPTY; a type
// it cannot free gives DISP_E_BADVARTYPE and leaves it as it was.
HRESULT VariantClear(VARIANT* pvarg);
