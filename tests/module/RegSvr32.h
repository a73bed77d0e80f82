// The system's registration tool, run on the module as a user runs it.
#pragma once

#include "tests/module/ConsoleProgram.h"
#include "tests/module/ModuleFile.h"

namespace dv_test {

// <regsvr32> /s <module>, or with bUnregister <regsvr32> /u /s <module>; exit code 0 on success.
// regsvr32 is the program of the module's bitness.
inline ProgramRun RunRegSvr32(const std::wstring& regsvr32, const std::wstring& module,
                              bool bUnregister) {
    std::vector<std::wstring> arguments = {L"/s", module};
    if (bUnregister) {
        arguments.insert(arguments.begin(), L"/u");
    }
    return RunProgram(regsvr32, arguments, 60000);
}

// The module beside the test executable, with the regsvr32 of the test's own bitness.
inline ProgramRun RunRegSvr32(bool bUnregister) {
    return RunRegSvr32(L"regsvr32.exe", ModulePathBesideExecutable(), bUnregister);
}

} // namespace dv_test
