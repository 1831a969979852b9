#include "gui/Form.h"

#include <windowsx.h>

#include <algorithm>
#include <tuple>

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
    DWORD exStyle = 0;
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
    App().RegisterMainForm(this);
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
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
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
        case WM_COMMAND:
            if (m.lParam == 0 && HIWORD(m.wParam) == 0 && MenuItem::Dispatch(GetMenu(hwnd_), LOWORD(m.wParam)))
                return true;
            [[fallthrough]];
        case WM_NOTIFY:
            return ReflectToChild(m);
        case WM_MEASUREITEM:
        case WM_DRAWITEM:
            // Only menu pictures are drawn by their owner here.
            if (m.wParam != 0 || !MenuItem::HandleOwnerMessage(m.msg, m.lParam)) return false;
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
