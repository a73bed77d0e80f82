// The DirectShow declarations the system uses: the SDK's on Windows, our stand-in elsewhere.
#pragma once

#ifdef _WIN32
#include "platform/com.h"
#include <dshow.h>
#include <ks.h>
#include <ksmedia.h>
#include <ksproxy.h>
#include <mmreg.h>
#include <uuids.h>
// Documented for IMediaEventEx::SetNotifyFlags but missing from the cross compiler's headers.
#ifndef AM_MEDIAEVENT_NONOTIFY
#define AM_MEDIAEVENT_NONOTIFY 0x01
#endif
#else
#include "platform/linux/dshow.h"
#endif
