// What the card's parties take from an audio format's media type: the rate the source's stamps
// count bytes in, the size of one second of audio, and the format a recorder asks for.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"
#include "convert/CWaveFormat.h"

// The type's WAVEFORMATEX, or NULL when it has none (another format type, or a block shorter
// than the structure).
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt);

// Bytes per second: nAvgBytesPerSec, or nBlockAlign x nSamplesPerSec where the writer left the
// average at 0. 0 for a type that gives neither: such a format is never streamed.
DWORD StreamByteRate(const AM_MEDIA_TYPE& mt);

// One second of audio in bytes: the largest of the average rate, nBlockAlign x nSamplesPerSec
// and wBitsPerSample x nChannels x nSamplesPerSec / 8, held to what a LONG can say.
LONG OneSecondOfAudio(const WAVEFORMATEX& wfx);

// The uncompressed wave format a recorder asks for with mt; false when mt is none. Programs that
// pick a format from a capability's ranges write the channels, rate or bits they want into the
// capability's type and leave the fields that follow from those as they were (ffmpeg does): the
// block align, the byte rate and, in the extensible form, the valid bits and the speaker mask
// are made to agree with them when the type as given is not a format.
bool RequestedWaveFormat(const AM_MEDIA_TYPE& mt, CWaveFormat* pFormat);
