#include "gui/SpeedButton.h"

#include <uxtheme.h>
#include <vssym32.h>

#include "gui/Application.h"
#include "gui/Image.h"

namespace gui {

void SpeedButton::Create(WinControl* parent, const SpeedButtonOptions& o) {
    caption_ = o.caption;
    picture_ = o.picture;
    font_ = UniqueFont(o.font);
    groupIndex_ = o.groupIndex;
    allowAllUp_ = o.allowAllUp;
    SetParent(parent);
    SetBounds(ScaleRect(o.place));
}

void SpeedButton::SetCaption(std::wstring_view caption) {
    if (caption == caption_) return;
    caption_ = caption;
    Invalidate();
}

void SpeedButton::SetDown(bool down) {
    if (down == down_) return;
    down_ = down;
    Invalidate();
}

void SpeedButton::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    pressing_ = false;
    Invalidate();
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

void SpeedButton::MouseDown(MouseButton button, POINT) {
    if (button != MouseButton::Left || !enabled_) return;
    pressing_ = true;
    Invalidate();
}

void SpeedButton::MouseUp(MouseButton button, POINT at) {
    if (button != MouseButton::Left || !pressing_) return;
    pressing_ = false;
    Invalidate();
    if (PtInRect(&Bounds(), at)) Click();
}

void SpeedButton::MouseEnter() {
    hot_ = true;
    Invalidate();
}

void SpeedButton::MouseLeave() {
    hot_ = false;
    Invalidate();
}

void SpeedButton::Paint(HDC dc) {
    RECT r = Bounds();
    const bool pushed = down_ || pressing_;
    HWND window = Parent() ? Parent()->Handle() : nullptr;
    if (HTHEME theme = OpenThemeData(window, L"BUTTON")) {
        const int state = !enabled_ ? PBS_DISABLED : pushed ? PBS_PRESSED : hot_ ? PBS_HOT : PBS_NORMAL;
        DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &r, nullptr);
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
}

}  // namespace gui
