// The test filters entered as COM classes served by the runtime test module (next to the test
// executable), and removed again with everything below their class keys.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"

#include <string>

class RuntimeTestClasses {
public:
    RuntimeTestClasses();
    ~RuntimeTestClasses();
    RuntimeTestClasses(const RuntimeTestClasses&) = delete;
    RuntimeTestClasses& operator=(const RuntimeTestClasses&) = delete;

    bool Registered() const { return m_bRegistered; }
    static std::wstring ModulePath();
    // Enters one class with the given server path; false when the registry refused.
    static bool Register(REFCLSID clsid, const std::wstring& server);
    static void Unregister(REFCLSID clsid);

private:
    bool m_bRegistered;
};
