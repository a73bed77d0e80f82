// The panel's window: its controls, their layout, the refresh and the commands.
#include "panel/window/CPanelWindow.h"

#include "panel/model/CCardSettings.h"
#include "panel/window/CMeterView.h"
#include "panel/window/WindowClass.h"
#include "tools/card/CardIdentity.h"
#include "tools/console/ResultText.h"

#include <algorithm>

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 100;
// The client area at 96 DPI, in which every control below is placed.
constexpr int kClientWidth = 460;
constexpr int kClientHeight = 410;

enum ControlId {
    IDC_CARD_GROUP = 100,
    IDC_PLAYER_LABEL,
    IDC_PLAYER,
    IDC_FORMAT_LABEL,
    IDC_FORMAT,
    IDC_PLAYED_LABEL,
    IDC_PLAYED,
    IDC_RECORDERS_LABEL,
    IDC_RECORDERS,
    IDC_LEVELS_GROUP,
    IDC_METER,
    IDC_SETTINGS_GROUP,
    IDC_FOR_USER,
    IDC_FOR_MACHINE,
    IDC_KEEP_ON,
    IDC_IDLE_FORMAT_LABEL,
    IDC_IDLE_FORMAT,
    IDC_SETTINGS_STATUS,
    IDC_LISTEN,
    IDC_LISTEN_STATUS,
    IDC_MODULE,
};

// One control: its class, text, style and place at 96 DPI. They are made in this order, which
// is the tab order.
struct Control {
    int id;
    const wchar_t* pszClass;
    const wchar_t* pszText;
    DWORD dwStyle;
    int x, y, cx, cy;
};

constexpr DWORD kStatic = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kLabel = SS_LEFT;
const Control kControls[] = {
    {IDC_CARD_GROUP, L"BUTTON", L"Card", BS_GROUPBOX, 8, 4, 444, 100},
    {IDC_PLAYER_LABEL, L"STATIC", L"Player:", kLabel, 20, 24, 76, 16},
    {IDC_PLAYER, L"STATIC", L"", kStatic, 100, 24, 344, 16},
    {IDC_FORMAT_LABEL, L"STATIC", L"Format:", kLabel, 20, 42, 76, 16},
    {IDC_FORMAT, L"STATIC", L"", kStatic, 100, 42, 344, 16},
    {IDC_PLAYED_LABEL, L"STATIC", L"Played:", kLabel, 20, 60, 76, 16},
    {IDC_PLAYED, L"STATIC", L"", kStatic, 100, 60, 344, 16},
    {IDC_RECORDERS_LABEL, L"STATIC", L"Recorders:", kLabel, 20, 78, 76, 16},
    {IDC_RECORDERS, L"STATIC", L"", kStatic, 100, 78, 344, 16},
    {IDC_LEVELS_GROUP, L"BUTTON", L"Levels (peak / RMS, dBFS)", BS_GROUPBOX, 8, 108, 444, 86},
    {IDC_METER, CMeterView::CLASS_NAME, L"", 0, 16, 126, 428, 60},
    {IDC_SETTINGS_GROUP, L"BUTTON", L"Settings, for the next recorder that connects", BS_GROUPBOX,
     8, 198, 444, 116},
    {IDC_FOR_USER, L"BUTTON", L"For this &user", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 20,
     216, 150, 18},
    {IDC_FOR_MACHINE, L"BUTTON", L"For &every user (administrators)", BS_AUTORADIOBUTTON, 176, 216,
     268, 18},
    {IDC_KEEP_ON, L"BUTTON", L"&Keep the card on while nothing plays",
     BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 20, 240, 424, 18},
    {IDC_IDLE_FORMAT_LABEL, L"STATIC", L"Idle &format:", kLabel, 20, 267, 76, 16},
    {IDC_IDLE_FORMAT, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 100, 263, 344,
     200},
    {IDC_SETTINGS_STATUS, L"STATIC", L"", kStatic, 20, 292, 424, 16},
    {IDC_LISTEN, L"BUTTON", L"&Listen", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 8, 322, 112, 26},
    {IDC_LISTEN_STATUS, L"STATIC", L"", kStatic, 128, 318, 324, 32},
    {IDC_MODULE, L"STATIC", L"", kStatic, 8, 358, 444, 48},
};

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

// The window's DPI where the system tells it per window (Windows 10), else the system's.
UINT DpiOf(HWND hwnd) {
    const auto pGetDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (pGetDpiForWindow != nullptr) {
        return pGetDpiForWindow(hwnd);
    }
    const HDC hdc = GetDC(hwnd);
    const UINT dpi = static_cast<UINT>(GetDeviceCaps(hdc, LOGPIXELSY));
    ReleaseDC(hwnd, hdc);
    return dpi;
}

