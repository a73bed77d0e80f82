#include "panel/window/WindowClass.h"

bool RegisterWindowClass(HINSTANCE hInstance, LPCWSTR pszName, WNDPROC pfnWindowProc,
                         HBRUSH hbrBackground) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = pfnWindowProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hbrBackground = hbrBackground;
    wc.lpszClassName = pszName;
    return RegisterClassExW(&wc) != 0;
}
