// Drawing the meter with GDI, through a bitmap so that the 10 updates a second do not flicker.
#include "panel/window/CMeterView.h"

#include "panel/window/WindowClass.h"
#include "tools/console/Text.h"

#include <cmath>

namespace {

// Draws a row for each channel with its label, bar and figures. Show copies the labels and levels
// of a card state into the view object kept in the window's user data, and asks for a repaint only
// when they differ; WM_PAINT later draws from that copy. WindowProc makes the object at
// WM_NCCREATE and deletes it at WM_NCDESTROY, so it lives as long as its window. Paint composes
// the rows in a memory bitmap and copies it to the screen in one step.
constexpr double kScaleDb = 60.0; // the bar's left end is -60 dBFS
constexpr COLORREF kBackground = RGB(32, 32, 32);
constexpr COLORREF kRms = RGB(40, 160, 60);
constexpr COLORREF kPeak = RGB(130, 210, 120);
constexpr COLORREF kHold = RGB(240, 240, 240);
constexpr COLORREF kClipped = RGB(230, 50, 40);

// Where a level falls on a bar of cx pixels.
int Position(double db, int cx) {
    // Written as a negation so that NaN ends at 0 too, along with minus infinity. On a bar of 200
    // pixels, -15 dB gives (1 - 0.25) * 200 = 150.
    if (!(db > -kScaleDb)) {
        return 0;
    }
    return db >= 0 ? cx : static_cast<int>(std::lround((1.0 + db / kScaleDb) * cx));
}

std::wstring Figure(double db) {
    return std::isinf(db) ? std::wstring(L"-inf") : Printf(L"%.1f", db);
}

void Fill(HDC hdc, const RECT& rc, COLORREF color) {
    // With ETO_OPAQUE and no text, ExtTextOutW just fills the rectangle with the background
    // colour, so there is no brush to create and delete.
    SetBkColor(hdc, color);
    ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

} // namespace

bool CMeterView::Bar::operator==(const Bar& other) const {
    // Two silent levels compare equal, as minus infinity equals itself, so a silent meter is not
    // repainted at each refresh.
    return label == other.label && level.peakDb == other.level.peakDb &&
           level.rmsDb == other.level.rmsDb && level.holdDb == other.level.holdDb;
}

bool CMeterView::Register(HINSTANCE hInstance) {
    return RegisterWindowClass(hInstance, CLASS_NAME, WindowProc, nullptr);
}

void CMeterView::Show(HWND hwnd, const CCardState& state) {
    auto* pView = reinterpret_cast<CMeterView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (pView == nullptr) {
        return;
    }
    std::vector<Bar> bars;
    for (size_t c = 0; c < state.levels.size(); ++c) {
        bars.push_back(Bar{state.ChannelLabel(c), state.levels[c]});
    }
    if (bars != pView->m_bars) {
        pView->m_bars = std::move(bars);
        // No erase is asked for, because Paint covers the whole client area itself.
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

LRESULT CALLBACK CMeterView::WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* pView = reinterpret_cast<CMeterView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (uMsg) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new CMeterView));
        // On to DefWindowProcW, whose TRUE lets the creation of the window go on.
        break;
    case WM_NCDESTROY:
        delete pView;
        // Cleared so that a later message or Show finds null and not the deleted view.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        // Only the handle is kept; the view does not delete the font, so it must outlive its use
        // here.
        pView->m_hFont = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero says the background is done; erasing it on screen before the copy would flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC hdc = BeginPaint(hwnd, &ps);
        pView->Paint(hwnd, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

void CMeterView::Paint(HWND hwnd, HDC hdc) const {
    RECT rc;
    GetClientRect(hwnd, &rc);
    const HDC hdcBuffer = CreateCompatibleDC(hdc);
    // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would have no colours.
    const HBITMAP hBitmap = CreateCompatibleBitmap(hdc, rc.right, rc.bottom);
    const HGDIOBJ hOldBitmap = SelectObject(hdcBuffer, hBitmap);
    const HGDIOBJ hOldFont = SelectObject(hdcBuffer, m_hFont);
    Fill(hdcBuffer, rc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(hdcBuffer, GetSysColor(COLOR_BTNTEXT));
    // Fill changes the background colour, which opaque text would paint as a box behind its
    // letters.
    SetBkMode(hdcBuffer, TRANSPARENT);
    if (m_bars.empty()) {
        DrawTextW(hdcBuffer, L"No audio", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // Avoids dividing by zero without bars. The division rounds down: 101 pixels for 2 bars give
    // rows of 50, and the last pixel keeps the background.
    const int cy = m_bars.empty() ? 0 : static_cast<int>(rc.bottom / m_bars.size());
    for (size_t i = 0; i < m_bars.size(); ++i) {
        const RECT rcRow = {0, static_cast<LONG>(i * cy), rc.right,
                            static_cast<LONG>((i + 1) * cy)};
        PaintBar(hdcBuffer, rcRow, m_bars[i]);
    }
    BitBlt(hdc, 0, 0, rc.right, rc.bottom, hdcBuffer, 0, 0, SRCCOPY);
    // The old objects go back first, since a bitmap cannot be deleted properly while it is
    // selected into a DC.
    SelectObject(hdcBuffer, hOldFont);
    SelectObject(hdcBuffer, hOldBitmap);
    DeleteObject(hBitmap);
    DeleteDC(hdcBuffer);
}

void CMeterView::PaintBar(HDC hdc, const RECT& rcRow, const Bar& bar) const {
    // The label, the bar and "peak / rms dB" share the row; the texts take what they need.
    const int cyRow = rcRow.bottom - rcRow.top;
    const int gap = cyRow / 6 + 1;
    SIZE size = {};
    GetTextExtentPoint32W(hdc, L"888", 3, &size);
    const int cxLabel = size.cx + gap;
    // Measuring a fixed wide text, not the current figures, keeps the bar's width steady as the
    // numbers change.
    const wchar_t kWidest[] = L"-88.8 / -88.8 dB";
    GetTextExtentPoint32W(hdc, kWidest, ARRAYSIZE(kWidest) - 1, &size);
    const int cxFigures = size.cx + 2 * gap;
    RECT rcLabel = {rcRow.left, rcRow.top, rcRow.left + cxLabel, rcRow.bottom};
    DrawTextW(hdc, bar.label.c_str(), -1, &rcLabel, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    RECT rcBar = {rcLabel.right, rcRow.top + gap, rcRow.right - cxFigures, rcRow.bottom - gap};
    Fill(hdc, rcBar, kBackground);
    const int cxBar = rcBar.right - rcBar.left;
    RECT rcPeak = rcBar;
    rcPeak.right = rcBar.left + Position(bar.level.peakDb, cxBar);
    // A bar 40 pixels high gets a peak strip 20 high in its middle. The full-height RMS bar is
    // drawn after it, so the strip shows only where the peak reaches further.
    const int inset = (rcBar.bottom - rcBar.top) / 4;
    rcPeak.top += inset;
    rcPeak.bottom -= inset;
    Fill(hdc, rcPeak, kPeak);
    RECT rcRms = rcBar;
    rcRms.right = rcBar.left + Position(bar.level.rmsDb, cxBar);
    Fill(hdc, rcRms, kRms);
    if (bar.level.holdDb > -kScaleDb) {
        const int x = rcBar.left + Position(bar.level.holdDb, cxBar);
        // The mark ends at the level's position, so a hold at full scale still lies inside the
        // bar.
        const RECT rcHold = {x - gap, rcBar.top, x, rcBar.bottom};
        // The clip colour starts at -0.1 dB, an amplitude of about 0.989, so a peak just short of
        // full scale counts as well.
        Fill(hdc, rcHold, bar.level.holdDb >= -0.1 ? kClipped : kHold);
    }
    RECT rcFigures = {rcBar.right + gap, rcRow.top, rcRow.right, rcRow.bottom};
    const std::wstring text = Figure(bar.level.peakDb) + L" / " + Figure(bar.level.rmsDb) + L" dB";
    DrawTextW(hdc, text.c_str(), -1, &rcFigures, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
}
