// Every picture the windows ask for is in the program and decodes at the size the
// layouts were designed around; a picture redrawn at another size would shift them.
// On a screen of more DPI each comes sharp, at the size that DPI needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Resources.h"
#include "gui/Application.h"
#include "gui/Image.h"

namespace {

struct PictureCase {
    int id;
    const char* name;
    int width;
    int height;
};

const PictureCase kPictures[] = {
    {IDR_BEETLE, "beetle", 17, 20},
    {IDR_BUTTON_FULL, "button_full", 32, 32},
    {IDR_BUTTON_QUICK, "button_quick", 32, 32},
    {IDR_BUTTON_GUARDIAN, "button_guardian", 32, 32},
    {IDR_LINK_SOCIAL1, "link_social1", 32, 32},
    {IDR_LINK_SOCIAL2, "link_social2", 32, 32},
    {IDR_LINK_SOCIAL3, "link_social3", 32, 32},
    {IDR_LINK_SITE, "link_site", 113, 20},
    {IDR_LINK_SOCIAL1_BANNER, "link_social1_banner", 76, 20},
    {IDR_LINK_DONATE, "link_donate", 92, 26},
    {IDR_SPLASH, "splash", 389, 242},
    {IDR_ABOUT, "about", 114, 112},
    {IDR_DONATE_BUTTON, "donate_button", 24, 24},
    {IDR_MENU_UNINSTALL, "menu_uninstall", 16, 16},
    {IDR_MENU_SURE, "menu_sure", 16, 16},
    {IDR_MENU_CENTRAL, "menu_central", 16, 16},
    {IDR_MENU_ABOUT, "menu_about", 16, 16},
    {IDR_MENU_EXIT, "menu_exit", 16, 16},
    {IDR_MENU_TUTORIAL, "menu_tutorial", 16, 16},
    {IDR_MENU_SUPPORT, "menu_support", 16, 16},
    {IDR_BUTTON_RESTORE, "button_restore", 32, 32},
    {IDR_BUTTON_CLOSE, "button_close", 32, 32},
    {IDR_MENU_QUARANTINE, "menu_quarantine", 16, 16},
    {IDR_MENU_LOG, "menu_log", 16, 16},
};

TEST(Resources, EveryPictureDecodesAtItsDesignedSize) {
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        gui::Picture picture = gui::Picture::FromResource(c.id);
        ASSERT_FALSE(picture.Empty());
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
    }
}

// The raw PNG under a resource id, decoded as it is stored.
gui::Picture StoredPng(int id) {
    HINSTANCE instance = gui::App().Instance();
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!resource) return {};
    return gui::Picture::FromPng(LockResource(LoadResource(instance, resource)), SizeofResource(instance, resource));
}

// The pixels of a picture's bitmap, premultiplied BGRA, row after row.
std::vector<uint32_t> PixelsOf(const gui::Picture& picture) {
    std::vector<uint32_t> pixels(static_cast<size_t>(picture.PixelWidth()) * picture.PixelHeight());
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, picture.PixelWidth(), -picture.PixelHeight(), 1, 32, BI_RGB};
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, picture.Bitmap(), 0, picture.PixelHeight(), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    return pixels;
}

// Each picture is drawn for 150 % and 200 % at exactly its scaled size, and at those
// DPIs the program shows that drawing as it is; between and beyond them it still gets
// a bitmap of the exact size, so nothing is stretched when painted.
TEST(Resources, EveryPictureComesAtTheSizeEachDpiNeeds) {
    const struct {
        int dpi;
        int drawnAt;  // the offset of the drawing shown unchanged; -1: a resized one
    } dpis[] = {{96, 0}, {120, -1}, {144, IDR_AT_150}, {168, -1}, {192, IDR_AT_200}, {240, -1}};
    for (const PictureCase& c : kPictures) {
        for (const auto& d : dpis) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(d.dpi) + " DPI");
            const gui::Picture picture = gui::Picture::FromResource(c.id, d.dpi);
            ASSERT_FALSE(picture.Empty());
            EXPECT_EQ(picture.Width(), c.width);
            EXPECT_EQ(picture.Height(), c.height);
            EXPECT_EQ(picture.PixelWidth(), MulDiv(c.width, d.dpi, 96));
            EXPECT_EQ(picture.PixelHeight(), MulDiv(c.height, d.dpi, 96));
            if (d.drawnAt < 0) continue;
            const gui::Picture drawing = StoredPng(c.id + d.drawnAt);
            ASSERT_FALSE(drawing.Empty());
            ASSERT_EQ(drawing.PixelWidth(), picture.PixelWidth());
            ASSERT_EQ(drawing.PixelHeight(), picture.PixelHeight());
            EXPECT_TRUE(PixelsOf(drawing) == PixelsOf(picture));
        }
    }
}

TEST(Resources, IconsHaveTheSmallSizesTheShellAsksFor) {
    const struct {
        int id;
        const char* name;
        int size;
    } cases[] = {
        // The small and large icons at 100 %, 125 %, 150 % and 200 %.
        {IDI_ZENTAVO, "program", 16}, {IDI_ZENTAVO, "program", 20}, {IDI_ZENTAVO, "program", 24},
        {IDI_ZENTAVO, "program", 32}, {IDI_ZENTAVO, "program", 40}, {IDI_ZENTAVO, "program", 48},
        {IDI_ZENTAVO, "program", 64},
        {IDI_TRAY, "tray", 16}, {IDI_TRAY, "tray", 20}, {IDI_TRAY, "tray", 24}, {IDI_TRAY, "tray", 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        HICON icon = static_cast<HICON>(LoadImageW(gui::App().Instance(), MAKEINTRESOURCEW(c.id), IMAGE_ICON,
                                                   c.size, c.size, LR_DEFAULTCOLOR));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, c.size);
        EXPECT_EQ(bitmap.bmBitsPixel, 32);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

}  // namespace
