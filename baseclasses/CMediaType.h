// An AM_MEDIA_TYPE that owns its format block (in task memory) and its pUnk reference.
#pragma once

#include "platform/com.h"
#include "platform/directshow.h"

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    // phr receives E_OUTOFMEMORY when the copy cannot be made; it is left alone otherwise.
    CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& rt, HRESULT* phr = nullptr);
    ~CMediaType();

    // A failed copy leaves the target as it was.
    CMediaType& operator=(const CMediaType& rt);
    CMediaType& operator=(const AM_MEDIA_TYPE& rt);
    // Equal when the major type, subtype, format type and format block (size and bytes) are.
    bool operator==(const CMediaType& rt) const;
    bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

    // Deep copy; E_OUTOFMEMORY (or CopyMediaType's failure) leaves this type unchanged.
    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);

    // A type is valid once it has a major type.
    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    // The fixed sample size, or 0 for variable-size samples.
    ULONG GetSampleSize() const;
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }
    // A size of 0 means variable-size samples.
    void SetSampleSize(ULONG sz);
    void SetVariableSize();

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of length bytes at pFormat (which may lie in the
    // current block); FALSE without memory or for a null pFormat with a length.
    BOOL SetFormat(BYTE* pFormat, ULONG length);
    // Frees the format block.
    void ResetFormatBuffer();
    // A format block of length bytes with undefined contents (the old block is reused when it has
    // that size), or NULL without memory, the old block then staying in place. A length of 0
    // leaves the type without a block and gives NULL.
    BYTE* AllocFormatBuffer(ULONG length);
    // Like AllocFormatBuffer, keeping the old contents up to the smaller of the two sizes.
    BYTE* ReallocFormatBuffer(ULONG length);

    // Frees what the type holds and makes it empty: no types, fixed-size samples of size 1.
    void InitMediaType();

    // TRUE when the major type or the format type is not set (GUID_NULL).
    BOOL IsPartiallySpecified() const;
    // TRUE when every part that ppartial sets (a GUID that is not GUID_NULL; for the format
    // type also the format block) equals this type's.
    BOOL MatchesPartial(const CMediaType* ppartial) const;

private:
    // A new format block of length bytes starting with cbCopy bytes from pSource; NULL without
    // memory, the old block then staying in place; NULL and no block for a length of 0.
    BYTE* ReplaceFormatBuffer(ULONG length, const BYTE* pSource, ULONG cbCopy);
};
