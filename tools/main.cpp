// vacard: plays into and records from the Dravenholt Virtual Audio Card, as an application.
#include "tools/CVacardTool.h"
#include "tools/console/CConsole.h"
#include "tools/console/CInterruptSignal.h"
#include "tools/console/Text.h"

#include <string>
#include <vector>

namespace {

int RunTool(std::vector<std::wstring> words) {
    CInterruptSignal::Install();
    CConsole console;
    const int code = CVacardTool().Run(words, console);
    CInterruptSignal::Finished();
    return code;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return RunTool(std::vector<std::wstring>(argv + 1, argv + argc));
}
#else
int main(int argc, char** argv) {
    std::vector<std::wstring> words;
    for (int i = 1; i < argc; ++i) {
        words.push_back(FromUtf8(argv[i]));
    }
    return RunTool(words);
}
#endif
