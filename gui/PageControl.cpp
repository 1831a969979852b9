#include "gui/PageControl.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>

#include "gui/Application.h"

namespace gui {

// ---- PageControl ---------------------------------------------------------

PageControl::~PageControl() {
    // Pages that outlive the control must not reach back into it.
    for (TabSheet* page : pages_) page->owner_ = nullptr;
}

void PageControl::Create(WinControl* parent, const PageControlOptions& o) {
    // The pages are children of the tab control, which must not paint over them.
    Attach(CreateChild(WC_TABCONTROLW, WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP, 0, parent, o.place));
}

TabSheet* PageControl::Page(int index) const {
    return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int PageControl::ActivePageIndex() const {
    return hwnd_ ? static_cast<int>(SendMessageW(hwnd_, TCM_GETCURSEL, 0, 0)) : -1;
}

void PageControl::SetActivePageIndex(int index) {
    if (!hwnd_ || index < 0 || index >= PageCount()) return;
    // TCM_SETCURSEL sends no TCN_SELCHANGE: the page is shown here.
    SendMessageW(hwnd_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    ShowActive();
}

void PageControl::SetActivePage(const TabSheet* page) {
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it != pages_.end()) SetActivePageIndex(static_cast<int>(it - pages_.begin()));
}

void PageControl::SelectNextPage(bool backwards) {
    if (PageCount() < 2) return;
    const int active = std::max(ActivePageIndex(), 0);
    SetActivePageIndex((active + (backwards ? PageCount() - 1 : 1)) % PageCount());
    if (OnChange) OnChange();
}

RECT PageControl::PageRect() const {
    RECT r = ClientRect();
    if (hwnd_) SendMessageW(hwnd_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    return r;
}

void PageControl::Insert(TabSheet* page, std::wstring_view caption) {
    std::wstring text(caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    SendMessageW(hwnd_, TCM_INSERTITEMW, pages_.size(), reinterpret_cast<LPARAM>(&item));
    pages_.push_back(page);
    // Not every version of the control selects the first tab it gets.
    if (ActivePageIndex() < 0) SendMessageW(hwnd_, TCM_SETCURSEL, 0, 0);
    LayOutPages();
    ShowActive();
}

void PageControl::Remove(TabSheet* page) {
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end()) return;
    const int index = static_cast<int>(it - pages_.begin());
    if (hwnd_) SendMessageW(hwnd_, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
    pages_.erase(it);
    // Deleting the selected tab leaves none selected; the page beside it takes over.
    if (hwnd_ && ActivePageIndex() < 0 && !pages_.empty())
        SendMessageW(hwnd_, TCM_SETCURSEL, static_cast<WPARAM>(std::min(index, PageCount() - 1)), 0);
    ShowActive();
}

void PageControl::ShowActive() {
    const int active = ActivePageIndex();
    // Show the new page before hiding the old, so the control never shows a bare body.
    if (TabSheet* page = Page(active)) {
        SetWindowPos(page->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    }
    for (int i = 0; i < PageCount(); ++i)
        if (i != active) pages_[static_cast<size_t>(i)]->SetVisible(false);
}

void PageControl::LayOutPages() {
    const RECT r = PageRect();
    for (TabSheet* page : pages_) page->SetBounds(r);
}

bool PageControl::HandleMessage(Message& m) {
    switch (m.msg) {
        case kReflectBase + WM_NOTIFY:
            if (reinterpret_cast<const NMHDR*>(m.lParam)->code == TCN_SELCHANGE) {
                ShowActive();
                if (OnChange) OnChange();
                m.result = 0;
                return true;
            }
            return false;
        case WM_SIZE:
            m.result = DefaultProc(m);
            LayOutPages();
            return true;
        default:
            return false;
    }
}

// ---- TabSheet ------------------------------------------------------------

TabSheet::~TabSheet() {
    if (owner_) owner_->Remove(this);
    if (hwnd_) {
        // No message may reach the object any more; the base destroys the window.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    }
}

void TabSheet::Create(PageControl* owner, std::wstring_view caption) {
    if (!owner || !owner->Handle()) return;
    RegisterOwnClass(ClassName());
    owner_ = owner;
    const RECT r = owner->PageRect();
    // Hidden until the control makes it the active page.
    CreateWindowExW(WS_EX_CONTROLPARENT, ClassName(), std::wstring(caption).c_str(),
                    WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    owner->Handle(), nullptr, App().Instance(), this);
    owner->Insert(this, caption);
}

int TabSheet::PageIndex() const {
    if (!owner_) return -1;
    const auto& pages = owner_->pages_;
    const auto it = std::find(pages.begin(), pages.end(), this);
    return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

std::wstring TabSheet::Caption() const { return hwnd_ ? WindowText(hwnd_) : std::wstring(); }

bool TabSheet::HandleMessage(Message& m) {
    switch (m.msg) {
        case WM_PAINT:
            PaintBuffered(true);
            return true;
        case WM_ERASEBKGND:
            m.result = 1;
            return true;
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
            // Controls on a page notify the page; hand it back to them as the form does.
            return ReflectToChild(m);
        case WM_PRINTCLIENT: {
            // The page's face under an owner-drawn button's corners: the tab body under visual styles.
            HDC dc = reinterpret_cast<HDC>(m.wParam);
            RECT rc = ClientRect();
            FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
            if (IsAppThemed()) DrawThemeParentBackground(hwnd_, dc, &rc);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace gui
