#pragma once
// Speed button: a windowless push button with a picture beside its caption. In a
// group it is a toggle that stays down until clicked again.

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

class SpeedButton : public GraphicControl {
public:
    void Create(WinControl* parent, const SpeedButtonOptions& options);

    const std::wstring& Caption() const { return caption_; }
    void SetCaption(std::wstring_view caption);
    bool Down() const { return down_; }
    void SetDown(bool down);
    const Picture* PictureOf() const { return picture_; }
    int GroupIndex() const { return groupIndex_; }

    // A disabled button is drawn greyed and ignores clicks.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // A click as the mouse makes it: a toggle flips its state first, then OnClick runs.
    void Click();

    void Paint(HDC dc) override;
    void MouseDown(MouseButton button, POINT at) override;
    void MouseUp(MouseButton button, POINT at) override;
    void MouseEnter() override;
    void MouseLeave() override;

private:
    std::wstring caption_;
    const Picture* picture_ = nullptr;
    UniqueFont font_;
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    bool down_ = false;
    bool enabled_ = true;
    bool pressing_ = false;
    bool hot_ = false;
};

}  // namespace gui
