#include "gui/Menu.h"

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

void MenuItem::Insert(HMENU parent) {
    parent_ = parent;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // The text goes in with the item: an MFT_STRING item inserted without one becomes a separator.
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_DATA | (IsSeparator() ? 0 : MIIM_STRING);
    info.fType = IsSeparator() ? MFT_SEPARATOR : MFT_STRING;
    info.dwTypeData = caption_.data();
    info.wID = command_;
    info.dwItemData = reinterpret_cast<ULONG_PTR>(this);
    InsertMenuItemW(parent, GetMenuItemCount(parent), TRUE, &info);
    Update();
}

void MenuItem::Update() {
    if (!parent_ || IsSeparator()) return;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_STATE | MIIM_SUBMENU | MIIM_BITMAP;
    info.dwTypeData = caption_.data();
    info.fState = checked_ ? MFS_CHECKED : MFS_UNCHECKED;
    info.hSubMenu = submenu_;
    info.hbmpItem = picture_ ? picture_->Bitmap() : nullptr;
    SetMenuItemInfoW(parent_, command_, FALSE, &info);
}

void MenuItem::SetChecked(bool checked) {
    checked_ = checked;
    Update();
}

void MenuItem::SetPicture(const Picture* picture) {
    picture_ = picture;
    Update();
}

MenuItem* MenuItem::Add(std::unique_ptr<MenuItem> item) {
    if (!submenu_) submenu_ = CreatePopupMenu();
    item->Insert(submenu_);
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

MenuBase::~MenuBase() {
    if (IsMenu(menu_)) DestroyMenu(menu_);
}

MenuItem* MenuBase::Add(std::unique_ptr<MenuItem> item) {
    item->Insert(menu_);
    items_.push_back(std::move(item));
    return items_.back().get();
}

PopupMenu::PopupMenu() : MenuBase(CreatePopupMenu()) {}

void PopupMenu::Popup(POINT screen, HWND owner) {
    // Without the owner in the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x, screen.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (command) MenuItem::Dispatch(menu_, command);
}

MainMenu::MainMenu() : MenuBase(CreateMenu()) {}

void MainMenu::AttachTo(HWND form) {
    SetMenu(form, menu_);
    DrawMenuBar(form);
}

}  // namespace gui
