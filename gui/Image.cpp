/*
 * Turns PNG data into 32-bit bitmaps through Windows Imaging Component and alpha-blends them onto
 * a device context. Both ways of loading open the data as a PngFrame and hand its frame to
 * Rasterize, whose bitmap the resulting Picture owns and deletes. A failure at any step gives an
 * empty Picture, which Draw skips. The control at the end only points to a Picture, so that
 * Picture must live until it is replaced through SetPicture or the control has painted for the
 * last time.
 */
#include "gui/Image.h"

#include <objbase.h>
#include <wincodec.h>

#include <utility>

#include "gui/Application.h"

namespace gui {

namespace {

// Holds one reference and releases it at scope end, so the functions below can return early on
// failure. A copy would release the same reference twice; pass the raw p instead.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    // For out-parameters. It does not release what p already holds, so use it only while p is
    // null.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// Made on the first call and kept for the life of the program. A failed creation is kept too: null
// is then returned to each later caller, and their pictures come out empty.
IWICImagingFactory* Factory() {
    static IWICImagingFactory* factory = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IWICImagingFactory* f = nullptr;
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f));
        return f;
    }();
    return factory;
}

// A PNG's first frame; the stream and decoder live as long as the frame is read.
struct PngFrame {
    // Members are destroyed in reverse order, so the frame goes before the decoder and the decoder
    // before the stream it reads.
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;

    // Each step uses the result of the one before, and && stops at the first failure. The stream
    // reads the caller's memory without copying it, so data must stay valid until the frame has
    // been rasterized.
    bool Open(const void* data, size_t size) {
        IWICImagingFactory* factory = Factory();
        return factory && SUCCEEDED(factory->CreateStream(&stream)) &&
               SUCCEEDED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)),
                                                      static_cast<DWORD>(size))) &&
               SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                          &decoder)) &&
               SUCCEEDED(decoder->GetFrame(0, &frame));
    }
    // Call only after Open returned true; before that frame is null.
    SIZE Size() const {
        UINT width = 0, height = 0;
        frame->GetSize(&width, &height);
        return {static_cast<LONG>(width), static_cast<LONG>(height)};
    }
};

struct RcData {
    const void* data = nullptr;
    size_t size = 0;
};

// The returned memory belongs to the loaded module and is not freed by the caller. A missing
// resource gives null data, which FromResource uses to detect absent drawings.
RcData FindRcData(int resourceId) {
    HINSTANCE instance = App().Instance();
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!resource) return {};
    HGLOBAL loaded = LoadResource(instance, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return {data, SizeofResource(instance, resource)};
}

// The frame converted to premultiplied BGRA (so that reducing it blends colours by
// coverage, without fringes at transparent edges) and brought to `size`.
HBITMAP Rasterize(IWICBitmapFrameDecode* frame, SIZE size) {
    // Needs no null test: a frame exists only after Open obtained this same factory.
    IWICImagingFactory* factory = Factory();
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    IWICBitmapSource* source = converter.p;
    ComPtr<IWICBitmapScaler> scaler;
    UINT width = 0, height = 0;
    converter->GetSize(&width, &height);
    if (width != static_cast<UINT>(size.cx) || height != static_cast<UINT>(size.cy)) {
        // Fant is what every Windows since 7 has for good reductions.
        if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
            FAILED(scaler->Initialize(converter.p, size.cx, size.cy, WICBitmapInterpolationModeFant)))
            return nullptr;
        source = scaler.p;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return nullptr;
    // Pixels of 4 bytes keep each row on the 4-byte boundary a DIB requires, so no padding is
    // added: 20 pixels make a stride of 80.
    const UINT stride = static_cast<UINT>(size.cx) * 4;
    if (FAILED(source->CopyPixels(nullptr, stride, stride * static_cast<UINT>(size.cy), static_cast<BYTE*>(bits)))) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

}  // namespace

Picture::~Picture() {
    if (bitmap_) DeleteObject(bitmap_);
}

