// The meter: a child window that draws one bar per channel (RMS filled, the peak over it, the
// hold as a mark) on a scale of -60 to 0 dBFS, with each channel's levels in figures. It draws
// only what it is given and repaints only when that changed.
#pragma once

#include "panel/model/CCardState.h"

#include "platform/win32.h"

#include <string>
#include <vector>

class CMeterView {
public:
    static constexpr const wchar_t* CLASS_NAME = L"DravenholtPanelMeter";
    static bool Register(HINSTANCE hInstance);

    // The state's levels and channel labels; the window repaints when they differ from what
    // it shows.
    static void Show(HWND hwnd, const CCardState& state);

private:
    struct Bar {
        std::wstring label;
        ChannelLevel level;
        bool operator==(const Bar& other) const;
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void Paint(HWND hwnd, HDC hdc) const;
    void PaintBar(HDC hdc, const RECT& rcBar, const Bar& bar) const;

    std::vector<Bar> m_bars;
    HFONT m_hFont = nullptr; // the parent's, given with WM_SETFONT
};
