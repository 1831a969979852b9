#include "gui/Menu.h"

#include <algorithm>

#include "gui/Application.h"
#include "gui/Image.h"

namespace gui {

static UINT NextCommand() {
    // Menu commands travel in the low word of WM_COMMAND's wParam.
    static UINT next = 100;
    next = next >= 0xFFF0 ? 100 : next + 1;
    return next;
}

MenuItem::MenuItem(std::wstring caption) : caption_(std::move(caption)), command_(NextCommand()) {}

MenuItem::~MenuItem() = default;  // the menu that holds the item destroys its submenus

namespace {

// The item objects of a menu, in order; separators and foreign items have none.
std::vector<MenuItem*> ItemsOf(HMENU menu) {
    std::vector<MenuItem*> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_DATA;
        if (GetMenuItemInfoW(menu, i, TRUE, &info) && info.dwItemData)
            items.push_back(reinterpret_cast<MenuItem*>(info.dwItemData));
    }
    return items;
}

}  // namespace

void MenuItem::Insert(HMENU parent, bool inMenuBar) {
    parent_ = parent;
    inMenuBar_ = inMenuBar;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // The text goes in with the item: an MFT_STRING item inserted without one becomes a separator.
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA | (IsSeparator() ? 0 : MIIM_STRING);
    info.fType = IsSeparator() ? MFT_SEPARATOR : MFT_STRING;
    info.dwTypeData = caption_.data();
    info.wID = command_;
    info.dwItemData = reinterpret_cast<ULONG_PTR>(this);
    InsertMenuItemW(parent, GetMenuItemCount(parent), TRUE, &info);
    UpdateSiblings();
}

// The size the item's picture takes: its own, or in a pop-up menu the widest of its
// siblings' (empty when none has one).
SIZE MenuItem::PictureColumn() const {
    if (picture_ && !picture_->Empty()) return {picture_->PixelWidth(), picture_->PixelHeight()};
    SIZE column{};
    if (inMenuBar_ || !parent_) return column;
    for (const MenuItem* sibling : ItemsOf(parent_))
        if (sibling->picture_ && !sibling->picture_->Empty()) {
            column.cx = std::max(column.cx, static_cast<LONG>(sibling->picture_->PixelWidth()));
            column.cy = std::max(column.cy, static_cast<LONG>(sibling->picture_->PixelHeight()));
        }
    return column;
}

void MenuItem::UpdateSiblings() {
    if (!parent_) return;
    for (MenuItem* item : ItemsOf(parent_)) item->Update();
}

void MenuItem::Update() {
    if (!parent_ || IsSeparator()) return;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_STATE | MIIM_SUBMENU | MIIM_BITMAP;
    info.dwTypeData = caption_.data();
    info.fState = checked_ ? MFS_CHECKED : MFS_UNCHECKED;
    info.hSubMenu = submenu_;
    info.hbmpItem = PictureColumn().cx > 0 ? HBMMENU_CALLBACK : nullptr;
    SetMenuItemInfoW(parent_, command_, FALSE, &info);
}

void MenuItem::SetChecked(bool checked) {
    checked_ = checked;
    Update();
}

void MenuItem::SetPicture(const Picture* picture) {
    picture_ = picture;
    UpdateSiblings();
}

MenuItem* MenuItem::Add(std::unique_ptr<MenuItem> item) {
    if (!submenu_) submenu_ = CreatePopupMenu();
    item->Insert(submenu_, false);
    items_.push_back(std::move(item));
    Update();
    return items_.back().get();
}

bool MenuItem::Dispatch(HMENU menu, UINT command) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    if (!menu || !GetMenuItemInfoW(menu, command, FALSE, &info) || !info.dwItemData) return false;
    auto* item = reinterpret_cast<MenuItem*>(info.dwItemData);
    if (item->OnClick) CallGuarded(item->OnClick);
    return true;
}

bool MenuItem::HandleOwnerMessage(UINT msg, LPARAM lParam) {
    if (msg == WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (measure->CtlType != ODT_MENU || !measure->itemData) return false;
        const SIZE column = reinterpret_cast<const MenuItem*>(measure->itemData)->PictureColumn();
        // A little room either side, so that the text does not touch the picture.
        measure->itemWidth = column.cx + App().Scale(6);
        measure->itemHeight = column.cy;
        return true;
    }
    if (msg == WM_DRAWITEM) {
        auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (draw->CtlType != ODT_MENU || !draw->itemData) return false;
        const Picture* picture = reinterpret_cast<const MenuItem*>(draw->itemData)->picture_;
        if (!picture || picture->Empty()) return true;  // an empty column
        // At its own size, centred in the place the menu gives it.
        const RECT& place = draw->rcItem;
        const int left = place.left + (place.right - place.left - picture->PixelWidth()) / 2;
        const int top = place.top + (place.bottom - place.top - picture->PixelHeight()) / 2;
        picture->Draw(draw->hDC, RECT{left, top, left + picture->PixelWidth(), top + picture->PixelHeight()});
        return true;
    }
    return false;
}

MenuBase::~MenuBase() {
    if (IsMenu(menu_)) DestroyMenu(menu_);
}

MenuItem* MenuBase::Add(std::unique_ptr<MenuItem> item) {
    item->Insert(menu_, isMenuBar_);
    items_.push_back(std::move(item));
    return items_.back().get();
}

PopupMenu::PopupMenu() : MenuBase(CreatePopupMenu(), false) {}

void PopupMenu::Popup(POINT screen, HWND owner) {
    // Without the owner in the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x, screen.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (command) MenuItem::Dispatch(menu_, command);
}

MainMenu::MainMenu() : MenuBase(CreateMenu(), true) {}

void MainMenu::AttachTo(HWND form) {
    SetMenu(form, menu_);
    DrawMenuBar(form);
}

}  // namespace gui
