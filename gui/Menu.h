#pragma once
// Menus: items with captions, check marks, pictures and click handlers, in a menu bar
// or a pop-up menu. An item's object is found from its command through the item data.
//
// Pictures are drawn by the program when the menu asks (HBMMENU_CALLBACK) rather than
// handed over as bitmaps, so that their transparency is blended on every system. In a
// pop-up menu where some items have a picture, the others keep an empty column of the
// same width, so that each text is measured where it is drawn.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gui {

class Picture;

class MenuItem {
public:
    explicit MenuItem(std::wstring caption = {});
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    const std::wstring& Caption() const { return caption_; }
    bool IsSeparator() const { return caption_ == L"-"; }
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    void SetPicture(const Picture* picture);
    const Picture* PictureOf() const { return picture_; }
    UINT Command() const { return command_; }

    // Adds a sub-item; the item then opens a submenu.
    MenuItem* Add(std::unique_ptr<MenuItem> item);
    const std::vector<std::unique_ptr<MenuItem>>& Items() const { return items_; }
    HMENU SubMenu() const { return submenu_; }

    std::function<void()> OnClick;

    // Runs OnClick of the item with this command inside menu, guarded; false when none has it.
    static bool Dispatch(HMENU menu, UINT command);
    // WM_MEASUREITEM and WM_DRAWITEM for item pictures, sent to the window that owns
    // the menu: true when it was one and has been answered.
    static bool HandleOwnerMessage(UINT msg, LPARAM lParam);

private:
    friend class MenuBase;
    void Insert(HMENU parent, bool inMenuBar);
    void Update();
    // Updates every item of this item's menu: one picture more or less changes the column.
    void UpdateSiblings();
    SIZE PictureColumn() const;

    std::wstring caption_;
    bool checked_ = false;
    const Picture* picture_ = nullptr;
    UINT command_;
    HMENU parent_ = nullptr;
    bool inMenuBar_ = false;
    HMENU submenu_ = nullptr;
    std::vector<std::unique_ptr<MenuItem>> items_;
};

class MenuBase {
public:
    MenuBase(const MenuBase&) = delete;
    MenuBase& operator=(const MenuBase&) = delete;
    virtual ~MenuBase();
    MenuItem* Add(std::unique_ptr<MenuItem> item);
    const std::vector<std::unique_ptr<MenuItem>>& Items() const { return items_; }
    HMENU Handle() const { return menu_; }

protected:
    MenuBase(HMENU menu, bool isMenuBar) : menu_(menu), isMenuBar_(isMenuBar) {}
    HMENU menu_;
    bool isMenuBar_;
    std::vector<std::unique_ptr<MenuItem>> items_;
};

class PopupMenu : public MenuBase {
public:
    PopupMenu();
    // Shows the menu at a screen point and runs the chosen item's handler.
    void Popup(POINT screen, HWND owner);
};

class MainMenu : public MenuBase {
public:
    MainMenu();
    void AttachTo(HWND form);
};

}  // namespace gui
