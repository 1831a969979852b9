#include "gui/Control.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>

#include "gui/Application.h"

namespace gui {

RECT ScaleRect(const DesignRect& r) {
    const Application& app = App();
    const int left = app.Scale(r.left);
    const int top = app.Scale(r.top);
    return RECT{left, top, left + app.Scale(r.width), top + app.Scale(r.height)};
}

// ---- GraphicControl ------------------------------------------------------

GraphicControl::~GraphicControl() {
    if (parent_) {
        Invalidate();
        parent_->RemoveGraphic(this);
    }
}

void GraphicControl::SetParent(WinControl* parent) {
    if (parent == parent_) return;
    if (parent_) {
        Invalidate();
        parent_->RemoveGraphic(this);
    }
    parent_ = parent;
    if (parent_) {
        parent_->AddGraphic(this);
        Invalidate();
    }
}

void GraphicControl::SetBounds(const RECT& bounds) {
    if (EqualRect(&bounds, &bounds_)) return;
    Invalidate();
    bounds_ = bounds;
    Invalidate();
    if (OnChangeBounds) OnChangeBounds();
}

void GraphicControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    // Invalidate regardless of the new state: the old picture must go too.
    if (parent_ && parent_->Handle()) InvalidateRect(parent_->Handle(), &bounds_, TRUE);
}

void GraphicControl::Invalidate() const {
    if (parent_ && parent_->Handle() && visible_) InvalidateRect(parent_->Handle(), &bounds_, TRUE);
}

void GraphicControl::MouseDown(MouseButton button, POINT) {
    if (button == MouseButton::Left) pressed_ = true;
}

void GraphicControl::MouseUp(MouseButton button, POINT at) {
    const bool click = button == MouseButton::Left && pressed_ && PtInRect(&bounds_, at);
    if (button == MouseButton::Left) pressed_ = false;
    if (click && OnClick) OnClick();
}

// ---- WinControl ----------------------------------------------------------

WinControl::~WinControl() {
    // Graphic controls may outlive us (member order); they must not call back.
    for (GraphicControl* g : graphics_) g->parent_ = nullptr;
    if (hwnd_) {
        HWND hwnd = hwnd_;
        if (subclassed_) RemoveWindowSubclass(hwnd, SubclassProc, 1);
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
    if (HWND parent = GetAncestor(hwnd_, GA_PARENT); parent && (GetWindowLongW(hwnd_, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void WinControl::SetBounds(const RECT& b) {
    if (hwnd_)
        SetWindowPos(hwnd_, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

bool WinControl::Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void WinControl::SetVisible(bool visible) {
    if (hwnd_) ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

void WinControl::SetFont(HFONT font) {
    if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void WinControl::AddGraphic(GraphicControl* control) {
    if (std::find(graphics_.begin(), graphics_.end(), control) == graphics_.end()) graphics_.push_back(control);
}

void WinControl::RemoveGraphic(GraphicControl* control) {
    std::erase(graphics_, control);
    if (captured_ == control) captured_ = nullptr;
    if (hovered_ == control) hovered_ = nullptr;
}

GraphicControl* WinControl::GraphicAt(POINT p) const {
    for (auto it = graphics_.rbegin(); it != graphics_.rend(); ++it)
        if ((*it)->Visible() && PtInRect(&(*it)->Bounds(), p)) return *it;
    return nullptr;
}

void WinControl::PaintGraphics(HDC dc) const {
    for (GraphicControl* g : graphics_) {
        if (!g->Visible()) continue;
        const int saved = SaveDC(dc);
        const RECT& b = g->Bounds();
        IntersectClipRect(dc, b.left, b.top, b.right, b.bottom);
        g->Paint(dc);
        RestoreDC(dc, saved);
    }
}

void WinControl::Attach(HWND hwnd) {
    hwnd_ = hwnd;
    subclassed_ = SetWindowSubclass(hwnd, SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

LRESULT WinControl::DefaultProc(const Message& m) { return DefSubclassProc(hwnd_, m.msg, m.wParam, m.lParam); }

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
            captured_ = nullptr;
            if (GetCapture() == hwnd_) ReleaseCapture();
            g->MouseUp(ButtonOf(m.msg), p);
            m.result = 0;
            return true;
        }
        case WM_MOUSEMOVE: {
            const POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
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
    DefSubclassProc(hwnd_, WM_PAINT, reinterpret_cast<WPARAM>(mem), 0);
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
    HWND child = m.msg == WM_COMMAND    ? reinterpret_cast<HWND>(m.lParam)
                 : m.msg == WM_DRAWITEM ? reinterpret_cast<const DRAWITEMSTRUCT*>(m.lParam)->hwndItem
                                        : reinterpret_cast<const NMHDR*>(m.lParam)->hwndFrom;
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
    CallGuarded([&] { handled = self->HandleGraphicInput(m) || self->HandleMessage(m); });
    return handled ? m.result : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK WinControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR data) {
    auto* self = reinterpret_cast<WinControl*>(data);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, SubclassProc, 1);
        self->hwnd_ = nullptr;
        self->subclassed_ = false;
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }
    Message m{msg, wParam, lParam, 0};
    bool handled = false;
    CallGuarded([&] { handled = self->HandleGraphicInput(m) || self->HandleMessage(m); });
    return handled ? m.result : DefSubclassProc(hwnd, msg, wParam, lParam);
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
    static HFONT font = [] {
        LOGFONTW lf = MessageFont();
        return CreateFontIndirectW(&lf);
    }();
    return font;
}

UniqueFont::UniqueFont(const FontSpec& design) {
    LOGFONTW lf = MessageFont();
    if (!design.face.empty()) lstrcpynW(lf.lfFaceName, design.face.c_str(), LF_FACESIZE);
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
        other.font_ = nullptr;
    }
    return *this;
}

std::wstring WindowText(HWND hwnd) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)), L'\0');
    if (!text.empty()) text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()) + 1)));
    return text;
}

}  // namespace gui
