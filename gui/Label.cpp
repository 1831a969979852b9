#include "gui/Label.h"

#include "gui/Application.h"

namespace gui {

// A field added to FontSpec must be compared here too, or SetFont will ignore a change in it.
static bool SameFont(const FontSpec& a, const FontSpec& b) {
    return a.face == b.face && a.height == b.height && a.points == b.points && a.bold == b.bold &&
           a.italic == b.italic && a.fixedPitch == b.fixedPitch && a.draftQuality == b.draftQuality &&
           a.ansiCharset == b.ansiCharset;
}

void Label::Create(WinControl* parent, const LabelOptions& o) {
    caption_ = o.caption;
    fontSpec_ = o.font;
    font_ = UniqueFont(o.font);
    color_ = o.color;
    autoSize_ = o.autoSize;
    alignment_ = o.alignment;
    layout_ = o.layout;
    SetParent(parent);
    // AdjustSize keeps this left and top, so the bounds must be set first.
    SetBounds(ScaleRect(o.place));
    AdjustSize();
}

void Label::SetCaption(std::wstring_view caption) {
    if (caption == caption_) return;
    caption_ = caption;
    SetAccessibleName(caption_);  // a screen reader reads the new text
    Invalidate();
    AdjustSize();
}

void Label::SetFont(const FontSpec& font) {
    // The same font again changes nothing, so a bounds handler that sets it does not recurse.
    if (SameFont(font, fontSpec_)) return;
    fontSpec_ = font;
    font_ = UniqueFont(font);
    Invalidate();
    AdjustSize();
}

void Label::SetColor(COLORREF color) {
    color_ = color;
    Invalidate();
}

// Turning it off keeps the current size.
void Label::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    AdjustSize();
}

void Label::SetAlignment(Alignment alignment) {
    alignment_ = alignment;
    Invalidate();
}

void Label::SetLayout(Layout layout) {
    layout_ = layout;
    Invalidate();
}

void Label::AdjustSize() {
    if (!autoSize_) return;
    // A memory DC of the screen's kind measures as the screen does; under Wine each
    // GetDC of the screen is a round trip to the wineserver, at every caption change.
    static const HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font_.Get());
    RECT r{0, 0, 0, 0};
    if (caption_.empty()) {
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        r.bottom = tm.tmHeight;
    } else {
        DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r, DT_CALCRECT | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    SetBounds(RECT{Left(), Top(), Left() + r.right, Top() + r.bottom});
}

void Label::Paint(HDC dc) {
    RECT r = Bounds();
    HGDIOBJ old = SelectObject(dc, font_.Get());
    SetBkMode(dc, TRANSPARENT);
    // The system colour is looked up at each paint, so a changed colour scheme shows at the next
    // one.
    SetTextColor(dc, color_ == kDefaultColor ? GetSysColor(COLOR_BTNTEXT) : color_);
    UINT format = DT_NOPREFIX;
    format |= alignment_ == Alignment::Center ? DT_CENTER : alignment_ == Alignment::Right ? DT_RIGHT : DT_LEFT;
    if (layout_ != Layout::Top) {
        // DT_VCENTER works on one line only; centre a block of lines by hand.
        RECT measure{0, 0, r.right - r.left, 0};
        DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &measure, format | DT_CALCRECT);
        // With bounds 40 high and text 30 high, free is 10: Center moves the top down by 5, Bottom
        // by 10. Text 50 high makes free -10, and the top moves above the bounds.
        const int free = (r.bottom - r.top) - (measure.bottom - measure.top);
        r.top += layout_ == Layout::Center ? free / 2 : free;
    }
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r, format);
    SelectObject(dc, old);
}

}  // namespace gui
