// The classes the module serves, as the outside world knows them: identifiers and names are
// stated here as programs and users rely on them, not taken from the filters' headers.
#pragma once

#include "platform/com.h"

namespace dv_test {

// {1A2673B0-553E-4027-AECC-839405468950}
constexpr CLSID kSinkClassId = {
    0x1a2673b0, 0x553e, 0x4027, {0xae, 0xcc, 0x83, 0x94, 0x05, 0x46, 0x89, 0x50}};
// {B5A463DF-4016-4C34-AA4F-48EC1B51C73F}
constexpr CLSID kSourceClassId = {
    0xb5a463df, 0x4016, 0x4c34, {0xaa, 0x4f, 0x48, 0xec, 0x1b, 0x51, 0xc7, 0x3f}};

constexpr const WCHAR* kSinkName = L"Dravenholt Virtual Audio Card Sink";
constexpr const WCHAR* kSourceName = L"Dravenholt Virtual Audio Card";

struct ModuleClass {
    const CLSID* pClsid;
    const WCHAR* pszName;
};
constexpr ModuleClass kModuleClasses[] = {{&kSinkClassId, kSinkName},
                                          {&kSourceClassId, kSourceName}};

} // namespace dv_test
