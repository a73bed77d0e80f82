// A vacard command in a process of the tests' own, so that a test can end it as Ctrl-C does
// on every build and ask what it holds of the system while it runs.
//
//   card_user_child WORDS...     runs "vacard WORDS...", its output on standard output
//
// Lines on standard input meanwhile:
//   interrupt    Ctrl-C, as the command sees it: a player stops, a recorder finishes its files
//   figures      reports "figures <resident bytes> <handles>"
// The exit code is the command's.
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessFigures.h"
#include "tools/CVacardTool.h"
#include "tools/console/CConsole.h"
#include "tools/console/CInterruptSignal.h"
#include "tools/console/Text.h"

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Blocks on standard input for the whole run; the process ends without waiting for it.
void FollowCommands() {
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("interrupt", 0) == 0) {
            CInterruptSignal::Raise();
        } else if (line.rfind("figures", 0) == 0) {
            dv_test::Report("figures " + dv_test::FormatFigures(dv_test::CurrentProcessFigures()));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::wstring> words;
    for (int i = 1; i < argc; ++i) {
        words.push_back(FromUtf8(argv[i]));
    }
    CInterruptSignal::Install();
    std::thread(FollowCommands).detach();
    CConsole console;
    const int code = CVacardTool().Run(words, console);
    CInterruptSignal::Finished();
    return code;
}
