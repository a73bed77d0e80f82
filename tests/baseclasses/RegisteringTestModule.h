// The classes the registering test module serves: a filter with a setup record, and a plain
// object without one.
#pragma once

#include "platform/com.h"

// {6B0E3E60-7C1A-4F4B-9C52-2D1F0A8E4B11}
constexpr GUID CLSID_RegisteringTestObject = {
    0x6b0e3e60, 0x7c1a, 0x4f4b, {0x9c, 0x52, 0x2d, 0x1f, 0x0a, 0x8e, 0x4b, 0x11}};
// {6B0E3E61-7C1A-4F4B-9C52-2D1F0A8E4B11}
constexpr GUID CLSID_RegisteringTestPlainObject = {
    0x6b0e3e61, 0x7c1a, 0x4f4b, {0x9c, 0x52, 0x2d, 0x1f, 0x0a, 0x8e, 0x4b, 0x11}};

constexpr WCHAR kRegisteringTestObjectName[] = L"Dravenholt Registering Test Object";
constexpr WCHAR kRegisteringTestPlainObjectName[] = L"Dravenholt Registering Test Plain Object";
