#include "gui/Image.h"

#include <objbase.h>
#include <wincodec.h>

#include <utility>

#include "gui/Application.h"

namespace gui {

namespace {

template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

IWICImagingFactory* Factory() {
    static IWICImagingFactory* factory = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IWICImagingFactory* f = nullptr;
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f));
        return f;
    }();
    return factory;
}

}  // namespace

Picture::~Picture() {
    if (bitmap_) DeleteObject(bitmap_);
}

Picture::Picture(Picture&& other) noexcept
    : bitmap_(std::exchange(other.bitmap_, nullptr)), width_(other.width_), height_(other.height_) {}

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this != &other) {
        if (bitmap_) DeleteObject(bitmap_);
        bitmap_ = std::exchange(other.bitmap_, nullptr);
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}

Picture Picture::FromResource(int resourceId) {
    HINSTANCE instance = App().Instance();
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!resource) return {};
    HGLOBAL loaded = LoadResource(instance, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return FromPng(data, SizeofResource(instance, resource));
}

Picture Picture::FromPng(const void* data, size_t size) {
    Picture picture;
    IWICImagingFactory* factory = Factory();
    if (!factory) return picture;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<DWORD>(size))) ||
        FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return picture;
    UINT width = 0, height = 0;
    converter->GetSize(&width, &height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return picture;
    if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4, static_cast<BYTE*>(bits)))) {
        DeleteObject(bitmap);
        return picture;
    }
    picture.bitmap_ = bitmap;
    picture.width_ = static_cast<int>(width);
    picture.height_ = static_cast<int>(height);
    return picture;
}

void Picture::Draw(HDC dc, const RECT& target) const {
    if (!bitmap_) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap_);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    SetStretchBltMode(dc, HALFTONE);
    GdiAlphaBlend(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, source, 0, 0,
                  width_, height_, blend);
    SelectObject(source, old);
    DeleteDC(source);
}

void Image::Create(WinControl* parent, const ImageOptions& o) {
    autoSize_ = o.autoSize;
    stretch_ = o.stretch;
    SetParent(parent);
    SetBounds(ScaleRect(o.place));
    SetPicture(o.picture);
}

void Image::SetPicture(const Picture* picture) {
    picture_ = picture;
    if (autoSize_ && picture_ && !picture_->Empty())
        SetBounds(RECT{Left(), Top(), Left() + App().Scale(picture_->Width()), Top() + App().Scale(picture_->Height())});
    Invalidate();
}

void Image::Paint(HDC dc) {
    if (!picture_) return;
    RECT target = Bounds();
    if (!stretch_) {
        target.right = target.left + App().Scale(picture_->Width());
        target.bottom = target.top + App().Scale(picture_->Height());
    }
    picture_->Draw(dc, target);
}

}  // namespace gui
