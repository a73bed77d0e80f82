#include "module/SetupRecords.h"

#include "sink/SinkClassId.h"
#include "source/SourceIds.h"

namespace {

// Any audio: the source offers whatever format the channel's writer published.
const AMOVIESETUP_MEDIATYPE kAudioType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};

// The pin record's name field is not const in the system's declaration.
WCHAR g_wszOutputPin[] = L"Output";

const AMOVIESETUP_PIN kOutputPin = {
    g_wszOutputPin, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAudioType,
};

const REGFILTERPINS2 kCapturePin = {
    REG_PINFLAG_B_OUTPUT, 1, 1, &kAudioType, 0, nullptr, &PIN_CATEGORY_CAPTURE,
};

} // namespace

// MERIT_DO_NOT_USE: programs find the filters by category or name; no graph builder should ever
// pick them by itself.
const AMOVIESETUP_FILTER g_sudSink = {&CLSID_TulvaneSink, TULVANE_SINK_NAME, MERIT_DO_NOT_USE, 0,
                                      nullptr};
const AMOVIESETUP_FILTER g_sudSource = {&CLSID_TulvaneSource, SOURCE_FILTER_NAME, MERIT_DO_NOT_USE,
                                        1, &kOutputPin};

REGFILTER2 CaptureRegistration() {
    REGFILTER2 rf2 = {};
    rf2.dwVersion = 2;
    rf2.dwMerit = MERIT_DO_NOT_USE;
    rf2.cPins2 = 1;
    rf2.rgPins2 = &kCapturePin;
    return rf2;
}

REGFILTER2 SetupRegistration(const AMOVIESETUP_FILTER& setup) {
    REGFILTER2 rf2 = {};
    rf2.dwVersion = 1;
    rf2.dwMerit = setup.dwMerit;
    rf2.cPins = setup.nPins;
    rf2.rgPins = setup.lpPin;
    return rf2;
}
