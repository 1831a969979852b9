#pragma once
// Plain forms for tests of windows and controls, and mouse clicks sent as messages.

#include <windows.h>

#include <commctrl.h>

#include "gui/Application.h"
#include "gui/Form.h"

namespace testing_support {

// An empty form: a host for controls, or just another window of the application.
class PlainForm : public gui::Form {
public:
    explicit PlainForm(const wchar_t* caption = L"Otra") { Create({.caption = caption}); }
};

// A form owned by the application and created before any form of a test, so that
// it is the main form and the forms of the tests are ordinary ones.
inline gui::Form* ApplicationMainForm() {
    static gui::Form* form = gui::App().CreateForm<PlainForm>(L"Principal");
    return form;
}

// A left click at the centre of a rectangle in the window's client coordinates. Like
// the mouse's, it goes to the child window under the point (a button), or else to the
// window itself (a picture or a label drawn on it).
inline void ClickAt(HWND hwnd, const RECT& r) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    HWND target = ChildWindowFromPointEx(hwnd, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
    if (!target) return;  // outside the window
    if (target != hwnd) MapWindowPoints(hwnd, target, &p, 1);
    SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

// A key pressed and let go on the window with the focus, with Shift and Ctrl held as
// asked, and the messages delivered by the program's own loop (gui::Application).
inline void PressKey(WORD key, bool shift = false, bool ctrl = false) {
    BYTE saved[256];
    GetKeyboardState(saved);
    BYTE held[256];
    memcpy(held, saved, sizeof held);
    held[VK_SHIFT] = shift ? 0x80 : 0;
    held[VK_CONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(held);
    HWND focus = GetFocus();
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    PostMessageW(focus, WM_KEYDOWN, key, MAKELPARAM(1, scan));
    PostMessageW(focus, WM_KEYUP, key, MAKELPARAM(1, scan | KF_REPEAT | KF_UP));
    gui::App().ProcessMessages();
    SetKeyboardState(saved);
}

// Shows the form and makes it the active window, as a person starting to type finds it.
inline void ActivateForm(gui::Form& form) {
    form.Show();
    SetForegroundWindow(form.Handle());
    SetActiveWindow(form.Handle());
    gui::App().ProcessMessages();
}

// A click on a tab of a tab control, as the mouse makes it.
inline void ClickTab(HWND tabControl, int index) {
    RECT r{};
    SendMessageW(tabControl, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    ClickAt(tabControl, r);
}

}  // namespace testing_support
