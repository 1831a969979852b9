#include "gui/ListView.h"

#include <commctrl.h>

#include "gui/Application.h"

namespace gui {

void ListView::Create(WinControl* parent, const ListViewOptions& o) {
    DWORD style = WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS;
    if (!o.multiSelect) style |= LVS_SINGLESEL;
    if (!o.readOnly) style |= LVS_EDITLABELS;
    Attach(CreateChild(WC_LISTVIEWW, style, WS_EX_CLIENTEDGE, parent, o.place));
    DWORD extended = LVS_EX_DOUBLEBUFFER;
    if (o.gridLines) extended |= LVS_EX_GRIDLINES;
    if (o.rowSelect) extended |= LVS_EX_FULLROWSELECT;
    ListView_SetExtendedListViewStyle(hwnd_, extended);
    // Kept in a member because the control uses the font handle without owning it.
    font_ = UniqueFont(o.font);
    SetFont(font_.Get());
}

void ListView::AddColumn(std::wstring_view caption, int designWidth) {
    std::wstring text(caption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = text.data();
    // ColumnWidth gives the scaled value back, so passing its result in here would scale twice.
    column.cx = App().Scale(designWidth);
    ListView_InsertColumn(hwnd_, ColumnCount(), &column);
}

int ListView::ColumnCount() const {
    HWND header = ListView_GetHeader(hwnd_);
    return header ? Header_GetItemCount(header) : 0;
}

std::wstring ListView::ColumnCaption(int index) const {
    wchar_t buffer[256] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = buffer;
    // The size includes the terminator, so a caption is cut after 255 characters.
    column.cchTextMax = 256;
    ListView_GetColumn(hwnd_, index, &column);
    return buffer;
}

int ListView::ColumnWidth(int index) const { return ListView_GetColumnWidth(hwnd_, index); }

int ListView::AddItem(std::wstring_view caption) {
    std::wstring text(caption);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ItemCount();
    item.pszText = text.data();
    return ListView_InsertItem(hwnd_, &item);
}

void ListView::SetSubItem(int row, int subItem, std::wstring_view text) {
    std::wstring value(text);
    ListView_SetItemText(hwnd_, row, subItem, value.data());
}

int ListView::ItemCount() const { return hwnd_ ? ListView_GetItemCount(hwnd_) : 0; }

std::wstring ListView::ItemText(int row, int subItem) const {
    // LVM_GETITEMTEXT returns the length it copied; grow until the text fits.
    std::wstring text(64, L'\0');
    for (;;) {
        LVITEMW item{};
        item.iSubItem = subItem;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(text.size());
        const auto length = static_cast<size_t>(
            SendMessageW(hwnd_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
        // A copy that fills the buffer may have been cut: with 64, a length of 62 is accepted,
        // while 63 doubles the buffer to 128.
        if (length + 1 < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

void ListView::Clear() {
    if (hwnd_) ListView_DeleteAllItems(hwnd_);
}

// The search starts before row 0, so with several rows selected the topmost is returned.
int ListView::ItemIndex() const { return hwnd_ ? ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED) : -1; }

void ListView::SetItemIndex(int row) {
    // Index -1 addresses every row, so a negative row just clears the selection.
    ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0) ListView_SetItemState(hwnd_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int ListView::FocusedItem() const { return hwnd_ ? ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED) : -1; }

void ListView::SetFocusedItem(int row) {
    if (!hwnd_) return;
    if (row < 0) {
        ListView_SetItemState(hwnd_, -1, 0, LVIS_FOCUSED);
        return;
    }
    ListView_SetItemState(hwnd_, row, LVIS_FOCUSED, LVIS_FOCUSED);
    // Shift+arrow extends from here, not from a row chosen before the list was refilled.
    ListView_SetSelectionMark(hwnd_, row);
}

bool ListView::HandleMessage(Message& m) {
    if (m.msg == WM_KEYDOWN) {
        // The list view selects on the key itself; what it chose is known only afterwards.
        const int before = ItemIndex();
        m.result = DefaultProc(m);
        const int after = ItemIndex();
        if (after >= 0 && after != before && OnKeySelect) OnKeySelect();
        return true;
    }
    if (m.msg != kReflectBase + WM_NOTIFY) return false;
    const auto* header = reinterpret_cast<const NMHDR*>(m.lParam);
    if (header->code == NM_CLICK && OnClick) OnClick();
    if (header->code == LVN_ITEMCHANGED && OnSelectionChange) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(m.lParam);
        if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
            OnSelectionChange();
    }
    m.result = 0;
    return true;
}

}  // namespace gui
