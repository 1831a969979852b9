#pragma once
// List view in report style: rows with a caption and sub-items under column headers.

#include <functional>
#include <string>
#include <string_view>

#include "gui/Control.h"

namespace gui {

struct ListViewOptions {
    DesignRect place;
    bool gridLines = false;
    bool rowSelect = false;
    bool multiSelect = false;
    bool readOnly = true;
    FontSpec font;
};

class ListView : public WinControl {
public:
    void Create(WinControl* parent, const ListViewOptions& options);

    void AddColumn(std::wstring_view caption, int designWidth);
    int ColumnCount() const;
    std::wstring ColumnCaption(int column) const;
    int ColumnWidth(int column) const;  // device pixels

    // Appends a row and returns its index.
    int AddItem(std::wstring_view caption);
    // Sets sub-item 1, 2, ... of a row (0 is the caption).
    void SetSubItem(int row, int subItem, std::wstring_view text);
    int ItemCount() const;
    std::wstring ItemText(int row, int subItem = 0) const;
    void Clear();

    // The selected row, −1 when none.
    int ItemIndex() const;
    void SetItemIndex(int row);
    // The row the keyboard is on (its focus rectangle), −1 when none. Focusing a row
    // selects nothing: Space or an arrow key does, as in any list.
    int FocusedItem() const;
    void SetFocusedItem(int row);

    std::function<void()> OnClick;
    // A key pressed on the list selected another row (the mouse's choice is OnClick).
    std::function<void()> OnKeySelect;
    // A row was selected or unselected, by the mouse, the keyboard or the program.
    std::function<void()> OnSelectionChange;

protected:
    bool HandleMessage(Message& m) override;

private:
    UniqueFont font_;
};

}  // namespace gui
