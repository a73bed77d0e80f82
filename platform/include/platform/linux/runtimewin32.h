// Win32 calls the Linux runtime provides on top of the kernel stand-in: the registry, and the
// unnamed semaphores the reference clock's periodic advises release.
#pragma once

#include "platform/linux/registry.h"
#include "platform/linux/handles.h"

// An unnamed semaphore of one process; a name is refused (ERROR_NOT_SUPPORTED).
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                        LONG lMaximumCount, LPCWSTR lpName);
// FALSE with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* lpPreviousCount);
