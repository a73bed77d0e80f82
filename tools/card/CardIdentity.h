// What any application knows of the card: its class identifiers, names and module file. The tool
// meets the card only through these, COM and the DirectShow runtime.
#pragma once

#include "platform/com.h"

// {1A2673B0-553E-4027-AECC-839405468950}
static const CLSID CLSID_CardSink = {
    0x1a2673b0, 0x553e, 0x4027, {0xae, 0xcc, 0x83, 0x94, 0x05, 0x46, 0x89, 0x50}};
// {B5A463DF-4016-4C34-AA4F-48EC1B51C73F}
static const CLSID CLSID_CardSource = {
    0xb5a463df, 0x4016, 0x4c34, {0xaa, 0x4f, 0x48, 0xec, 0x1b, 0x51, 0xc7, 0x3f}};

constexpr const wchar_t* CARD_NAME = L"Dravenholt Virtual Audio Card";
constexpr const wchar_t* CARD_SINK_NAME = L"Dravenholt Virtual Audio Card Sink";
// A program loads the module of its own bitness.
constexpr const wchar_t* CARD_MODULE_FILE = sizeof(void*) == 4
                                                ? L"Dravenholt_Virtual_Audio_Card_x86.ax"
                                                : L"Dravenholt_Virtual_Audio_Card_x64.ax";
// The channel both filters use, and the section and header-mutex names formed from it.
constexpr const wchar_t* CARD_CHANNEL_NAME = L"AudioStream1";
constexpr const wchar_t* CARD_SECTION_NAME = L"X64AudioStream1";
