#include "gui/SpeedButton.h"

#include <uxtheme.h>
#include <vssym32.h>

#include "gui/Accessible.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/Image.h"

namespace gui {

// Control ids of the buttons: above the dialog manager's IDOK..IDCONTINUE, which
// IsDialogMessage sends for Enter and Escape.
static int NextButtonId() {
    static int next = 1000;
    return ++next;
}

void SpeedButton::Create(WinControl* parent, const SpeedButtonOptions& o) {
    caption_ = o.caption;
    picture_ = o.picture;
    font_ = UniqueFont(o.font);
    groupIndex_ = o.groupIndex;
    allowAllUp_ = o.allowAllUp;
    const RECT r = ScaleRect(o.place);
    HWND hwnd = CreateWindowExW(0, L"BUTTON", caption_.c_str(),
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent->Handle(),
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextButtonId())), App().Instance(), nullptr);
    if (!hwnd) return;
    Attach(hwnd);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
}

std::wstring SpeedButton::SpokenName(std::wstring_view caption) {
    std::wstring name;
    for (const wchar_t c : caption) {
        if (c == L'\r' || c == L'\n') {
            if (!name.empty() && name.back() != L' ') name += L' ';
        } else {
            name += c;
        }
    }
    while (!name.empty() && name.back() == L' ') name.pop_back();
    while (!name.empty() && name.front() == L' ') name.erase(0, 1);
    return name;
}

bool SpeedButton::ShowsFocus() const { return FocusShownIn(hwnd_); }

void SpeedButton::Repaint() const {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void SpeedButton::SetCaption(std::wstring_view caption) {
    if (caption == caption_) return;
    caption_ = caption;
    // The window text is what a screen reader reads; setting it also tells it of the change.
    if (hwnd_) SetWindowTextW(hwnd_, caption_.c_str());
    Repaint();
}

void SpeedButton::SetDown(bool down) {
    if (down == down_) return;
    down_ = down;
    Repaint();
    if (hwnd_) NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd_, OBJID_CLIENT, CHILDID_SELF);
}

void SpeedButton::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (hwnd_) EnableWindow(hwnd_, enabled ? TRUE : FALSE);
    Repaint();
}

void SpeedButton::Click() {
    if (!enabled_) return;
    if (groupIndex_ != 0) {
        if (!down_)
            SetDown(true);
        else if (allowAllUp_)
            SetDown(false);
    }
    if (OnClick) OnClick();
}

bool SpeedButton::HandleMessage(Message& m) {
    switch (m.msg) {
        case kReflectBase + WM_COMMAND:
            // A double click is no second click, as it never was on the designer's button.
            if (HIWORD(m.wParam) == BN_CLICKED) Click();
            m.result = 0;
            return true;
        case kReflectBase + WM_DRAWITEM:
            Paint(*reinterpret_cast<const DRAWITEMSTRUCT*>(m.lParam));
            m.result = TRUE;
            return true;
        case WM_GETDLGCODE:
            // Enter presses the focused button: ask the dialog manager for the key.
            m.result = DefaultProc(m);
            if (m.lParam) {
                const MSG* key = reinterpret_cast<const MSG*>(m.lParam);
                if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) m.result |= DLGC_WANTMESSAGE;
            }
            return true;
        case WM_KEYDOWN:
            if (m.wParam != VK_RETURN) return false;
            if (!(m.lParam & (1 << 30))) Click();  // not for the repeats of a held key
            m.result = 0;
            return true;
        case BM_GETCHECK:
            // A toggle answers as a check box would: what a screen reader reads as pressed.
            m.result = down_ ? BST_CHECKED : BST_UNCHECKED;
            return true;
        case WM_GETOBJECT:
            return AnswerAccessibleObject(hwnd_, AccessibleRole::PushButton, m);
        case WM_MOUSEMOVE:
            if (!hot_) {
                hot_ = true;
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
                TrackMouseEvent(&track);
                Repaint();
            }
            return false;
        case WM_MOUSELEAVE:
            hot_ = false;
            Repaint();
            return false;
        case WM_ERASEBKGND:
            m.result = 1;  // the whole face is drawn at WM_DRAWITEM
            return true;
        default:
            return false;
    }
}

void SpeedButton::Paint(const DRAWITEMSTRUCT& item) {
    RECT r;
    GetClientRect(hwnd_, &r);
    // Through a buffer: the caption of a button changes while a run updates the window.
    HDC mem = CreateCompatibleDC(item.hDC);
    HBITMAP bitmap = CreateCompatibleBitmap(item.hDC, r.right, r.bottom);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    PaintFace(mem, r, item.itemState);
    BitBlt(item.hDC, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
}

void SpeedButton::PaintFace(HDC dc, const RECT& bounds, UINT itemState) {
    RECT r = bounds;
    // What lies under the button's corners: the form's face, or the page's under visual styles.
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    const bool pushed = down_ || (itemState & ODS_SELECTED);
    RECT content = r;
    InflateRect(&content, -(GetSystemMetrics(SM_CXEDGE) + 1), -(GetSystemMetrics(SM_CYEDGE) + 1));
    if (HTHEME theme = OpenThemeData(hwnd_, L"BUTTON")) {
        DrawThemeParentBackground(hwnd_, dc, &r);
        const int state = !enabled_ ? PBS_DISABLED : pushed ? PBS_PRESSED : hot_ ? PBS_HOT : PBS_NORMAL;
        DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &r, nullptr);
        GetThemeBackgroundContentRect(theme, dc, BP_PUSHBUTTON, state, &r, &content);
        CloseThemeData(theme);
    } else {
        DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0) | (enabled_ ? 0 : DFCS_INACTIVE));
    }
    if (pushed) OffsetRect(&r, 1, 1);

    // Picture and caption side by side, the pair centred in the button.
    const int gap = App().Scale(4);
    const int pictureWidth = picture_ && !picture_->Empty() ? App().Scale(picture_->Width()) : 0;
    const int pictureHeight = picture_ && !picture_->Empty() ? App().Scale(picture_->Height()) : 0;
    HGDIOBJ old = SelectObject(dc, font_.Get());
    RECT text{0, 0, 0, 0};
    if (!caption_.empty())
        DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &text, DT_CALCRECT | DT_NOPREFIX);
    const int textWidth = text.right;
    const int textHeight = text.bottom;
    const int total = pictureWidth + (pictureWidth && textWidth ? gap : 0) + textWidth;
    int x = r.left + ((r.right - r.left) - total) / 2;
    if (pictureWidth) {
        const int y = r.top + ((r.bottom - r.top) - pictureHeight) / 2;
        picture_->Draw(dc, RECT{x, y, x + pictureWidth, y + pictureHeight});
        x += pictureWidth + gap;
    }
    if (textWidth) {
        const int y = r.top + ((r.bottom - r.top) - textHeight) / 2;
        RECT place{x, y, x + textWidth, y + textHeight};
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(enabled_ ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &place, DT_CENTER | DT_NOPREFIX);
    }
    SelectObject(dc, old);

    // The system's focus rectangle, unless the keyboard has not been used in this window yet.
    if (!(itemState & ODS_NOFOCUSRECT) && ShowsFocus()) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        DrawFocusRect(dc, &content);
    }
}

}  // namespace gui
