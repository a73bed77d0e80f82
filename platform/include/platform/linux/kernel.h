// Linux stand-in for the Win32 kernel API: handles, last error, named sections and mutexes,
// events, threads, waits, critical sections, interlocked operations, time and text conversion.
#pragma once

#include "platform/linux/types.h"
#include "platform/linux/lasterror.h"
