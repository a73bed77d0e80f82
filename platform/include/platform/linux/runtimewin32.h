// Win32 calls the Linux runtime provides on top of the kernel stand-in: the registry.
#pragma once

#include "platform/linux/registry.h"
#include "platform/linux/handles.h"
