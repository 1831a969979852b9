#pragma once
// Pictures: PNG resources decoded by Windows Imaging Component into 32-bit bitmaps
// with premultiplied alpha, and the windowless picture control that paints one.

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

    // A PNG stored as an RCDATA resource of the program; an empty picture when it cannot be read.
    static Picture FromResource(int resourceId);
    // A PNG in memory.
    static Picture FromPng(const void* data, size_t size);

    bool Empty() const { return bitmap_ == nullptr; }
    HBITMAP Bitmap() const { return bitmap_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Draw(HDC dc, const RECT& target) const;

private:
    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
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
