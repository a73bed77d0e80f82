// Picking vacard's command from the command line, parsing its arguments and running it.
#include "tools/CVacardTool.h"

#include "tools/commands/CCheckCommand.h"
#include "tools/commands/CConfigCommand.h"
#include "tools/commands/CDevicesCommand.h"
#include "tools/commands/CPlayCommand.h"
#include "tools/commands/CRecordCommand.h"
#include "tools/commands/CRegisterCommand.h"
#include "tools/commands/CStatusCommand.h"
#include "tools/console/CQuietOutput.h"
#include "tools/console/Text.h"

#include "platform/objectnamespace.h"

// Turns the words of the command line into one run of a command object and gives back the exit
// code. The constructor fills m_commands, which owns the commands; Run answers help and --version
// first, then finds the command, parses its arguments and hands it the output. A wrong command
// line ends before any command runs.
#define DV_WIDEN(text) L##text
// Two steps are needed because L## pastes its argument unexpanded: DV_WIDEN(DV_VERSION) alone
// would give LDV_VERSION, while DV_WIDE expands the macro first and then widens the literal.
#define DV_WIDE(text) DV_WIDEN(text)

// The order here is the order in which Usage lists the commands. Register and unregister are one
// class told apart by its flag.
CVacardTool::CVacardTool() {
    m_commands.emplace_back(new CPlayCommand);
    m_commands.emplace_back(new CRecordCommand);
    m_commands.emplace_back(new CDevicesCommand);
    m_commands.emplace_back(new CRegisterCommand(true));
    m_commands.emplace_back(new CRegisterCommand(false));
    m_commands.emplace_back(new CStatusCommand);
    m_commands.emplace_back(new CCheckCommand);
    m_commands.emplace_back(new CConfigCommand);
}

CCommand* CVacardTool::Find(const std::wstring& name) const {
    for (const auto& command : m_commands) {
        if (command->Syntax().name == name) {
            return command.get();
        }
    }
    return nullptr;
}

std::wstring CVacardTool::Usage() const {
    std::wstring text = L"Usage: vacard COMMAND [arguments]\n\n"
                        L"Plays into and records from the Dravenholt Virtual Audio Card.\n\n"
                        L"Commands:\n";
    for (const auto& command : m_commands) {
        const std::wstring& name = command->Syntax().name;
        // Pads the name to 12 characters so that the summaries line up: "unregister" has 10 and
        // gets 2 spaces. A name longer than 12 would wrap the unsigned subtraction, so names must
        // stay within it.
        text +=
            L"  " + name + std::wstring(12 - name.size(), L' ') + command->Syntax().summary + L"\n";
    }
    text += L"\n'vacard COMMAND --help' tells more of each; 'vacard --version' tells the "
            L"version. Exit codes: 0 done, 1 failed, 2 wrong command line.\n";
    return text;
}

int CVacardTool::Run(const std::vector<std::wstring>& words, COutput& out) {
    if (words.empty() || words[0] == L"--help" || words[0] == L"-h" || words[0] == L"help") {
        // "help register" shows that command's usage; an unknown name after help falls back to the
        // general text. With no words at all the same text is shown, but the code is EXIT_USAGE.
        const CCommand* pCommand = words.size() > 1 ? Find(words[1]) : nullptr;
        out.Line(pCommand ? CArguments::Usage(pCommand->Syntax()) : Usage());
        return words.empty() ? EXIT_USAGE : EXIT_DONE;
    }
    if (words[0] == L"--version") {
        out.Line(L"vacard " DV_WIDE(DV_VERSION) L", Dravenholt Virtual Audio Card");
        return EXIT_DONE;
    }
    CCommand* pCommand = Find(words[0]);
    if (pCommand == nullptr) {
        out.Error(L"vacard: unknown command '" + words[0] + L"'. Try 'vacard --help'.");
        return EXIT_USAGE;
    }
    CArguments args;
    std::wstring problem;
    if (!args.Parse(pCommand->Syntax(), std::vector<std::wstring>(words.begin() + 1, words.end()),
                    &problem)) {
        out.Error(L"vacard " + words[0] + L": " + problem + L". Try 'vacard " + words[0] +
                  L" --help'.");
        return EXIT_USAGE;
    }
    // Answered before the namespace check below, so help works even when that variable is set
    // wrongly.
    if (args.HelpAsked()) {
        out.Line(CArguments::Usage(pCommand->Syntax()));
        return EXIT_DONE;
    }
    // Natively every object of the card would fail, each with a code that names no cause.
    if (const char* pszSpace = UnusableObjectNamespace()) {
        out.Error(
            L"vacard " + words[0] + L": " DV_WIDE(OBJECT_NAMESPACE_VARIABLE) L"=" +
            FromUtf8(pszSpace) +
            L" cannot name the card's objects: it takes " DV_WIDE(OBJECT_NAMESPACE_RULE) L".");
        return EXIT_USAGE;
    }
    // Handled here for whichever command runs. The wrapper lives only until Run returns, and the
    // errors above go to out itself, so --quiet does not touch them.
    if (args.Has(L"--quiet")) {
        CQuietOutput quiet(out);
        return pCommand->Run(args, quiet);
    }
    return pCommand->Run(args, out);
}
