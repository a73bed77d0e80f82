// The Win32 kernel API the system uses: the system's own on Windows, our stand-in elsewhere.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/linux/kernel.h"
#endif
