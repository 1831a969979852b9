#pragma once
// Speed button: a push button with a picture beside its caption. In a group it is a
// toggle that stays down until clicked again.
//
// Each button is a window of its own, an owner-drawn BUTTON, so that it takes the
// focus, Tab reaches it, Space and Enter press it and a screen reader finds it; it is
// drawn exactly as the designer's flat picture-and-caption button, with the system's
// focus rectangle when it has the focus and the keyboard is in use.

#include <string>
#include <string_view>

#include "gui/Control.h"

namespace gui {

class Picture;

struct SpeedButtonOptions {
    DesignRect place;
    std::wstring caption;  // may hold line breaks
    const Picture* picture = nullptr;  // not owned; drawn left of the caption
    int groupIndex = 0;    // not 0: a toggle button
    bool allowAllUp = false;
    FontSpec font;
};

class SpeedButton : public WinControl {
public:
    void Create(WinControl* parent, const SpeedButtonOptions& options);

    const std::wstring& Caption() const { return caption_; }
    void SetCaption(std::wstring_view caption);
    bool Down() const { return down_; }
    void SetDown(bool down);
    const Picture* PictureOf() const { return picture_; }
    int GroupIndex() const { return groupIndex_; }

    // A disabled button is drawn greyed, ignores clicks and is passed over by Tab.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // A click as the mouse or the keyboard makes it: a toggle flips its state first, then OnClick runs.
    void Click();
    std::function<void()> OnClick;

    // Whether the button draws the focus rectangle now: it has the focus, and the
    // keyboard has been used in its window or the system always shows the focus.
    bool ShowsFocus() const;

    // The caption as a screen reader says it: line breaks read as spaces.
    static std::wstring SpokenName(std::wstring_view caption);

protected:
    bool HandleMessage(Message& m) override;

private:
    void Paint(const DRAWITEMSTRUCT& item);
    void PaintFace(HDC dc, const RECT& r, UINT itemState);
    void Repaint() const;

    std::wstring caption_;
    const Picture* picture_ = nullptr;
    UniqueFont font_;
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    bool down_ = false;
    bool enabled_ = true;
    bool hot_ = false;
};

}  // namespace gui
