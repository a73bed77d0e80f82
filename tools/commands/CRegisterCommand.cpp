// vacard register and unregister: calls the card module's entry points and shows the result.
#include "tools/commands/CRegisterCommand.h"

#include "tools/card/CModuleRegistration.h"
#include "tools/card/CardIdentity.h"
#include "tools/com/CComApartment.h"
#include "tools/console/ResultText.h"
#include "tools/filters/CDeviceList.h"

namespace {

// A GUID in braces takes 38 characters, 39 with the terminating null, so the 40 of the buffer hold
// it whole.
std::wstring ClassText(REFCLSID clsid) {
    WCHAR szClsid[40];
    StringFromGUID2(clsid, szClsid, 40);
    return szClsid;
}

} // namespace

// One class serves both commands: the flag picks the name and the help texts here, and later the
// entry point that Run asks for.
CRegisterCommand::CRegisterCommand(bool bRegister) : m_bRegister(bRegister) {
    m_syntax.name = bRegister ? L"register" : L"unregister";
    m_syntax.operands = L"[MODULE]";
    m_syntax.summary = bRegister ? L"register the card's module with the system"
                                 : L"remove the card's registration";
    m_syntax.minOperands = 0;
    m_syntax.maxOperands = 1;
    m_syntax.details =
        std::wstring(L"Loads the module (by default ") + CARD_MODULE_FILE +
        L" next to vacard)\nand calls its " +
        (bRegister ? L"DllRegisterServer" : L"DllUnregisterServer") +
        L", as regsvr32 does. On Windows this needs an\nadministrator command prompt.";
}

// Reads the outcome back from the system instead of repeating what the module returned: first each
// filter's class in the registry, then the list of capture devices. Whatever is missing is only
// printed, and Run still returns EXIT_DONE.
void CRegisterCommand::ReportRegistered(const std::wstring& module, COutput& out) const {
    out.Line(L"Registered " + module + L":");
    const struct {
        const wchar_t* role;
        const wchar_t* name;
        const CLSID* clsid;
    } filters[] = {{L"sink  ", CARD_SINK_NAME, &CLSID_CardSink},
                   {L"source", CARD_NAME, &CLSID_CardSource}};
    for (const auto& filter : filters) {
        const std::wstring server = CModuleRegistration::RegisteredServer(*filter.clsid);
        std::wstring note;
        if (server.empty()) {
            note = L"  (its class is missing from the registry)";
        } else if (lstrcmpiW(server.c_str(), module.c_str()) != 0) {
            // The paths are compared as text without regard to case, so two spellings of one file
            // that differ in more than case are reported as different modules.
            note = L"  (its class names another module: " + server + L")";
        }
        out.Line(std::wstring(L"  ") + filter.role + L"  \"" + filter.name + L"\" " +
                 ClassText(*filter.clsid) + note);
    }
    // Declared before the device list and so destroyed after it: the apartment must outlast the
    // list used within it.
    const CComApartment com;
    CDeviceList devices;
    // The card is sought only after a successful enumeration; a failed one gives the same
    // "missing" line.
    const bool bListed = SUCCEEDED(devices.Enumerate(CLSID_AudioInputDeviceCategory)) &&
                         devices.FindCard() != nullptr;
    out.Line(bListed ? L"The source is listed among the audio capture devices."
                     : L"The source is missing from the audio capture devices.");
}

int CRegisterCommand::Run(const CArguments& args, COutput& out) {
    const std::wstring path =
        args.Operands().empty() ? CModuleRegistration::DefaultModulePath() : args.Operands()[0];
    // Taken before the module is called, because that call changes the registry. One class is
    // enough to count as registered, so unregister still goes ahead when only half of a
    // registration is left.
    const bool bWasRegistered = !CModuleRegistration::RegisteredServer(CLSID_CardSink).empty() ||
                                !CModuleRegistration::RegisteredServer(CLSID_CardSource).empty();
    // A module named on the command line is loaded all the same: its problems are named.
    if (!m_bRegister && !bWasRegistered && args.Operands().empty()) {
        out.Line(L"The card is not registered: there is nothing to remove.");
        return EXIT_DONE;
    }
    // Starts as the path asked for, so the messages below have a name to show even if Call leaves
    // it unchanged.
    std::wstring module = path;
    std::wstring problem;
    bool bCalled = false;
    const HRESULT hr = CModuleRegistration::Call(path, m_bRegister, &module, &bCalled, &problem);
    // For unregister, "file not found" counts as done only if bCalled says the entry point was
    // reached. With bCalled false the same code goes on to the failure branch below.
    if (!m_bRegister && bCalled && hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        out.Line(L"Unregistered " + module + L" (its capture device entry was already gone).");
        return EXIT_DONE;
    }
    if (FAILED(hr)) {
        out.Error(L"vacard " + m_syntax.name + L": " + problem + L".");
        return EXIT_FAILED;
    }
    if (m_bRegister && bWasRegistered) {
        out.Line(L"The card was registered already; its registration is renewed.");
    }
    if (m_bRegister) {
        ReportRegistered(module, out);
    } else {
        out.Line(L"Unregistered " + module +
                 L": both filters and the capture device entry are "
                 L"gone.");
    }
    return EXIT_DONE;
}
