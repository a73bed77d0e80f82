// What the module needs to list and register the sink filter: its class identifier and the name
// it is shown by.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"

// {1A2673B0-553E-4027-AECC-839405468950}
static const GUID CLSID_TulvaneSink = {
    0x1a2673b0, 0x553e, 0x4027, {0xae, 0xcc, 0x83, 0x94, 0x05, 0x46, 0x89, 0x50}};

constexpr const WCHAR* TULVANE_SINK_NAME = L"Dravenholt Virtual Audio Card Sink";
