// The COM API the system uses: the system's own on Windows, our stand-in elsewhere. Both bring
// the kernel API with them, as the Windows headers do.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <objbase.h>
#include <oleauto.h>
#include <ocidl.h>
#else
#include "platform/linux/com.h"
#endif