std::wstring FormatItem(const std::wstring& text) {
    return text + L"  (" + CCardSettings::DescribeIdleFormat(text) + L")";
}

} // namespace

CPanelWindow::CPanelWindow() : m_watcher(CARD_SECTION_NAME) {}

bool CPanelWindow::Register(HINSTANCE hInstance) {
    return RegisterWindowClass(hInstance, CLASS_NAME, WindowProc,
                               reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)) &&
           CMeterView::Register(hInstance);
}

HWND CPanelWindow::Create(HINSTANCE hInstance, int nCmdShow) {
    const HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, CLASS_NAME, TITLE,
                                      WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                      CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight,
                                      nullptr, nullptr, hInstance, new CPanelWindow);
    if (hwnd != nullptr) {
        ShowWindow(hwnd, nCmdShow);
    }
    return hwnd;
}

LRESULT CALLBACK CPanelWindow::WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_NCCREATE) {
        auto* pWindow = static_cast<CPanelWindow*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        pWindow->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pWindow));
    }
    auto* pWindow = reinterpret_cast<CPanelWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (pWindow == nullptr) {
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
    if (uMsg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete pWindow;
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
    return pWindow->Handle(uMsg, wParam, lParam);
}

LRESULT CPanelWindow::Handle(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        CreateControls();
        UseDpi(DpiOf(m_hwnd));
        Refresh();
        SetTimer(m_hwnd, kRefreshTimer, kRefreshMs, nullptr);
        SetFocus(GetDlgItem(m_hwnd, IDC_KEEP_ON));
        return 0;
    case WM_TIMER:
        if (wParam == kRefreshTimer) {
            Refresh();
        }
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_ACTIVATE:
        // The keyboard's place survives switching to another window and back.
        if (LOWORD(wParam) == WA_INACTIVE) {
            m_hwndFocus = GetFocus();
        } else if (m_hwndFocus != nullptr) {
            SetFocus(m_hwndFocus);
        }
        return 0;
    case WM_DPICHANGED: {
        UseDpi(HIWORD(wParam));
        const RECT* pSuggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_hwnd, nullptr, pSuggested->left, pSuggested->top,
                     pSuggested->right - pSuggested->left, pSuggested->bottom - pSuggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE:
        Close();
        return 0;
    case WM_DESTROY:
        if (m_hFont != nullptr) {
            DeleteObject(m_hFont);
            m_hFont = nullptr;
        }
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(m_hwnd, uMsg, wParam, lParam);
    }
}

void CPanelWindow::CreateControls() {
    const HINSTANCE hInstance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_hwnd, GWLP_HINSTANCE));
    for (const Control& c : kControls) {
        CreateWindowExW(0, c.pszClass, c.pszText, WS_CHILD | WS_VISIBLE | c.dwStyle, 0, 0, 0, 0,
                        m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), hInstance,
                        nullptr);
    }
}

void CPanelWindow::UseDpi(UINT dpi) {
    m_dpi = dpi;
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The message font at the system's DPI, made again at the window's.
    LOGFONTW font = metrics.lfMessageFont;
    const HDC hdc = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(hdc, LOGPIXELSY);
    ReleaseDC(nullptr, hdc);
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), systemDpi);
    const HFONT hOld = m_hFont;
    m_hFont = CreateFontIndirectW(&font);
    for (const Control& c : kControls) {
        SendDlgItemMessageW(m_hwnd, c.id, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
    }
    if (hOld != nullptr) {
        DeleteObject(hOld);
    }
    Layout();
}

int CPanelWindow::Scale(int value) const {
    return MulDiv(value, static_cast<int>(m_dpi), 96);
}

