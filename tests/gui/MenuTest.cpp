#include "gui/Menu.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/Resources.h"
#include "gui/Application.h"
#include "gui/Image.h"

namespace {

HBITMAP ItemBitmap(HMENU menu, UINT command) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP;
    GetMenuItemInfoW(menu, command, FALSE, &info);
    return info.hbmpItem;
}

SIZE Measure(const gui::MenuItem& item) {
    MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.Command(), 0, 0, reinterpret_cast<ULONG_PTR>(&item)};
    EXPECT_TRUE(gui::MenuItem::HandleOwnerMessage(WM_MEASUREITEM, reinterpret_cast<LPARAM>(&measure)));
    return {static_cast<LONG>(measure.itemWidth), static_cast<LONG>(measure.itemHeight)};
}

// Every item with a picture is drawn by its owner. In a pop-up menu the items without
// one keep the same column, so that a text is measured where the menu draws it (a
// long caption was clipped by the width of the pictures of its neighbours); in the
// menu bar they take no room.
TEST(Menu, PicturesAndTheColumnTheyNeed) {
    const gui::Picture picture = gui::Picture::FromResource(IDR_MENU_EXIT);
    const LONG columnWidth = picture.PixelWidth() + gui::App().Scale(6);

    gui::PopupMenu popup;
    gui::MenuItem* plain = popup.Add(std::make_unique<gui::MenuItem>(L"DESACTIVAR el Guardian"));
    EXPECT_EQ(ItemBitmap(popup.Handle(), plain->Command()), nullptr) << "no picture in the menu yet";
    gui::MenuItem* separator = popup.Add(std::make_unique<gui::MenuItem>(L"-"));
    gui::MenuItem* pictured = popup.Add(std::make_unique<gui::MenuItem>(L"Salir"));
    pictured->SetPicture(&picture);
    for (const gui::MenuItem* item : {plain, pictured}) {
        SCOPED_TRACE(item->Caption());
        EXPECT_EQ(ItemBitmap(popup.Handle(), item->Command()), HBMMENU_CALLBACK);
        const SIZE size = Measure(*item);
        EXPECT_EQ(size.cx, columnWidth);
        EXPECT_EQ(size.cy, picture.PixelHeight());
    }
    EXPECT_EQ(ItemBitmap(popup.Handle(), separator->Command()), nullptr);
    pictured->SetPicture(nullptr);
    EXPECT_EQ(ItemBitmap(popup.Handle(), plain->Command()), nullptr) << "the last picture gone, the column goes";

    gui::MainMenu bar;
    gui::MenuItem* barPlain = bar.Add(std::make_unique<gui::MenuItem>(L"Soporte"));
    gui::MenuItem* barPictured = bar.Add(std::make_unique<gui::MenuItem>(L"Salir"));
    barPictured->SetPicture(&picture);
    EXPECT_EQ(ItemBitmap(bar.Handle(), barPlain->Command()), nullptr);
    EXPECT_EQ(ItemBitmap(bar.Handle(), barPictured->Command()), HBMMENU_CALLBACK);
    EXPECT_EQ(Measure(*barPictured).cx, columnWidth);
}

// The picture is blended over the menu's background: its transparent corners leave
// the background as it was (a bitmap handed to the menu came out on black there) and
// its middle is the picture's own colour.
TEST(Menu, APictureIsBlendedOverTheMenu) {
    const gui::Picture picture = gui::Picture::FromResource(IDR_MENU_EXIT);
    gui::PopupMenu popup;
    gui::MenuItem* item = popup.Add(std::make_unique<gui::MenuItem>(L"Salir"));
    item->SetPicture(&picture);

    const int width = picture.PixelWidth() + 20, height = picture.PixelHeight() + 10;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, canvas);
    const COLORREF background = RGB(250, 240, 230);
    HBRUSH brush = CreateSolidBrush(background);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);

    DRAWITEMSTRUCT draw{ODT_MENU, 0, item->Command(), ODA_DRAWENTIRE, 0, reinterpret_cast<HWND>(popup.Handle()),
                        dc, all, reinterpret_cast<ULONG_PTR>(item)};
    EXPECT_TRUE(gui::MenuItem::HandleOwnerMessage(WM_DRAWITEM, reinterpret_cast<LPARAM>(&draw)));
    // Centred in the place given: the picture's top left corner is at (10, 5).
    EXPECT_EQ(GetPixel(dc, 10, 5), background) << "a transparent corner";
    EXPECT_EQ(GetPixel(dc, 10 + picture.PixelWidth() - 1, 5 + picture.PixelHeight() - 1), background);
    const COLORREF middle = GetPixel(dc, 10 + picture.PixelWidth() / 2, 5 + picture.PixelHeight() / 4);
    EXPECT_NE(middle, background);
    EXPECT_NE(middle, RGB(0, 0, 0));

    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
}

}  // namespace
