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

    // The state's levels and channel labels; the window repaints only when its picture would
    // change: levels that differ by less than a pixel and a tenth of a dB look the same.
    static void Show(HWND hwnd, const CCardState& state);

private:
    struct Bar {
        std::wstring label;
        ChannelLevel level;
        // The same label, figures, bar ends and hold mark on a bar of cxBar pixels.
        bool LooksLike(const Bar& other, int cxBar) const;
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    bool LooksLikeShown(const std::vector<Bar>& bars) const;
    void Paint(HWND hwnd, HDC hdc);
    // Returns the width of the bar it drew.
    int PaintBar(HDC hdc, const RECT& rcBar, const Bar& bar) const;

    std::vector<Bar> m_bars;
    int m_cxBar = 0;         // of the last picture
    HFONT m_hFont = nullptr; // the parent's, given with WM_SETFONT
};
