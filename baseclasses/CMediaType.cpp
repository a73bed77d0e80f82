/*
 * Gives AM_MEDIA_TYPE value semantics: each object owns its format block and its pUnk reference.
 * Copies go through Set, which completes a duplicate before it gives up the old contents. Calls
 * that need a new format block meet in ReplaceFormatBuffer, which keeps cbFormat and pbFormat in
 * step. Comparison is exact in operator== and lets unset GUIDs pass in MatchesPartial.
 */
#include "baseclasses/CMediaType.h"

#include "baseclasses/MediaTypeFunctions.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Two empty blocks are equal whatever their pointers hold; a nonzero size with a null pointer
// equals nothing, not even itself.
bool SameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.cbFormat != b.cbFormat) {
        return false;
    }
    if (a.cbFormat == 0) {
        return true;
    }
    return a.pbFormat != nullptr && b.pbFormat != nullptr &&
           std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

// Only wanted can be a wildcard: an unset GUID in mine fails against a set one.
bool MatchesIfSet(const GUID& mine, const GUID& wanted) {
    return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(mine, wanted);
}

} // namespace

// Value-initialising the base zeroes its pointers first, since InitMediaType begins by freeing
// what they hold.
CMediaType::CMediaType() : AM_MEDIA_TYPE() {
    InitMediaType();
}

CMediaType::CMediaType(const GUID* majortype) : CMediaType() {
    SetType(majortype);
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) : CMediaType() {
    if (FAILED(Set(rt)) && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(rt), phr) {}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& rt) {
    Set(rt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
    Set(rt);
    return *this;
}

// The sample size, the compression and fixed-size flags and pUnk take no part.
bool CMediaType::operator==(const CMediaType& rt) const {
    return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
           IsEqualGUID(formattype, rt.formattype) && SameFormat(*this, rt);
}

HRESULT CMediaType::Set(const CMediaType& rt) {
    return Set(static_cast<const AM_MEDIA_TYPE&>(rt));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
    if (&rt == this) {
        return S_OK;
    }
    AM_MEDIA_TYPE copy;
    HRESULT hr = CopyMediaType(&copy, &rt);
    if (FAILED(hr)) {
        FreeMediaType(copy);
        return hr;
    }
    // The swap passes ownership on without another deep copy; copy then holds the old block and
    // pUnk for the free below.
    std::swap(static_cast<AM_MEDIA_TYPE&>(*this), copy);
    FreeMediaType(copy);
    return S_OK;
}

BOOL CMediaType::IsValid() const {
    return !IsEqualGUID(majortype, GUID_NULL);
}

// SetVariableSize leaves lSampleSize alone: after SetSampleSize(4) and SetSampleSize(0) the field
// still holds 4, and the flag makes this return 0.
ULONG CMediaType::GetSampleSize() const {
    return IsFixedSize() ? lSampleSize : 0;
}

void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
        return;
    }
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
}

void CMediaType::SetVariableSize() {
    bFixedSizeSamples = FALSE;
}

BOOL CMediaType::SetFormat(BYTE* pFormat, ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    if (pFormat == nullptr) {
        return FALSE;
    }
    return ReplaceFormatBuffer(length, pFormat, length) != nullptr;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == cbFormat && pbFormat != nullptr) {
        return pbFormat;
    }
    return ReplaceFormatBuffer(length, nullptr, 0);
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == cbFormat && pbFormat != nullptr) {
        return pbFormat;
    }
    // Growing from 40 bytes to 88 copies 40 and leaves 48 undefined; shrinking from 88 to 40
    // copies 40.
    return ReplaceFormatBuffer(length, pbFormat, std::min(length, cbFormat));
}

// cbCopy must not exceed length, the size of the new block.
BYTE* CMediaType::ReplaceFormatBuffer(ULONG length, const BYTE* pSource, ULONG cbCopy) {
    if (length == 0) {
        // FreeMediaType frees no block of size 0, so the type keeps none.
        ResetFormatBuffer();
        return nullptr;
    }
    // The new block is filled before the old one goes: pSource may lie in the old one.
    auto* pBlock = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pBlock == nullptr) {
        return nullptr;
    }
    if (cbCopy != 0) {
        std::memcpy(pBlock, pSource, cbCopy);
    }
    CoTaskMemFree(pbFormat);
    pbFormat = pBlock;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE();
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

// An unset subtype does not count as partial.
BOOL CMediaType::IsPartiallySpecified() const {
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
    if (!MatchesIfSet(majortype, ppartial->majortype) ||
        !MatchesIfSet(subtype, ppartial->subtype)) {
        return FALSE;
    }
    // When no format type is asked for, the format block is not compared either.
    if (IsEqualGUID(ppartial->formattype, GUID_NULL)) {
        return TRUE;
    }
    return IsEqualGUID(formattype, ppartial->formattype) && SameFormat(*this, *ppartial);
}
