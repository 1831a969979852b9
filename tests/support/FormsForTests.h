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

// A left click at the centre of a rectangle in the window's client coordinates.
inline void ClickAt(HWND hwnd, const RECT& r) {
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

// A click on a tab of a tab control, as the mouse makes it.
inline void ClickTab(HWND tabControl, int index) {
    RECT r{};
    SendMessageW(tabControl, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    ClickAt(tabControl, r);
}

}  // namespace testing_support