// The source gives up its handle, so just one destructor deletes the bitmap. Its size fields stay
// as they were; Empty() tells that it was moved from.
Picture::Picture(Picture&& other) noexcept
    : bitmap_(std::exchange(other.bitmap_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      pixelWidth_(other.pixelWidth_),
      pixelHeight_(other.pixelHeight_) {}

Picture& Picture::operator=(Picture&& other) noexcept {
    // Without this test, self-assignment would delete the bitmap and then keep the dead handle.
    if (this != &other) {
        if (bitmap_) DeleteObject(bitmap_);
        bitmap_ = std::exchange(other.bitmap_, nullptr);
        width_ = other.width_;
        height_ = other.height_;
        pixelWidth_ = other.pixelWidth_;
        pixelHeight_ = other.pixelHeight_;
    }
    return *this;
}

Picture Picture::FromResource(int resourceId) { return FromResource(resourceId, App().Dpi()); }

Picture Picture::FromResource(int resourceId, int dpi) {
    const RcData base = FindRcData(resourceId);
    PngFrame designed;
    if (!base.data || !designed.Open(base.data, base.size)) return {};
    const SIZE design = designed.Size();

    // Above 96 DPI, the drawing nearest above the DPI, else the largest there is.
    struct Drawing {
        int dpi;
        int offset;
    };
    static constexpr Drawing kLarger[] = {{144, kAt150}, {192, kAt200}};
    RcData chosen = base;
    // At 120 DPI the 144 drawing is taken and the loop stops. At 168 it is taken first, then
    // replaced by the 192 one; if that is missing, the 144 drawing stays and is enlarged.
    for (const Drawing& larger : kLarger) {
        if (dpi <= 96) break;
        const RcData candidate = FindRcData(resourceId + larger.offset);
        if (!candidate.data) continue;
        chosen = candidate;
        if (dpi <= larger.dpi) break;
    }
    PngFrame larger;
    // A larger drawing that exists but cannot be decoded gives an empty picture, without falling
    // back to the base.
    if (chosen.data != base.data && !larger.Open(chosen.data, chosen.size)) return {};
    const PngFrame& drawn = chosen.data != base.data ? larger : designed;

    // Computed from the 96 DPI design, not from the chosen drawing, so the layout size is the same
    // whichever was found. MulDiv rounds to nearest: 15 pixels at 120 DPI is 18.75, giving 19.
    const SIZE pixels{MulDiv(design.cx, dpi, 96), MulDiv(design.cy, dpi, 96)};
    Picture picture;
    picture.bitmap_ = Rasterize(drawn.frame.p, pixels);
    // Sizes are set only after success, so an empty picture reports 0 by 0.
    if (!picture.bitmap_) return picture;
    picture.width_ = design.cx;
    picture.height_ = design.cy;
    picture.pixelWidth_ = pixels.cx;
    picture.pixelHeight_ = pixels.cy;
    return picture;
}

Picture Picture::FromPng(const void* data, size_t size) {
    PngFrame png;
    if (!png.Open(data, size)) return {};
    const SIZE pixels = png.Size();
    Picture picture;
    picture.bitmap_ = Rasterize(png.frame.p, pixels);
    if (!picture.bitmap_) return picture;
    picture.width_ = picture.pixelWidth_ = pixels.cx;
    picture.height_ = picture.pixelHeight_ = pixels.cy;
    return picture;
}

void Picture::Draw(HDC dc, const RECT& target) const {
    if (!bitmap_) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap_);
    // The constant alpha of 255 leaves the per-pixel alpha alone in charge; AC_SRC_ALPHA expects
    // the premultiplied colours Rasterize produces.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    SetStretchBltMode(dc, HALFTONE);
    GdiAlphaBlend(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, source, 0, 0,
                  pixelWidth_, pixelHeight_, blend);
    // The bitmap must be deselected before the DC goes, since it outlives this call and is
    // selected again at the next paint.
    SelectObject(source, old);
    DeleteDC(source);
}

// SetPicture comes last because it reads autoSize_ and keeps the left and top set by SetBounds.
void Image::Create(WinControl* parent, const ImageOptions& o) {
    autoSize_ = o.autoSize;
    stretch_ = o.stretch;
    SetParent(parent);
    SetBounds(ScaleRect(o.place));
    SetPicture(o.picture);
}

void Image::SetPicture(const Picture* picture) {
    picture_ = picture;
    // A null or empty picture leaves the bounds unchanged, even with auto-size.
    if (autoSize_ && picture_ && !picture_->Empty())
        SetBounds(RECT{Left(), Top(), Left() + App().Scale(picture_->Width()), Top() + App().Scale(picture_->Height())});
    Invalidate();
}

void Image::Paint(HDC dc) {
    if (!picture_) return;
    RECT target = Bounds();
    // Without stretch only the top left corner of the bounds counts, so a larger picture's target
    // reaches beyond them.
    if (!stretch_) {
        target.right = target.left + App().Scale(picture_->Width());
        target.bottom = target.top + App().Scale(picture_->Height());
    }
    picture_->Draw(dc, target);
}

}  // namespace gui
