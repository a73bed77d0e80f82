// vacard devices: prints the audio capture devices the system lists.
#include "tools/commands/CDevicesCommand.h"

#include "tools/com/CComApartment.h"
#include "tools/console/ResultText.h"
#include "tools/filters/CDeviceList.h"

CDevicesCommand::CDevicesCommand() {
    m_syntax.name = L"devices";
    m_syntax.summary = L"list the audio capture devices, marking the card";
    // No operands and no options are declared, so Run leaves its arguments unnamed.
    m_syntax.minOperands = 0;
    m_syntax.maxOperands = 0;
    m_syntax.details = L"Lists what capture programs offer as microphones. Fails (exit code 1) "
                       L"when the card\nis not among them.";
}

int CDevicesCommand::Run(const CArguments&, COutput& out) {
    // Declared before the device list and so destroyed after it, which keeps COM initialised while
    // the list lets go of what it holds.
    const CComApartment com;
    CDeviceList devices;
    // The list is read only once COM is ready, and either failure ends in the same message.
    const HRESULT hr =
        FAILED(com.Result()) ? com.Result() : devices.Enumerate(CLSID_AudioInputDeviceCategory);
    if (FAILED(hr)) {
        out.Error(L"vacard devices: cannot list the audio capture devices: " + DescribeResult(hr) +
                  L".");
        return EXIT_FAILED;
    }
    if (devices.Devices().empty()) {
        out.Line(L"No audio capture devices are registered.");
    } else {
        out.Line(L"Audio capture devices:");
    }
    for (const CDeviceList::Device& device : devices.Devices()) {
        const bool bCard = CDeviceList::IsCard(device);
        // Both prefixes are four characters wide, so the names line up whether marked or not.
        out.Line((bCard ? L"  * " : L"    ") + (device.name.empty() ? L"(no name)" : device.name) +
                 (bCard ? L"   <- this card" : L""));
    }
    // Tested after the listing, so the user sees what is there even when the command fails. An
    // empty list ends here too, with exit code 1.
    if (devices.FindCard() == nullptr) {
        out.Error(L"vacard devices: the card is not registered: run 'vacard register'.");
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}
