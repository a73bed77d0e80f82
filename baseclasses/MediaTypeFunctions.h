// AM_MEDIA_TYPE helpers: format blocks and the structures made here live in COM task memory.
#pragma once

#include "platform/com.h"
#include "platform/directshow.h"

// A new deep copy of *pSrc in task memory (free it with DeleteMediaType), or NULL when pSrc is
// NULL or memory cannot be had.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Frees the format block and the structure itself; NULL is ignored.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Frees the format block when cbFormat is not 0 (a pbFormat beside a size of 0 is left as it is)
// and releases pUnk.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// Overwrites *pmtTarget with a deep copy of *pmtSource; the target's old format block is not
// freed. E_POINTER for a null argument, E_INVALIDARG for a source whose format size is set but
// whose block is missing, E_OUTOFMEMORY without memory; on failure the target has no format
// block and no pUnk.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
