// One panel per session: the first start holds a named mutex; a second one brings the first
// one's window to the front and ends.
#pragma once

#include "platform/win32.h"

class CSingleInstance {
public:
    explicit CSingleInstance(LPCWSTR pszWindowClass);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True for the first start. Otherwise the running panel's window is shown and brought to
    // the front (waiting at most a couple of seconds for a panel that is still starting).
    bool First();

private:
    LPCWSTR m_pszWindowClass;
    HANDLE m_hMutex;
    bool m_bAnotherRuns;
};
