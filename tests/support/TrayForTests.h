#pragma once
// The shell's side of a notification-area icon, played by a test: the callback
// messages a click sends, whether the shell holds the icon, and a right-click that
// picks an item of the pop-up menu with the keyboard, as a person would.

#include <windows.h>

#include <shellapi.h>

#include <vector>

#include "gui/Menu.h"
#include "gui/TrayIcon.h"

namespace testing_support {

// Sends what the shell sends for a mouse event on the icon (version 4: the event in
// the low word of lParam, the point in wParam).
inline void TrayEvent(const gui::TrayIcon& tray, UINT event, POINT at = {300, 790}) {
    SendMessageW(tray.MessageWindow(), gui::TrayIcon::kCallbackMessage, MAKEWPARAM(at.x, at.y), MAKELPARAM(event, 1));
}

// Whether the shell has the icon: modifying an icon it does not hold fails.
inline bool ShellHasIcon(const gui::TrayIcon& tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray.MessageWindow();
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// What a right-click on the icon showed.
struct TrayMenuSeen {
    int menusOpened = 0;        // pop-up menus that came up for the one right-click
    HWND foreground = nullptr;  // the foreground window while the first was up
    RECT menuRect{};            // where the first came up, in screen coordinates
};

// The path of keys to an item: visible items of the menu are counted without the
// separators; sub < 0 for an item of the menu itself.
struct MenuPath {
    int top;
    int sub = -1;
};

namespace detail {

struct TrayMenuDriver {
    TrayMenuSeen seen;
    MenuPath path{-1};
    HWND lastMenu = nullptr;
};

inline TrayMenuDriver& Driver() {
    static TrayMenuDriver driver;
    return driver;
}

// Runs inside the menu's own loop, which dispatches timer messages.
inline void CALLBACK WatchMenu(HWND, UINT, UINT_PTR, DWORD) {
    TrayMenuDriver& d = Driver();
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (!menu || !IsWindowVisible(menu) || menu == d.lastMenu) return;
    d.lastMenu = menu;
    if (++d.seen.menusOpened == 1) {
        d.seen.foreground = GetForegroundWindow();
        GetWindowRect(menu, &d.seen.menuRect);
    } else {
        // Any further menu is a fault the test reports; close it so that the test goes on.
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
    }
    if (d.path.top < 0) {
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
    }
    for (int i = 0; i <= d.path.top; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    if (d.path.sub >= 0) {
        PostMessageW(menu, WM_KEYDOWN, VK_RIGHT, 0);  // opens the submenu on its first item
        for (int i = 0; i < d.path.sub; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    }
    PostMessageW(menu, WM_CHAR, L'\r', 0);
}

}  // namespace detail

// A right-click on the icon as the shell reports it (WM_RBUTTONUP, then WM_CONTEXTMENU)
// at a screen point; the menu that opens chooses the item at path, or is dismissed
// with Escape when path.top < 0. Returns when the icon's handlers have returned.
inline TrayMenuSeen RightClickTray(const gui::TrayIcon& tray, MenuPath path, POINT at = {300, 700}) {
    detail::TrayMenuDriver& d = detail::Driver();
    d = {};
    d.path = path;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, detail::WatchMenu);
    SetCursorPos(at.x, at.y);
    TrayEvent(tray, WM_RBUTTONDOWN, at);
    TrayEvent(tray, WM_RBUTTONUP, at);
    TrayEvent(tray, WM_CONTEXTMENU, at);
    KillTimer(nullptr, timer);
    return d.seen;
}

// The context-menu key (or Shift+F10) on the icon reached with the keyboard, as the
// shell reports it: WM_CONTEXTMENU alone, anchored at the icon, with the pointer
// somewhere else. The menu that opens is driven as in RightClickTray.
inline TrayMenuSeen MenuKeyOnTray(const gui::TrayIcon& tray, MenuPath path, POINT icon, POINT pointer) {
    detail::TrayMenuDriver& d = detail::Driver();
    d = {};
    d.path = path;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, detail::WatchMenu);
    SetCursorPos(pointer.x, pointer.y);
    TrayEvent(tray, WM_CONTEXTMENU, icon);
    KillTimer(nullptr, timer);
    return d.seen;
}

}  // namespace testing_support
