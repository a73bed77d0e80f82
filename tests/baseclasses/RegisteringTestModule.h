// The class the registering test module serves.
#pragma once

#include "platform/com.h"

// {6B0E3E60-7C1A-4F4B-9C52-2D1F0A8E4B11}
constexpr GUID CLSID_RegisteringTestObject = {
    0x6b0e3e60, 0x7c1a, 0x4f4b, {0x9c, 0x52, 0x2d, 0x1f, 0x0a, 0x8e, 0x4b, 0x11}};
