#include "gui/Control.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>

#include "gui/Accessible.h"
#include "gui/Application.h"
#include "gui/Form.h"

namespace gui {

// Position and size are rounded separately, so a size scales alike wherever it stands, but the
// right edge may differ from the scaled design edge: at 120 DPI left 2 and width 2 give 3 and 3,
// so right is 6, while Scale(4) is 5.
RECT ScaleRect(const DesignRect& r) {
    const Application& app = App();
    const int left = app.Scale(r.left);
    const int top = app.Scale(r.top);
    return RECT{left, top, left + app.Scale(r.width), top + app.Scale(r.height)};
}

// ---- GraphicControl ------------------------------------------------------

GraphicControl::~GraphicControl() {
    if (window_) {
        // The object is going: no message may reach it any more.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        window_ = nullptr;
    }
    // parent_ is null here when the parent was destroyed first, as its destructor clears the
    // pointer; otherwise the parent must forget this control before it is gone.
    if (parent_) {
        Invalidate();
        parent_->RemoveGraphic(this);
    }
}

static const wchar_t kGraphicWindowClass[] = L"ZentavoGraphic";

void GraphicControl::GiveWindow(AccessibleRole role, std::wstring_view name, bool tabStop) {
    if (window_ || !parent_ || !parent_->Handle()) return;
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // Double clicks arrive as such and are ignored, as on the parent: a double click is one click.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = App().Instance();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kGraphicWindowClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    role_ = role;
    tabStop_ = tabStop;
    const std::wstring text(name);
    // The returned handle is not needed: WindowProc stores it in window_ during WM_NCCREATE,
    // taking the object from the last argument. window_ stays null when creation fails.
    CreateWindowExW(0, kGraphicWindowClass, text.c_str(),
                    WS_CHILD | WS_CLIPSIBLINGS | (visible_ ? WS_VISIBLE : 0) | (tabStop ? WS_TABSTOP : 0), bounds_.left,
                    bounds_.top, bounds_.right - bounds_.left, bounds_.bottom - bounds_.top, parent_->Handle(), nullptr,
                    App().Instance(), this);
    // A text lies under the windowed controls, as when its parent painted it: a control
    // that overlaps it still hides that part. A tab stop keeps its place in the Tab order.
    if (window_ && !tabStop)
        SetWindowPos(window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void GraphicControl::SetAccessibleName(std::wstring_view name) {
    if (window_) SetWindowTextW(window_, std::wstring(name).c_str());
}

void GraphicControl::PlaceWindow() {
    if (!window_) return;
    SetWindowPos(window_, nullptr, bounds_.left, bounds_.top, bounds_.right - bounds_.left, bounds_.bottom - bounds_.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (visible_ ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

LRESULT CALLBACK GraphicControl::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the object from CreateWindowExW; messages that come before it, or after
    // the destructor cleared the pointer, go to the default handling below.
    if (msg == WM_NCCREATE) {
        auto* created = reinterpret_cast<GraphicControl*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        created->window_ = hwnd;
    }
    auto* self = reinterpret_cast<GraphicControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // This is the window's last message, and it also arrives when the parent window takes its
    // children with it; clearing window_ keeps the destructor from destroying the window a second
    // time.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Message m{msg, wParam, lParam, 0};
    bool handled = false;
    // If the handler throws, the error is reported, `handled` stays false and the default handling
    // takes the message.
    CallGuarded([&] { handled = self->HandleWindowMessage(hwnd, m); });
    return handled ? m.result : DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool GraphicControl::HandleWindowMessage(HWND hwnd, Message& m) {
    // Points of the window in the parent's client coordinates, where the control lives.
    const auto atInParent = [&] {
        return POINT{GET_X_LPARAM(m.lParam) + bounds_.left, GET_Y_LPARAM(m.lParam) + bounds_.top};
    };
    switch (m.msg) {
        case WM_PAINT:
            PaintWindow(hwnd);
            return true;
        case WM_ERASEBKGND:
            m.result = 1;
            return true;
        case WM_SETCURSOR:
            if (LOWORD(m.lParam) != HTCLIENT || !cursor_) return false;
            ::SetCursor(cursor_);
            m.result = TRUE;
            return true;
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
            SetCapture(hwnd);
            MouseDown(m.msg == WM_LBUTTONDOWN ? MouseButton::Left : m.msg == WM_RBUTTONDOWN ? MouseButton::Right : MouseButton::Middle,
                      atInParent());
            return true;
        case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP:
            if (GetCapture() == hwnd) ReleaseCapture();
            MouseUp(m.msg == WM_LBUTTONUP ? MouseButton::Left : m.msg == WM_RBUTTONUP ? MouseButton::Right : MouseButton::Middle,
                    atInParent());
            return true;
        case WM_MOUSEMOVE:
            if (!hot_) {
                hot_ = true;
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
                MouseEnter();
            }
            return true;
        case WM_MOUSELEAVE:
            hot_ = false;
            MouseLeave();
            return true;
        case WM_GETDLGCODE:
            // Enter clicks the focused control: ask the dialog manager for the key.
            m.result = DLGC_BUTTON;
            if (m.lParam && reinterpret_cast<const MSG*>(m.lParam)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(m.lParam)->wParam == VK_RETURN)
                m.result |= DLGC_WANTMESSAGE;
            return true;
        case WM_KEYDOWN:
            if (m.wParam == VK_SPACE) {
                // Only a Space pressed here clicks on its release: the key-down of one
                // that moved the focus here went to the control before.
                if (!(m.lParam & (1 << 30))) spaceDown_ = true;
                return true;
            }
            if (m.wParam != VK_RETURN || (m.lParam & (1 << 30))) return false;
            if (OnClick) OnClick();
            return true;
        case WM_KEYUP: {
            if (m.wParam != VK_SPACE) return false;
            const bool click = spaceDown_;
            spaceDown_ = false;
            if (click && OnClick) OnClick();
            return true;
        }
        case BM_CLICK:  // the screen reader's default action
            if (role_ != AccessibleRole::Text && OnClick) OnClick();
            return true;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            spaceDown_ = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            return false;
        case WM_UPDATEUISTATE:
            m.result = DefWindowProcW(hwnd, m.msg, m.wParam, m.lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        case WM_GETOBJECT:
            return AnswerAccessibleObject(hwnd, role_, m);
        default:
            return false;
    }
}

void GraphicControl::PaintWindow(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC mem = CreateCompatibleDC(dc);
    // Drawing goes to a bitmap and reaches the screen in one copy, which avoids flicker. The lower
    // limit of 1 keeps the bitmap usable when the client area is empty.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1L, rc.right), std::max(1L, rc.bottom));
    HGDIOBJ old = SelectObject(mem, bitmap);
    // The parent's face first, as the parent paints it under its graphic controls.
    FillRect(mem, &rc, GetSysColorBrush(COLOR_BTNFACE));
    if (IsAppThemed()) DrawThemeParentBackground(hwnd, mem, &rc);
    // The control paints in its parent's coordinates.
    POINT oldOrigin;
    // Moves the origin so that parent coordinates land in the bitmap: with bounds_.left at 40, x
    // 40 falls on pixel 0. It must be set back before the focus rectangle and the copy, which
    // count from 0.
    SetWindowOrgEx(mem, bounds_.left, bounds_.top, &oldOrigin);
    Paint(mem);
    SetWindowOrgEx(mem, oldOrigin.x, oldOrigin.y, nullptr);
    if (tabStop_ && FocusShownIn(hwnd)) {
        // DrawFocusRect builds its dots from the DC's text and background colours, and Paint may
        // have left others.
        SetTextColor(mem, RGB(0, 0, 0));
        SetBkColor(mem, RGB(255, 255, 255));
        DrawFocusRect(mem, &rc);
    }
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
}

void GraphicControl::SetParent(WinControl* parent) {
    if (parent == parent_) return;
    if (parent_) {
        // Runs while parent_ is still the old parent, so that the area left behind is repainted.
        Invalidate();
        parent_->RemoveGraphic(this);
    }
    parent_ = parent;
    if (parent_) {
        parent_->AddGraphic(this);
        if (window_ && parent_->Handle()) ::SetParent(window_, parent_->Handle());
        Invalidate();
    }
}

void GraphicControl::SetBounds(const RECT& bounds) {
    if (EqualRect(&bounds, &bounds_)) return;
    // Once for the old place and, after the move, once for the new.
    Invalidate();
    bounds_ = bounds;
    PlaceWindow();
    Invalidate();
    if (OnChangeBounds) OnChangeBounds();
}

void GraphicControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    PlaceWindow();
    // Invalidate regardless of the new state: the old picture must go too.
    if (parent_ && parent_->Handle()) InvalidateRect(parent_->Handle(), &bounds_, TRUE);
}

void GraphicControl::Invalidate() const {
    if (parent_ && parent_->Handle() && visible_) InvalidateRect(parent_->Handle(), &bounds_, TRUE);
    if (window_ && visible_) InvalidateRect(window_, nullptr, FALSE);
}

void GraphicControl::MouseDown(MouseButton button, POINT) {
    if (button == MouseButton::Left) pressed_ = true;
}

void GraphicControl::MouseUp(MouseButton button, POINT at) {
    // A click needs press and release of the left button on this control, the release within its
    // bounds; dragging off before letting go cancels it.
    const bool click = button == MouseButton::Left && pressed_ && PtInRect(&bounds_, at);
    // Cleared before OnClick, which may pump messages and come back here.
    if (button == MouseButton::Left) pressed_ = false;
    if (click && OnClick) OnClick();
}

// ---- WinControl ----------------------------------------------------------

WinControl::~WinControl() {
    // Graphic controls may outlive us (member order); they must not call back.
    for (GraphicControl* g : graphics_) g->parent_ = nullptr;
    if (hwnd_) {
        HWND hwnd = hwnd_;
        if (subclassed_) Detach();
        hwnd_ = nullptr;
        DestroyWindow(hwnd);
    }
}

RECT WinControl::ClientRect() const {
    RECT r{};
    if (hwnd_) GetClientRect(hwnd_, &r);
    return r;
}

int WinControl::ClientWidth() const {
    const RECT r = ClientRect();
    return r.right - r.left;
}

int WinControl::ClientHeight() const {
    const RECT r = ClientRect();
    return r.bottom - r.top;
}

RECT WinControl::Bounds() const {
    RECT r{};
    if (!hwnd_) return r;
    GetWindowRect(hwnd_, &r);
    // GetWindowRect answers in screen coordinates. A child's are turned into its parent's client
    // coordinates, the form SetBounds takes; a top-level window keeps the screen's.
    if (HWND parent = GetAncestor(hwnd_, GA_PARENT); parent && (GetWindowLongW(hwnd_, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void WinControl::SetBounds(const RECT& b) {
    if (hwnd_)
        SetWindowPos(hwnd_, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

// IsWindowVisible also looks at the parents, so a shown control on a hidden form gives false.
bool WinControl::Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void WinControl::SetVisible(bool visible) {
    if (hwnd_) ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

void WinControl::SetFont(HFONT font) {
    if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void WinControl::AddGraphic(GraphicControl* control) {
    // The order of adding is the painting order; a control added again keeps its place and is not
    // painted twice.
    if (std::find(graphics_.begin(), graphics_.end(), control) == graphics_.end()) graphics_.push_back(control);
}

void WinControl::RemoveGraphic(GraphicControl* control) {
    std::erase(graphics_, control);
    // The mouse handling would otherwise call a control that has left or been destroyed.
    if (captured_ == control) captured_ = nullptr;
    if (hovered_ == control) hovered_ = nullptr;
}

GraphicControl* WinControl::GraphicAt(POINT p) const {
    // Backwards, because the last one painted lies on top and must get the mouse first.
    for (auto it = graphics_.rbegin(); it != graphics_.rend(); ++it)
        if ((*it)->Visible() && PtInRect(&(*it)->Bounds(), p)) return *it;
    return nullptr;
}

void WinControl::PaintGraphics(HDC dc) const {
    for (GraphicControl* g : graphics_) {
        // A control with a window of its own paints there.
        if (!g->Visible() || g->window_) continue;
        const int saved = SaveDC(dc);
        const RECT& b = g->Bounds();
        IntersectClipRect(dc, b.left, b.top, b.right, b.bottom);
        g->Paint(dc);
        RestoreDC(dc, saved);
    }
}

void WinControl::Attach(HWND hwnd) {
    hwnd_ = hwnd;
    if (!hwnd) return;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    native_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WinControl::SubclassProc)));
    subclassed_ = native_ != nullptr;
    if (!subclassed_) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

void WinControl::Detach() {
    // Only while ours is the window's procedure: one set over it keeps calling ours,
    // which then hands everything to the class's own.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC)) == &WinControl::SubclassProc)
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(native_));
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    subclassed_ = false;
}

LRESULT WinControl::DefaultProc(const Message& m) { return CallWindowProcW(native_, hwnd_, m.msg, m.wParam, m.lParam); }

static MouseButton ButtonOf(UINT msg) {
    switch (msg) {
        case WM_RBUTTONDOWN: case WM_RBUTTONUP: return MouseButton::Right;
        case WM_MBUTTONDOWN: case WM_MBUTTONUP: return MouseButton::Middle;
        default: return MouseButton::Left;
    }
}

bool WinControl::HandleGraphicInput(Message& m) {
    switch (m.msg) {
        case WM_PAINT:
            // Only a subclassed native control with graphic controls is painted here; a window of
            // an own class leaves WM_PAINT to HandleMessage.
            if (!subclassed_ || graphics_.empty()) return false;
            PaintNativeWithGraphics();
            m.result = 0;
            return true;
        case WM_SETCURSOR: {
            if (LOWORD(m.lParam) != HTCLIENT) return false;
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(hwnd_, &p);
            GraphicControl* g = GraphicAt(p);
            if (!g || !g->Cursor()) return false;
            ::SetCursor(g->Cursor());
            m.result = TRUE;
            return true;
        }
        case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: {
            const POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            GraphicControl* g = GraphicAt(p);
            if (!g) return false;
            // The control keeps the mouse until a button goes up, so its MouseUp follows even when
            // the pointer is elsewhere by then.
            captured_ = g;
            SetCapture(hwnd_);
            g->MouseDown(ButtonOf(m.msg), p);
            m.result = 0;
            return true;
        }
        case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP: {
            if (!captured_) return false;
            const POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            GraphicControl* g = captured_;
            // Cleared before MouseUp, since a click may pump messages that come back here.
            captured_ = nullptr;
            if (GetCapture() == hwnd_) ReleaseCapture();
            g->MouseUp(ButtonOf(m.msg), p);
            m.result = 0;
            return true;
        }
        case WM_MOUSEMOVE: {
            const POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            // During a press the captured control counts as hovered wherever the pointer is;
            // another one gets MouseEnter at the first move after the release.
            GraphicControl* g = captured_ ? captured_ : GraphicAt(p);
            if (g != hovered_) {
                if (hovered_) hovered_->MouseLeave();
                hovered_ = g;
                if (g) g->MouseEnter();
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
                TrackMouseEvent(&track);
            }
            return false;
        }
        case WM_MOUSELEAVE:
            if (hovered_) hovered_->MouseLeave();
            hovered_ = nullptr;
            return false;
        default:
            return false;
    }
}

void WinControl::PaintNativeWithGraphics() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    const RECT rc = ClientRect();
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // Common controls paint into the DC passed in wParam.
    CallWindowProcW(native_, hwnd_, WM_PAINT, reinterpret_cast<WPARAM>(mem), 0);
    PaintGraphics(mem);
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(hwnd_, &ps);
}

void WinControl::PaintBuffered(bool parentBackground) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT rc = ClientRect();
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bitmap);
    FillRect(mem, &rc, GetSysColorBrush(COLOR_BTNFACE));
    if (parentBackground && IsAppThemed()) DrawThemeParentBackground(hwnd_, mem, &rc);
    PaintGraphics(mem);
    BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left, ps.rcPaint.bottom - ps.rcPaint.top,
           mem, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(hwnd_, &ps);
}

bool WinControl::ReflectToChild(Message& m) {
    // Expects WM_COMMAND, WM_DRAWITEM or a message with an NMHDR in lParam; another one would be
    // read through a wrong pointer.
    HWND child = m.msg == WM_COMMAND    ? reinterpret_cast<HWND>(m.lParam)
                 : m.msg == WM_DRAWITEM ? reinterpret_cast<const DRAWITEMSTRUCT*>(m.lParam)->hwndItem
                                        : reinterpret_cast<const NMHDR*>(m.lParam)->hwndFrom;
    // lParam is null for menu and accelerator commands, and hwndItem is a menu handle for
    // owner-drawn menus; both fail this test and stay with the parent.
    if (!child || child == hwnd_ || !IsChild(hwnd_, child)) return false;
    m.result = SendMessageW(child, kReflectBase + m.msg, m.wParam, m.lParam);
    return true;
}

void WinControl::RegisterOwnClass(const wchar_t* className) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(App().Instance(), className, &wc)) return;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = OwnWindowProc;
    wc.hInstance = App().Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
}

LRESULT CALLBACK WinControl::OwnWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // The creation parameter must have been passed as a WinControl*: it travels as void*, and
        // a pointer to another base would be misread here.
        auto* created = reinterpret_cast<WinControl*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        created->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<WinControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Message m{msg, wParam, lParam, 0};
    bool handled = false;
    // Graphic controls get the first look; HandleMessage runs when they did not use the message.
    CallGuarded([&] { handled = self->HandleGraphicInput(m) || self->HandleMessage(m); });
    return handled ? m.result : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK WinControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WinControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        // The object went while another procedure was set over ours: the class's own serves.
        const auto native = reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC));
        return native ? CallWindowProcW(native, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    const WNDPROC native = self->native_;
    if (msg == WM_NCDESTROY) {
        self->Detach();
        self->hwnd_ = nullptr;
        return CallWindowProcW(native, hwnd, msg, wParam, lParam);
    }
    Message m{msg, wParam, lParam, 0};
    bool handled = false;
    CallGuarded([&] { handled = self->HandleGraphicInput(m) || self->HandleMessage(m); });
    return handled ? m.result : CallWindowProcW(native, hwnd, msg, wParam, lParam);
}

HWND CreateChild(const wchar_t* className, DWORD style, DWORD exStyle, WinControl* parent,
                 const DesignRect& place, std::wstring_view text) {
    const RECT r = ScaleRect(place);
    const std::wstring caption(text);
    HWND hwnd = CreateWindowExW(exStyle, className, caption.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent->Handle(), nullptr, App().Instance(), nullptr);
    if (hwnd) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultFont()), FALSE);
    return hwnd;
}

// ---- Fonts ---------------------------------------------------------------

static LOGFONTW MessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics.lfMessageFont;
}

HFONT DefaultFont() {
    // Made once and kept: WM_SETFONT does not give the font to the control, so one handle serves
    // many controls and must outlive them.
    static HFONT font = [] {
        LOGFONTW lf = MessageFont();
        return CreateFontIndirectW(&lf);
    }();
    return font;
}

UniqueFont::UniqueFont(const FontSpec& design) {
    LOGFONTW lf = MessageFont();
    // An empty face keeps the message font's; a name longer than 31 characters is cut to leave
    // room for the closing zero.
    if (!design.face.empty()) lstrcpynW(lf.lfFaceName, design.face.c_str(), LF_FACESIZE);
    // Points win over height; with both 0 the system's height stays. A negative lfHeight asks for
    // character height without internal leading: 12 points at 96 DPI give -16, and a design height
    // of 11 or -11 at 144 DPI gives -17.
    if (design.points > 0)
        lf.lfHeight = -MulDiv(design.points, App().Dpi(), 72);
    else if (design.height != 0)
        lf.lfHeight = -App().Scale(design.height < 0 ? -design.height : design.height);
    lf.lfWeight = design.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = design.italic ? TRUE : FALSE;
    if (design.fixedPitch) lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    if (design.draftQuality) lf.lfQuality = DRAFT_QUALITY;
    if (design.ansiCharset) lf.lfCharSet = ANSI_CHARSET;
    font_ = CreateFontIndirectW(&lf);
}

UniqueFont::~UniqueFont() {
    if (font_) DeleteObject(font_);
}

UniqueFont& UniqueFont::operator=(UniqueFont&& other) noexcept {
    if (this != &other) {
        if (font_) DeleteObject(font_);
        font_ = other.font_;
        // Leaves the source empty, so that two destructors do not delete one font.
        other.font_ = nullptr;
    }
    return *this;
}

std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)), L'\0');
    // The length asked first may be larger than the text, so the count GetWindowTextW returns sets
    // the final size; the + 1 is the room for its closing zero.
    if (!text.empty()) text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()) + 1)));
    return text;
}

}  // namespace gui
