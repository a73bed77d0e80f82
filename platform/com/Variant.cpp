// BSTR strings and VARIANT clearing. A BSTR block is a 32-bit byte length, the characters and a
// terminating null, allocated from task memory; the BSTR points at the characters.
#include "platform/linux/com.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr SIZE_T kPrefixBytes = sizeof(DWORD);

// bstr must not be null: the prefix is found by stepping back from the characters.
DWORD* LengthPrefix(BSTR bstr) {
    return reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(bstr) - kPrefixBytes);
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    const SIZE_T bytes = static_cast<SIZE_T>(cch) * sizeof(OLECHAR);
    // The byte length must fit the 32-bit prefix with room left for the terminator; longer
    // requests give null.
    if (bytes > 0xFFFFFFFFu - sizeof(OLECHAR))
        return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
    if (block == nullptr)
        return nullptr;
    const DWORD length = static_cast<DWORD>(bytes);
    std::memcpy(block, &length, kPrefixBytes);
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefixBytes);
    // The copy goes by count, so embedded nulls survive. Without a source the string is cch null
    // characters, for the caller to fill.
    if (pch != nullptr)
        std::memcpy(chars, pch, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[cch] = L'\0';
    return chars;
}

BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr)
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(std::wcslen(psz)));
}

void SysFreeString(BSTR bstr) {
    // The block starts at the prefix, so that address is freed, not the character pointer.
    if (bstr != nullptr)
        CoTaskMemFree(LengthPrefix(bstr));
}

// Read from the prefix without scanning for a null; a null BSTR counts as empty.
UINT SysStringByteLen(BSTR bstr) {
    return bstr == nullptr ? 0 : *LengthPrefix(bstr);
}

UINT SysStringLen(BSTR bstr) {
    return SysStringByteLen(bstr) / sizeof(OLECHAR);
}

// Releases nothing, as the old contents may be uninitialised; on a variant holding a string it
// would leak that string.
void VariantInit(VARIANT* pvarg) {
    if (pvarg != nullptr)
        pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* pvarg) {
    if (pvarg == nullptr)
        return E_INVALIDARG;
    // A by-reference variant does not own what it points at, so only its type is reset.
    if ((pvarg->vt & VT_BYREF) == 0) {
        switch (pvarg->vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
        case VT_ERROR:
            break;
        case VT_BSTR:
            SysFreeString(pvarg->bstrVal);
            break;
        case VT_UNKNOWN:
            if (pvarg->punkVal != nullptr)
                pvarg->punkVal->Release();
            break;
        case VT_DISPATCH:
            if (pvarg->pdispVal != nullptr)
                pvarg->pdispVal->Release();
            break;
        // Any other type, arrays included, is refused and the variant left as it was.
        default:
            return DISP_E_BADVARTYPE;
        }
    }
    // Clearing again is then harmless: VT_EMPTY has nothing to release.
    pvarg->vt = VT_EMPTY;
    return S_OK;
}
