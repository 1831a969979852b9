#pragma once
// Form base: one top-level window as designed in a form designer. A derived form
// creates its window in its constructor (Create), builds its controls, binds the
// events, and ends with DoCreate, which runs OnCreate.
//
// Every form but the main one is owned by the main form, so the program has one
// taskbar button at most: the main form's, while it shows.

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "gui/Control.h"

namespace gui {

enum class BorderStyle { None, Single, Sizeable };
enum class FormPosition { Designed, ScreenCenter };
enum class CloseAction { None, Hide, Free };

struct FormOptions {
    std::wstring caption;
    int clientWidth = 320;   // design pixels
    int clientHeight = 240;  // design pixels
    int left = 0;            // design position, used with FormPosition::Designed
    int top = 0;
    BorderStyle border = BorderStyle::Sizeable;
    bool minimizeBox = true;
    bool maximizeBox = true;
    bool topmost = false;
    FormPosition position = FormPosition::Designed;
    int iconResource = 0;    // the program's icon resource that gives the window its icons
    bool escapeCloses = false;  // Escape closes the form as its close box does
};

class Form : public WinControl {
public:
    Form() = default;
    ~Form() override;

    std::wstring Caption() const;
    void SetCaption(std::wstring_view caption);
    void SetClientSize(int designWidth, int designHeight);  // menu bar not counted
    void SetLeft(int left);
    void SetTop(int top);
    int Width() const;   // of the window rectangle, frame included
    int Height() const;
    RECT WindowRect() const;

    void Show();
    // Shows the form (restored, when it was minimized) and leaves the active window as it is.
    void ShowWithoutActivation();
    void Hide();
    // How many times Hide was called: who hid the form can tell whether anyone hid it since.
    int HideCount() const { return hideCount_; }
    void BringToFront();
    // Moves the window wholly into the work area of its monitor, made smaller when it
    // is larger: a place designed for one screen may lie beyond the edge of another.
    void MoveIntoWorkArea();
    // Asks OnCloseQuery, then runs OnClose: hides the form, or ends the program for the main form.
    void Close();
    // Shows the form with the other forms of the application disabled; returns when it is hidden.
    int ShowModal();
    bool Modal() const { return modal_; }

    std::function<void()> OnCreate;
    std::function<void(bool& canClose)> OnCloseQuery;
    std::function<void(CloseAction& action)> OnClose;
    // A mouse press on the bare client area (not over a control).
    std::function<void(MouseButton button, POINT at)> OnMouseDown;

    // A key pressed with Ctrl held while the form is active, before the dialog keys
    // (Tab, Enter, Escape) are handled; true when it was used.
    std::function<bool(WPARAM key)> OnShortCut;

    // The keyboard of a dialog box in a form: Tab and Shift+Tab through the controls,
    // Enter and Space on the focused button, Escape. True when the message was used.
    bool HandleDialogKey(MSG& msg);
    // Whether focus rectangles wait for the keyboard: under the system's "hide focus until
    // the keyboard is used" setting, until Tab or an arrow key is first pressed in the form.
    bool FocusHidden() const { return focusHidden_; }
    // The form a window belongs to (itself or a child of any depth); null for other windows.
    static Form* FromWindow(HWND hwnd);
    // The control Tab (Shift+Tab: backwards) moves the focus to from `from`; round from
    // the last to the first. Null when the form has no control that takes the focus.
    HWND NextTabStop(HWND from, bool backwards) const;

    // Message methods, dispatched by message number.
    void SetMessageHandler(UINT msg, std::function<void(Message&)> handler);

    static const wchar_t* ClassName() { return L"ZentavoForm"; }

protected:
    void Create(const FormOptions& options);
    // Runs OnCreate; an error it raises goes to the general error report.
    void DoCreate();
    bool HandleMessage(Message& m) override;

private:
    int hideCount_ = 0;
    void RestoreFocus();
    void ShowFocus();
    bool escapeCloses_ = false;
    bool focusHidden_ = false;
    HWND focus_ = nullptr;  // the control that had the focus when the form was last deactivated
    void CenterOnScreen();
    void PlaceOnFirstShow();

    FormPosition position_ = FormPosition::Designed;
    bool placed_ = false;
    bool modal_ = false;
    std::map<UINT, std::function<void(Message&)>> messageHandlers_;
};

// Whether a control of ours draws the focus rectangle now: it has the focus, and
// neither the system's state of its window nor its form hides it.
bool FocusShownIn(HWND control);

}  // namespace gui
