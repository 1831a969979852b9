#include "gui/Form.h"

#include <windowsx.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "gui/Application.h"
#include "gui/Menu.h"

namespace gui {

Form::~Form() {
    if (hwnd_) {
        // The object is going: no message may reach it any more.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        HWND hwnd = hwnd_;
        hwnd_ = nullptr;
        DestroyWindow(hwnd);
    }
}

void Form::Create(const FormOptions& o) {
    RegisterOwnClass(ClassName());
    DWORD style = WS_CLIPCHILDREN;
    // Tab goes into child windows that hold controls of their own (pages).
    DWORD exStyle = WS_EX_CONTROLPARENT;
    escapeCloses_ = o.escapeCloses;
    switch (o.border) {
        case BorderStyle::None: style |= WS_POPUP; break;
        case BorderStyle::Single: style |= WS_CAPTION | WS_SYSMENU; break;
        case BorderStyle::Sizeable: style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME; break;
    }
    if (o.border != BorderStyle::None) {
        if (o.minimizeBox) style |= WS_MINIMIZEBOX;
        if (o.maximizeBox) style |= WS_MAXIMIZEBOX;
    }
    if (o.topmost) exStyle |= WS_EX_TOPMOST;

    const Application& app = App();
    RECT r{0, 0, app.Scale(o.clientWidth), app.Scale(o.clientHeight)};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    position_ = o.position;
    // An owned top-level window gets no taskbar button of its own. The main form is
    // not known yet while it is itself being created, so it stays unowned.
    HWND owner = app.MainForm() ? app.MainForm()->Handle() : nullptr;
    hwnd_ = CreateWindowExW(exStyle, ClassName(), o.caption.c_str(), style, app.Scale(o.left), app.Scale(o.top),
                            r.right - r.left, r.bottom - r.top, owner, nullptr, app.Instance(), this);
    if (o.iconResource) {
        // Each size from the icon's own drawings: the system's reduction of the large
        // one reads blurred in the caption. Shared icons are freed with the program.
        for (const auto& [which, width, height] : {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON},
                                                   std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
            HANDLE icon = LoadImageW(app.Instance(), MAKEINTRESOURCEW(o.iconResource), IMAGE_ICON,
                                     GetSystemMetrics(width), GetSystemMetrics(height), LR_SHARED);
            SendMessageW(hwnd_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        }
    }
    // Focus rectangles and underlined access keys as the system's setting wants them:
    // hidden until the keyboard is used in the window, or always shown. The system keeps
    // that state for its own controls; ours keep it here too, since not every system
    // (Wine) keeps it.
    SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
    BOOL alwaysShown = TRUE;
    SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &alwaysShown, 0);
    focusHidden_ = !alwaysShown;
    App().RegisterMainForm(this);
}

Form* Form::FromWindow(HWND hwnd) {
    HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    if (!root) return nullptr;
    wchar_t className[64];
    if (!GetClassNameW(root, className, static_cast<int>(std::size(className))) || lstrcmpW(className, ClassName()) != 0)
        return nullptr;
    // Our window procedure keeps the object in the user data; a form being destroyed has none.
    return static_cast<Form*>(reinterpret_cast<WinControl*>(GetWindowLongPtrW(root, GWLP_USERDATA)));
}

namespace {

bool CanTakeFocus(HWND hwnd) { return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd); }

// The windows below `parent` in the order Tab visits them: each child in z-order (the
// order of creation), then the windows inside it. The dialog manager's order, but it
// also goes into the pages of a tab control, which are the control's children.
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!CanTakeFocus(child)) continue;
        if (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) stops.push_back(child);
        CollectTabStops(child, stops);
    }
}

}  // namespace

HWND Form::NextTabStop(HWND from, bool backwards) const {
    std::vector<HWND> stops;
    if (hwnd_) CollectTabStops(hwnd_, stops);
    if (stops.empty()) return nullptr;
    // From the control itself, or from the one holding it (an edit inside a combo box).
    auto at = stops.end();
    for (HWND h = from; h && h != hwnd_ && at == stops.end(); h = GetParent(h)) at = std::find(stops.begin(), stops.end(), h);
    if (at == stops.end()) return backwards ? stops.back() : stops.front();
    const size_t index = static_cast<size_t>(at - stops.begin());
    return stops[backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size()];
}

