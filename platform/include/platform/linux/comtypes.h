// The scalar, handle and string types of COM with their Windows sizes, and the method-declaration
// macros. The calling convention macros are empty: there is one calling convention here.
#pragma once

#include "platform/linux/types.h"

using HRESULT = LONG;
using SCODE = LONG;

using DOUBLE = double;

// Window handles are only passed through here.
using HWND = void*;

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

using LCID = DWORD;
using DISPID = LONG;

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE

static_assert(sizeof(HRESULT) == 4 && sizeof(LONG_PTR) == sizeof(void*), "COM sizes");
