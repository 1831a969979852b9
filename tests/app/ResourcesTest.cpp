// Every picture the windows ask for is in the program and decodes at the size the
// layouts were designed around; a picture redrawn at another size would shift them.
#include <gtest/gtest.h>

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

TEST(Resources, IconsHaveTheSmallSizesTheShellAsksFor) {
    const struct {
        int id;
        const char* name;
        int size;
    } cases[] = {
        {IDI_ZENTAVO, "program", 16}, {IDI_ZENTAVO, "program", 32}, {IDI_ZENTAVO, "program", 48},
        {IDI_TRAY, "tray", 16}, {IDI_TRAY, "tray", 20}, {IDI_TRAY, "tray", 32},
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
