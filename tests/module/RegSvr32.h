// The system's registration tool, run on the module as a user runs it.
#pragma once

#include "tests/module/ConsoleProgram.h"
#include "tests/module/ModuleFile.h"

namespace dv_test {

// regsvr32 /s <module>, or with bUnregister regsvr32 /u /s <module>; exit code 0 on success.
inline ProgramRun RunRegSvr32(bool bUnregister) {
    std::vector<std::wstring> arguments = {L"/s", ModulePathBesideExecutable()};
    if (bUnregister) {
        arguments.insert(arguments.begin(), L"/u");
    }
    return RunProgram(L"regsvr32.exe", arguments, 60000);
}

} // namespace dv_test