void CPanelWindow::Layout() {
    for (const Control& c : kControls) {
        MoveWindow(GetDlgItem(m_hwnd, c.id), Scale(c.x), Scale(c.y), Scale(c.cx), Scale(c.cy),
                   TRUE);
    }
    RECT rc = {0, 0, Scale(kClientWidth), Scale(kClientHeight)};
    AdjustWindowRectEx(&rc, static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE)));
    SetWindowPos(m_hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPanelWindow::Refresh() {
    const CCardState& state = m_watcher.Refresh(GetTickCount());
    SetText(IDC_PLAYER, state.PlayerText());
    SetText(IDC_FORMAT, state.FormatText());
    SetText(IDC_PLAYED, state.PlayedText());
    SetText(IDC_RECORDERS, state.RecordersText());
    SetText(IDC_MODULE, state.ModuleText());
    CMeterView::Show(GetDlgItem(m_hwnd, IDC_METER), state);
    if (!m_bSettingsShown || !(state.settings == m_shownSettings)) {
        ShowSettings(state.settings);
    }
    std::wstring problem;
    if (m_listen.Running() && !m_listen.StillRunning(&problem)) {
        SetText(IDC_LISTEN, L"&Listen");
        SetText(IDC_LISTEN_STATUS, problem);
    }
}

void CPanelWindow::SetText(int id, const std::wstring& text) {
    auto shown = m_shownText.find(id);
    if (shown != m_shownText.end() && shown->second == text) {
        return;
    }
    m_shownText[id] = text;
    SetDlgItemTextW(m_hwnd, id, text.c_str());
}

void CPanelWindow::ShowSettings(const CCardSettingsState& settings) {
    m_shownSettings = settings;
    m_bSettingsShown = true;
    CheckRadioButton(m_hwnd, IDC_FOR_USER, IDC_FOR_MACHINE,
                     settings.bMachine ? IDC_FOR_MACHINE : IDC_FOR_USER);
    CheckDlgButton(m_hwnd, IDC_KEEP_ON, settings.bKeepOn ? BST_CHECKED : BST_UNCHECKED);
    m_formats = CCardSettings::IdleFormats();
    if (std::find(m_formats.begin(), m_formats.end(), settings.idleFormat) == m_formats.end()) {
        m_formats.push_back(settings.idleFormat);
    }
    const HWND hCombo = GetDlgItem(m_hwnd, IDC_IDLE_FORMAT);
    SendMessageW(hCombo, CB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < m_formats.size(); ++i) {
        SendMessageW(hCombo, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(FormatItem(m_formats[i]).c_str()));
        if (m_formats[i] == settings.idleFormat) {
            SendMessageW(hCombo, CB_SETCURSEL, i, 0);
        }
    }
    SetText(IDC_SETTINGS_STATUS, L"Keeping the card on: " + settings.origin + L".");
}

void CPanelWindow::OnCommand(int id, int code) {
    switch (id) {
    case IDC_FOR_USER:
    case IDC_FOR_MACHINE:
        if (code == BN_CLICKED) {
            m_watcher.ChooseScope(id == IDC_FOR_MACHINE);
            ShowSettings(m_watcher.State().settings);
        }
        break;
    case IDC_KEEP_ON:
        if (code == BN_CLICKED) {
            ChangeSetting(
                m_watcher.SetKeepOn(IsDlgButtonChecked(m_hwnd, IDC_KEEP_ON) == BST_CHECKED));
        }
        break;
    case IDC_IDLE_FORMAT:
        if (code == CBN_SELCHANGE) {
            const LRESULT i = SendDlgItemMessageW(m_hwnd, IDC_IDLE_FORMAT, CB_GETCURSEL, 0, 0);
            if (i >= 0 && static_cast<size_t>(i) < m_formats.size()) {
                ChangeSetting(m_watcher.SetIdleFormat(m_formats[static_cast<size_t>(i)]));
            }
        }
        break;
    case IDC_LISTEN:
        if (code == BN_CLICKED) {
            ToggleListening();
        }
        break;
    default:
        break;
    }
}

void CPanelWindow::ChangeSetting(HRESULT hr) {
    const CCardSettingsState& settings = m_watcher.State().settings;
    ShowSettings(settings);
    const std::wstring whose = settings.bMachine ? L"every user" : L"this user";
    if (SUCCEEDED(hr)) {
        SetText(IDC_SETTINGS_STATUS, L"Set for " + whose +
                                         L": the next recorder that connects "
                                         L"gets it.");
    } else if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) {
        SetText(IDC_SETTINGS_STATUS, L"Only an administrator may set it for every user.");
    } else {
        SetText(IDC_SETTINGS_STATUS, L"Not set: " + DescribeResult(hr) + L".");
    }
}

void CPanelWindow::ToggleListening() {
    if (m_listen.Running()) {
        m_listen.Stop();
        SetText(IDC_LISTEN, L"&Listen");
        SetText(IDC_LISTEN_STATUS, L"");
        return;
    }
    std::wstring problem;
    if (FAILED(m_listen.Start(&problem))) {
        SetText(IDC_LISTEN_STATUS, L"Cannot listen: " + problem + L".");
        return;
    }
    SetText(IDC_LISTEN, L"Stop &listening");
    SetText(IDC_LISTEN_STATUS, L"Playing the card to the default audio output.");
}

void CPanelWindow::Close() {
    // Nothing of ours outlives the window: no timer, no graph.
    KillTimer(m_hwnd, kRefreshTimer);
    m_listen.Stop();
    DestroyWindow(m_hwnd);
}
