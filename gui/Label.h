#pragma once
// Label: a windowless text painted by its parent, sized to its text unless told not to.

#include <string>
#include <string_view>

#include "gui/Control.h"

namespace gui {

// The system's text colour.
constexpr COLORREF kDefaultColor = 0xFF000000;

enum class Alignment { Left, Center, Right };
enum class Layout { Top, Center, Bottom };

struct LabelOptions {
    DesignRect place;  // width and height count only without auto-size
    std::wstring caption;
    bool autoSize = true;
    Alignment alignment = Alignment::Left;
    Layout layout = Layout::Top;
    FontSpec font;
    COLORREF color = kDefaultColor;
};

class Label : public GraphicControl {
public:
    void Create(WinControl* parent, const LabelOptions& options);

    const std::wstring& Caption() const { return caption_; }
    void SetCaption(std::wstring_view caption);
    void SetFont(const FontSpec& font);
    const FontSpec& Font() const { return fontSpec_; }
    // The font it measures and paints with; the label keeps it.
    HFONT FontHandle() const { return font_.Get(); }
    void SetColor(COLORREF color);
    COLORREF Color() const { return color_; }
    void SetAutoSize(bool autoSize);
    void SetAlignment(Alignment alignment);
    void SetLayout(Layout layout);

    void Paint(HDC dc) override;

private:
    void AdjustSize();

    std::wstring caption_;
    FontSpec fontSpec_;
    UniqueFont font_;
    COLORREF color_ = kDefaultColor;
    bool autoSize_ = true;
    Alignment alignment_ = Alignment::Left;
    Layout layout_ = Layout::Top;
};

}  // namespace gui
