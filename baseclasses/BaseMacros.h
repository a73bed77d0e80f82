// The small macros the base classes and the filters built on them share.
#pragma once

#include "platform/win32.h"

// Returns ret from the calling function when p is null.
#define CheckPointer(p, ret)                                                                       \
    do {                                                                                           \
        if ((p) == nullptr) {                                                                      \
            return (ret);                                                                          \
        }                                                                                          \
    } while (0)

// Object names exist for diagnostics only; none is kept.
#define NAME(x) (static_cast<LPCTSTR>(nullptr))
