// The panel's named mutex and the hand-over to a running panel.
#include "panel/window/CSingleInstance.h"

namespace {

constexpr const wchar_t* kMutexName = L"Local\\Dravenholt Virtual Audio Card Panel";
// A first panel holds the mutex a moment before its window exists.
constexpr DWORD kFindWindowMs = 2000;
constexpr DWORD kFindWindowStepMs = 50;

} // namespace

CSingleInstance::CSingleInstance(LPCWSTR pszWindowClass)
    : m_pszWindowClass(pszWindowClass), m_hMutex(CreateMutexW(nullptr, FALSE, kMutexName)),
      m_bAnotherRuns(m_hMutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {}

CSingleInstance::~CSingleInstance() {
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
    }
}

bool CSingleInstance::First() {
    // Without the mutex the panel runs anyway: a second window is better than none.
    if (!m_bAnotherRuns) {
        return true;
    }
    for (DWORD dwWaited = 0; dwWaited < kFindWindowMs; dwWaited += kFindWindowStepMs) {
        const HWND hwnd = FindWindowW(m_pszWindowClass, nullptr);
        if (hwnd != nullptr) {
            ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
            SetForegroundWindow(hwnd);
            return false;
        }
        Sleep(kFindWindowStepMs);
    }
    return false;
}