bool Form::HandleDialogKey(MSG& msg) {
    if (!hwnd_ || msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
    if (msg.message == WM_KEYDOWN && OnShortCut && (GetKeyState(VK_CONTROL) & 0x8000) && OnShortCut(msg.wParam))
        return true;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000) &&
        !(SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) & DLGC_WANTTAB)) {
        // Tab ourselves: a multi-line edit would keep it, and the pages of a tab control
        // are out of the dialog manager's reach.
        ShowFocus();
        if (HWND next = NextTabStop(GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) != 0)) SetFocus(next);
        return true;
    }
    if (!IsDialogMessageW(hwnd_, &msg)) return false;
    if (msg.message == WM_KEYDOWN && msg.wParam >= VK_LEFT && msg.wParam <= VK_DOWN) ShowFocus();
    return true;
}

void Form::ShowFocus() {
    // The keyboard is in use: from now on the focus shows, as the system does in dialog boxes.
    SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    if (!focusHidden_) return;
    focusHidden_ = false;
    if (HWND focus = GetFocus(); focus && IsChild(hwnd_, focus)) InvalidateRect(focus, nullptr, FALSE);
}

bool FocusShownIn(HWND control) {
    if (!control || GetFocus() != control) return false;
    if (SendMessageW(control, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) return false;
    const Form* form = Form::FromWindow(control);
    return !form || !form->FocusHidden();
}

void Form::RestoreFocus() {
    if (focus_ && IsWindow(focus_) && IsChild(hwnd_, focus_) && IsWindowVisible(focus_) && IsWindowEnabled(focus_)) {
        SetFocus(focus_);
        return;
    }
    HWND first = NextTabStop(nullptr, false);
    SetFocus(first ? first : hwnd_);
}

void Form::DoCreate() {
    if (OnCreate) CallGuarded(OnCreate);
}

std::wstring Form::Caption() const { return hwnd_ ? WindowText(hwnd_) : std::wstring(); }

void Form::SetCaption(std::wstring_view caption) {
    if (hwnd_) SetWindowTextW(hwnd_, std::wstring(caption).c_str());
}

RECT Form::WindowRect() const {
    RECT r{};
    if (hwnd_) GetWindowRect(hwnd_, &r);
    return r;
}

int Form::Width() const {
    const RECT r = WindowRect();
    return r.right - r.left;
}

int Form::Height() const {
    const RECT r = WindowRect();
    return r.bottom - r.top;
}

void Form::SetClientSize(int designWidth, int designHeight) {
    if (!hwnd_) return;
    RECT r{0, 0, App().Scale(designWidth), App().Scale(designHeight)};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)), GetMenu(hwnd_) != nullptr,
                       static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)));
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar taller than one standard row (pictures, wrapping) is not in the estimate: correct by what came out.
    const int wantWidth = App().Scale(designWidth), wantHeight = App().Scale(designHeight);
    const int dx = wantWidth - ClientWidth(), dy = wantHeight - ClientHeight();
    if (dx || dy)
        SetWindowPos(hwnd_, nullptr, 0, 0, (r.right - r.left) + dx, (r.bottom - r.top) + dy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetLeft(int left) {
    placed_ = true;
    if (hwnd_) SetWindowPos(hwnd_, nullptr, left, WindowRect().top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetTop(int top) {
    placed_ = true;
    if (hwnd_) SetWindowPos(hwnd_, nullptr, WindowRect().left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::CenterOnScreen() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT r = WindowRect();
    const int left = work.left + (work.right - work.left - (r.right - r.left)) / 2;
    const int top = work.top + (work.bottom - work.top - (r.bottom - r.top)) / 2;
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::MoveIntoWorkArea() {
    if (!hwnd_) return;
    MONITORINFO monitor{sizeof monitor};
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const RECT r = WindowRect();
    const int width = std::min(r.right - r.left, work.right - work.left);
    const int height = std::min(r.bottom - r.top, work.bottom - work.top);
    const int left = std::clamp(static_cast<int>(r.left), static_cast<int>(work.left), static_cast<int>(work.right) - width);
    const int top = std::clamp(static_cast<int>(r.top), static_cast<int>(work.top), static_cast<int>(work.bottom) - height);
    placed_ = true;
    SetWindowPos(hwnd_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::PlaceOnFirstShow() {
    if (placed_) return;
    placed_ = true;
    if (position_ == FormPosition::ScreenCenter) CenterOnScreen();
}

void Form::Show() {
    if (!hwnd_) return;
    PlaceOnFirstShow();
    ShowWindow(hwnd_, SW_SHOW);
}

void Form::ShowWithoutActivation() {
    if (!hwnd_) return;
    PlaceOnFirstShow();
    // SW_SHOWNOACTIVATE rather than SW_SHOWNA: a window hidden while minimized comes back restored.
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

void Form::Hide() {
    ++hideCount_;
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

void Form::BringToFront() {
    if (!hwnd_) return;
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
}

void Form::Close() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(canClose);
    if (!canClose) return;
    CloseAction action = App().MainForm() == this ? CloseAction::Free : CloseAction::Hide;
    if (OnClose) OnClose(action);
    if (action == CloseAction::None) return;
    Hide();
    if (App().MainForm() == this) App().Terminate();
}

int Form::ShowModal() {
    if (!hwnd_ || modal_) return 0;
    std::vector<HWND> disabled;
    for (const auto& form : App().Forms()) {
        HWND other = form->Handle();
        if (other && other != hwnd_ && IsWindowEnabled(other)) {
            EnableWindow(other, FALSE);
            disabled.push_back(other);
        }
    }
    modal_ = true;
    Show();
    SetForegroundWindow(hwnd_);
    MSG msg;
    while (modal_ && hwnd_ && IsWindowVisible(hwnd_)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 1);
            break;
        }
        App().Deliver(msg);
    }
    modal_ = false;
    // Enable the others before hiding, so that activation returns to them.
    for (HWND other : disabled)
        if (IsWindow(other)) EnableWindow(other, TRUE);
    Hide();
    return 1;
}

void Form::SetMessageHandler(UINT msg, std::function<void(Message&)> handler) {
    messageHandlers_[msg] = std::move(handler);
}

bool Form::HandleMessage(Message& m) {
    if (auto it = messageHandlers_.find(m.msg); it != messageHandlers_.end()) {
        it->second(m);
        return true;
    }
    switch (m.msg) {
        case WM_PAINT:
            PaintBuffered(false);
            return true;
        case WM_ERASEBKGND:
            m.result = 1;  // PaintForm fills the background itself
            return true;
        case WM_CLOSE:
            Close();
            return true;
        case WM_ACTIVATE:
            if (LOWORD(m.wParam) == WA_INACTIVE) {
                // Remember where the focus was, to give it back when the form is active again.
                if (HWND focus = GetFocus(); focus && IsChild(hwnd_, focus)) focus_ = focus;
                return false;
            }
            if (HIWORD(m.wParam)) return false;  // minimized: no focus to give
            RestoreFocus();
            m.result = 0;
            return true;
        case WM_COMMAND:
            // Escape, from the dialog manager (IsDialogMessage); no child has IDCANCEL's id.
            if (m.lParam == 0 && m.wParam == IDCANCEL) {
                if (escapeCloses_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
                return true;
            }
            if (m.lParam == 0 && HIWORD(m.wParam) == 0 && MenuItem::Dispatch(GetMenu(hwnd_), LOWORD(m.wParam)))
                return true;
            [[fallthrough]];
        case WM_NOTIFY:
            return ReflectToChild(m);
        case WM_PRINTCLIENT: {
            // Asked by a child that draws the form's face under its own corners.
            RECT rc = ClientRect();
            FillRect(reinterpret_cast<HDC>(m.wParam), &rc, GetSysColorBrush(COLOR_BTNFACE));
            return true;
        }
        case WM_MEASUREITEM:
            // Only menu pictures are measured by their owner here.
            if (m.wParam != 0 || !MenuItem::HandleOwnerMessage(m.msg, m.lParam)) return false;
            m.result = TRUE;
            return true;
        case WM_DRAWITEM:
            // Menu pictures here; an owner-drawn button draws itself.
            if (reinterpret_cast<const DRAWITEMSTRUCT*>(m.lParam)->CtlType != ODT_MENU) return ReflectToChild(m);
            if (!MenuItem::HandleOwnerMessage(m.msg, m.lParam)) return false;
            m.result = TRUE;
            return true;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (OnMouseDown) {
                const MouseButton button = m.msg == WM_LBUTTONDOWN   ? MouseButton::Left
                                           : m.msg == WM_RBUTTONDOWN ? MouseButton::Right
                                                                     : MouseButton::Middle;
                OnMouseDown(button, POINT{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)});
                return true;
            }
            return false;
        default:
            return false;
    }
}

}  // namespace gui
