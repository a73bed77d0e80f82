// Linux stand-in for the Win32 kernel API: handles, last error, named sections and mutexes,
// events, threads, waits, critical sections, interlocked operations, time, text conversion and
// loadable modules.
#pragma once

#include "platform/linux/types.h"
#include "platform/linux/lasterror.h"
#include "platform/linux/handles.h"
#include "platform/linux/synch.h"
#include "platform/linux/threads.h"
#include "platform/linux/interlocked.h"
#include "platform/linux/timing.h"
#include "platform/linux/text.h"
#include "platform/linux/sections.h"
#include "platform/linux/modules.h"
#include "platform/linux/runtimewin32.h"
