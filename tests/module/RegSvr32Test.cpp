// The module registered and unregistered by the system's regsvr32, as a user does it.
#include "tests/module/ModuleClasses.h"
#include "tests/module/RegSvr32.h"
#include "tests/module/SystemRegistration.h"

#include <gtest/gtest.h>

using namespace dv_test;

namespace {

class RegSvr32Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override {
        // Undoes a registration that a failed assertion left behind. After a complete test it is
        // one more repeat, and its failure is ignored.
        RunRegSvr32(true);
        CoUninitialize();
    }
};

TEST_F(RegSvr32Test, RegistersTheCardAndUnregistersItAgain) {
    const ProgramRun registered = RunRegSvr32(false);
    ASSERT_TRUE(registered.bFinished);
    ASSERT_EQ(0u, registered.dwExitCode) << registered.output;
    std::wstring server;
    ASSERT_TRUE(
        ReadRegistryString(ClassKey(kSourceClassId) + L"\\InprocServer32", nullptr, &server));
    // Windows file names ignore case, so a path that differs only in case still names the same
    // module.
    EXPECT_EQ(0, lstrcmpiW(ModulePathBesideExecutable().c_str(), server.c_str())) << server;
    // Each check builds a new DeviceCategory, because the list is taken at construction and an
    // older one would not show a later change.
    EXPECT_EQ(1, DeviceCategory(CLSID_AudioInputDeviceCategory).Count(kSourceName, kSourceClassId));
    EXPECT_EQ(1, DeviceCategory(CLSID_AudioRendererCategory).Count(kSinkName, kSinkClassId));

    const ProgramRun unregistered = RunRegSvr32(true);
    ASSERT_TRUE(unregistered.bFinished);
    EXPECT_EQ(0u, unregistered.dwExitCode) << unregistered.output;
    EXPECT_FALSE(RegistryKeyExists(ClassKey(kSourceClassId)));
    EXPECT_FALSE(RegistryKeyExists(ClassKey(kSinkClassId)));
    EXPECT_EQ(0, DeviceCategory(CLSID_AudioInputDeviceCategory).Count(kSourceName, kSourceClassId));
    EXPECT_EQ(0, DeviceCategory(CLSID_AudioRendererCategory).Count(kSinkName, kSinkClassId));

    // regsvr32 turns a failure of DllUnregisterServer into a non-zero exit code, so the user sees
    // that there was nothing left to remove.
    const ProgramRun again = RunRegSvr32(true);
    ASSERT_TRUE(again.bFinished);
    EXPECT_NE(0u, again.dwExitCode) << "the missing capture entry is reported as a failure";
}

} // namespace
