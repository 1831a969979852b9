#pragma once
// Pictures: PNG resources decoded by Windows Imaging Component into 32-bit bitmaps
// with premultiplied alpha, at the size the screen's DPI needs, and the windowless
// picture control that paints one.

#include <windows.h>

#include <string>

#include "gui/Control.h"

namespace gui {

class Picture {
public:
    Picture() = default;
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;

    // Where a picture drawn for a larger scale is stored: its id plus these.
    static constexpr int kAt150 = 1000;
    static constexpr int kAt200 = 2000;

    // A PNG stored as an RCDATA resource of the program, made for `dpi` (the screen's
    // by default); an empty picture when it cannot be read. The resource under the id
    // is the picture at 96 DPI, which gives its size in design pixels. Above that the
    // one drawn for 150 % or 200 % is taken, reduced or enlarged when the DPI lies
    // between or beyond them, so that the bitmap is never stretched when drawn.
    static Picture FromResource(int resourceId);
    static Picture FromResource(int resourceId, int dpi);
    // A PNG in memory, at 96 DPI.
    static Picture FromPng(const void* data, size_t size);

    bool Empty() const { return bitmap_ == nullptr; }
    // The bitmap, PixelWidth x PixelHeight, as a menu item shows it.
    HBITMAP Bitmap() const { return bitmap_; }
    // The size in design pixels (96 DPI), which layouts scale.
    int Width() const { return width_; }
    int Height() const { return height_; }
    int PixelWidth() const { return pixelWidth_; }
    int PixelHeight() const { return pixelHeight_; }
    void Draw(HDC dc, const RECT& target) const;

private:
    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
};

struct ImageOptions {
    DesignRect place;
    const Picture* picture = nullptr;  // not owned
    bool autoSize = false;  // take the picture's own size
    bool stretch = false;   // otherwise drawn at its size, from the top left corner
};

class Image : public GraphicControl {
public:
    void Create(WinControl* parent, const ImageOptions& options);
    void SetPicture(const Picture* picture);
    const Picture* PictureOf() const { return picture_; }
    void Paint(HDC dc) override;

private:
    const Picture* picture_ = nullptr;
    bool autoSize_ = false;
    bool stretch_ = false;
};

}  // namespace gui
