// Registering one of the panel's window classes: an arrow cursor, the application's icon and
// the background given (none for a window that paints all of itself).
#pragma once

#include "platform/win32.h"

bool RegisterWindowClass(HINSTANCE hInstance, LPCWSTR pszName, WNDPROC pfnWindowProc,
                         HBRUSH hbrBackground);
