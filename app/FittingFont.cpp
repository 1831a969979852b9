/*
 * Measures the text line by line on the screen's device context, in fonts one pixel smaller each
 * time, until the widest line fits.
 */
#include "app/FittingFont.h"

#include <algorithm>
#include <cstdlib>

#include "gui/Application.h"
#include "gui/Control.h"

int FittingFontHeight(std::wstring_view text, int width, bool italic) {
    LOGFONTW standard{};
    GetObjectW(gui::DefaultFont(), sizeof standard, &standard);
    // lfHeight can be negative, hence the abs: -18 at 144 dpi gives 12 design pixels.
    const int standardHeight = std::max(8, MulDiv(std::abs(standard.lfHeight), 96, gui::App().Dpi()));
    HDC dc = GetDC(nullptr);
    int height = standardHeight;
    // Height 8 is returned without being measured.
    for (; height > 8; --height) {
        const gui::UniqueFont font({.height = height, .italic = italic});
        const HGDIOBJ old = SelectObject(dc, font.Get());
        int widest = 0;
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(L"\r\n", start);
            if (end == std::wstring_view::npos) end = text.size();
            SIZE size{};
            GetTextExtentPoint32W(dc, text.data() + start, static_cast<int>(end - start), &size);
            widest = std::max(widest, static_cast<int>(size.cx));
            start = end + 2;
        }
        // The font must leave the device context before it goes out of scope, on the break too.
        SelectObject(dc, old);
        if (widest <= gui::App().Scale(width)) break;
    }
    ReleaseDC(nullptr, dc);
    return height == standardHeight ? 0 : height;
}
