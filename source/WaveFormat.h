// What the source takes from a published audio format: the rate its stamps count bytes in and
// the size of one second of audio.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

// The type's WAVEFORMATEX, or NULL when it has none (another format type, or a block shorter
// than the structure).
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt);

// Bytes per second: nAvgBytesPerSec, or nBlockAlign x nSamplesPerSec where the writer left the
// average at 0. 0 for a type that gives neither: such a format is never streamed.
DWORD StreamByteRate(const AM_MEDIA_TYPE& mt);

// One second of audio in bytes: the largest of the average rate, nBlockAlign x nSamplesPerSec
// and wBitsPerSample x nChannels x nSamplesPerSec / 8, held to what a LONG can say.
LONG OneSecondOfAudio(const WAVEFORMATEX& wfx);
