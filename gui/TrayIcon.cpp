#include "gui/TrayIcon.h"

#include <shellapi.h>
#include <windowsx.h>

#include <vector>

#include "gui/Application.h"
#include "gui/Menu.h"

namespace gui {

static const wchar_t kClassName[] = L"ZentavoTrayWindow";

// The icons alive in the process; all on the GUI thread.
static std::vector<TrayIcon*>& LiveIcons() {
    static std::vector<TrayIcon*> icons;
    return icons;
}

TrayIcon::TrayIcon() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WndProc;
        wc.hInstance = App().Instance();
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    // A hidden top-level window, not a message-only one: only top-level windows hear
    // the "TaskbarCreated" broadcast after Explorer restarts.
    window_ = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, App().Instance(), this);
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    LiveIcons().push_back(this);
}

TrayIcon::~TrayIcon() {
    std::erase(LiveIcons(), this);
    if (visible_) {
        NOTIFYICONDATAW data = Data(0);
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

NOTIFYICONDATAW TrayIcon::Data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = 1;
    data.uFlags = flags;
    return data;
}

void TrayIcon::Add() {
    NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = icon_;
    lstrcpynW(data.szTip, hint_.c_str(), ARRAYSIZE(data.szTip));
    Shell_NotifyIconW(NIM_ADD, &data);
    // NIM_ADD ignores uVersion; it takes effect only through NIM_SETVERSION.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void TrayIcon::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
        Add();
    } else {
        NOTIFYICONDATAW data = Data(0);
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
}

void TrayIcon::RemoveAllFromShell() noexcept {
    for (TrayIcon* icon : LiveIcons()) icon->Hide();
}

void TrayIcon::SetHint(std::wstring_view hint) {
    hint_ = hint;
    if (!visible_) return;
    NOTIFYICONDATAW data = Data(NIF_TIP | NIF_SHOWTIP);
    lstrcpynW(data.szTip, hint_.c_str(), ARRAYSIZE(data.szTip));
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::SetIcon(HICON icon) {
    icon_ = icon;
    if (!visible_) return;
    NOTIFYICONDATAW data = Data(NIF_ICON);
    data.hIcon = icon_;
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::ShowBalloonHint() {
    NOTIFYICONDATAW data = Data(NIF_INFO);
    lstrcpynW(data.szInfoTitle, BalloonTitle.c_str(), ARRAYSIZE(data.szInfoTitle));
    lstrcpynW(data.szInfo, BalloonHint.c_str(), ARRAYSIZE(data.szInfo));
    data.uTimeout = BalloonTimeout;
    switch (BalloonFlags) {
        case BalloonIcon::None: data.dwInfoFlags = NIIF_NONE; break;
        case BalloonIcon::Info: data.dwInfoFlags = NIIF_INFO; break;
        case BalloonIcon::Warning: data.dwInfoFlags = NIIF_WARNING; break;
        case BalloonIcon::Error: data.dwInfoFlags = NIIF_ERROR; break;
    }
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::HandleCallback(UINT event, POINT at) {
    switch (event) {
        case WM_LBUTTONUP:
            if (OnClick) OnClick();
            break;
        case WM_LBUTTONDBLCLK:
            if (OnDblClick) OnDblClick();
            break;
        case NIN_KEYSELECT:
            // Only the keyboard's: NIN_SELECT comes with every single click of the mouse too.
            if (OnKeySelect) OnKeySelect();
            break;
        case WM_CONTEXTMENU:
            // Version 4 sends WM_RBUTTONUP and then WM_CONTEXTMENU for one right-click
            // (and WM_CONTEXTMENU alone for the keyboard): the menu answers only the latter.
            if (popupMenu_) popupMenu_->Popup(at, window_);
            break;
        default:
            break;
    }
}

LRESULT CALLBACK TrayIcon::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == kCallbackMessage) {
        // Version 4: the event in the low word of lParam, the anchor point in wParam.
        const UINT event = LOWORD(lParam);
        // For a mouse event the anchor is the pointer, for the keyboard the icon.
        POINT at{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)};
        if (at.x == 0 && at.y == 0) GetCursorPos(&at);
        CallGuarded([&] { self->HandleCallback(event, at); });
        return 0;
    }
    // The tray menu's pictures are drawn by its owner, this window.
    if ((msg == WM_MEASUREITEM || msg == WM_DRAWITEM) && wParam == 0 && MenuItem::HandleOwnerMessage(msg, lParam))
        return TRUE;
    if (msg == self->taskbarCreated_ && self->taskbarCreated_ != 0) {
        if (self->visible_) self->Add();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace gui
