// The panel's main window: the card's state in words, the meter, the settings and "Listen",
// laid out for the window's DPI and driven by the keyboard (tab order, mnemonics, Alt+F4). A
// 100 ms timer refreshes the model and sets only the controls whose text or state changed.
#pragma once

#include "panel/model/CCardWatcher.h"
#include "panel/window/CListenGraph.h"

#include "platform/win32.h"

#include <map>
#include <string>
#include <vector>

class CPanelWindow {
public:
    static constexpr const wchar_t* CLASS_NAME = L"DravenholtVirtualAudioCardPanel";
    static constexpr const wchar_t* TITLE = L"Dravenholt Virtual Audio Card Panel";

    static bool Register(HINSTANCE hInstance);
    // The window, shown; null when it could not be made.
    static HWND Create(HINSTANCE hInstance, int nCmdShow);

private:
    CPanelWindow();
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT uMsg, WPARAM wParam, LPARAM lParam);

    void CreateControls();
    void Layout();
    void UseDpi(UINT dpi);
    int Scale(int value) const;
    void Refresh();
    void SetText(int id, const std::wstring& text);
    void ShowSettings(const CCardSettingsState& settings);
    void OnCommand(int id, int code);
    void ChangeSetting(HRESULT hr);
    void ToggleListening();
    void Close();

    HWND m_hwnd = nullptr;
    UINT m_dpi = 96;
    HFONT m_hFont = nullptr;
    CCardWatcher m_watcher;
    CListenGraph m_listen;
    // What the controls show, so that a refresh sets only what changed.
    std::map<int, std::wstring> m_shownText;
    CCardSettingsState m_shownSettings;
    bool m_bSettingsShown = false;
    std::vector<std::wstring> m_formats; // the idle format combo's items
    HWND m_hwndFocus = nullptr;          // the control to give the focus back to on activation
};
