// What the module tells the system about its two filters: the setup records the base classes'
// registration enters in the default filter category, and the records of the device categories
// in which programs pick an audio input or output.
#pragma once

#include "baseclasses/CFactoryTemplate.h"

extern const AMOVIESETUP_FILTER g_sudSink;
extern const AMOVIESETUP_FILTER g_sudSource;

// The source as an audio capture device: one output pin of the capture category, any audio.
REGFILTER2 CaptureRegistration();
// A version 1 record of a filter's setup record, as the default category holds it.
REGFILTER2 SetupRegistration(const AMOVIESETUP_FILTER& setup);
