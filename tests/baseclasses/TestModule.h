// The template table this test executable provides as its module: classes whose creation
// succeeds or fails in each of the ways the class factory must handle.
#pragma once

#include "baseclasses/CFactoryTemplate.h"

namespace testmodule {

// {6B0E3E51-7C1A-4F4B-9C52-2D1F0A8E4B11}
constexpr GUID CLSID_Persist = {
    0x6b0e3e51, 0x7c1a, 0x4f4b, {0x9c, 0x52, 0x2d, 0x1f, 0x0a, 0x8e, 0x4b, 0x11}};
// Creation gives NULL and leaves the result at S_OK.
constexpr GUID CLSID_NullObject = {
    0x6b0e3e52, 0x7c1a, 0x4f4b, {0x9c, 0x52, 0x2d, 0x1f, 0x0a, 0x8e, 0x4b, 0x11}};
// Creation gives NULL with E_ACCESSDENIED.
constexpr GUID CLSID_NullWithFailure = {
    0x6b0e3e53, 0x7c1a, 0x4f4b, {0x9c, 0x52, 0x2d, 0x1f, 0x0a, 0x8e, 0x4b, 0x11}};
// Creation gives an object together with E_ABORT.
constexpr GUID CLSID_FailedObject = {
    0x6b0e3e54, 0x7c1a, 0x4f4b, {0x9c, 0x52, 0x2d, 0x1f, 0x0a, 0x8e, 0x4b, 0x11}};
// Not in the table.
constexpr GUID CLSID_Unknown = {
    0x6b0e3e5f, 0x7c1a, 0x4f4b, {0x9c, 0x52, 0x2d, 0x1f, 0x0a, 0x8e, 0x4b, 0x11}};

extern const WCHAR kPersistName[];
extern const AMOVIESETUP_FILTER kPersistSetup;

// Objects made by the table that have been destroyed.
extern int g_cDestroyed;
// The last calls of the entries' init routines: +1 for loading, -1 for unloading, per entry.
extern int g_iInitBalance;

} // namespace testmodule
