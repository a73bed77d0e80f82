// The source filter's identity, shared with the module that registers and creates it.
#pragma once

#include "platform/com.h"

// {B5A463DF-4016-4C34-AA4F-48EC1B51C73F}
inline constexpr CLSID CLSID_TulvaneSource = {
    0xb5a463df, 0x4016, 0x4c34, {0xaa, 0x4f, 0x48, 0xec, 0x1b, 0x51, 0xc7, 0x3f}};

// The name under which programs list the device.
inline constexpr WCHAR SOURCE_FILTER_NAME[] = L"Dravenholt Virtual Audio Card";
