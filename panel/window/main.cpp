// vacard-panel: the card's control panel. One per session; its window's thread is the only one
// of ours, in a single-threaded COM apartment for the listen graph. It ends with exit code 0
// once its window is closed.
#include "panel/window/CPanelWindow.h"
#include "panel/window/CSingleInstance.h"

#include "platform/com.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int nCmdShow) {
    CSingleInstance instance(CPanelWindow::CLASS_NAME);
    if (!instance.First()) {
        return 0;
    }
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 1;
    const HWND hwnd =
        CPanelWindow::Register(hInstance) ? CPanelWindow::Create(hInstance, nCmdShow) : nullptr;
    if (hwnd != nullptr) {
        MSG msg;
        BOOL bGot;
        while ((bGot = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
            // Tab, the arrows within a group and the mnemonics, as in a dialog.
            if (!IsDialogMessageW(hwnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        exitCode = bGot == 0 ? static_cast<int>(msg.wParam) : 1;
    }
    if (SUCCEEDED(hrCom)) {
        CoUninitialize();
    }
    return exitCode;
}
