#pragma once
// Page control: the common tab control with one page window per tab. A page holds
// graphic controls (labels, pictures, speed buttons) and windowed controls and is
// painted like a form; only the active page is visible.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/Control.h"

namespace gui {

class PageControl;

struct PageControlOptions {
    DesignRect place;
};

class PageControl : public WinControl {
public:
    PageControl() = default;
    ~PageControl() override;
    void Create(WinControl* parent, const PageControlOptions& options);

    int PageCount() const { return static_cast<int>(pages_.size()); }
    class TabSheet* Page(int index) const;
    // -1 when there is no page.
    int ActivePageIndex() const;
    // Selects and shows the page; an index outside the pages changes nothing.
    void SetActivePageIndex(int index);
    class TabSheet* ActivePage() const { return Page(ActivePageIndex()); }
    void SetActivePage(const class TabSheet* page);
    // The page after the active one (before it, backwards), the last leading round to
    // the first, as Ctrl+Tab turns the pages; runs OnChange as a choice by its tab does.
    void SelectNextPage(bool backwards);
    // The page area inside the tab control, in its client coordinates.
    RECT PageRect() const;

    // After the user chose another page by its tab.
    std::function<void()> OnChange;

protected:
    bool HandleMessage(Message& m) override;

private:
    friend class TabSheet;
    void Insert(class TabSheet* page, std::wstring_view caption);
    void Remove(class TabSheet* page);
    void ShowActive();
    void LayOutPages();

    std::vector<class TabSheet*> pages_;
};

class TabSheet : public WinControl {
public:
    ~TabSheet() override;
    // Appends the page as the last tab of the control.
    void Create(PageControl* owner, std::wstring_view caption);

    PageControl* Owner() const { return owner_; }
    int PageIndex() const;
    std::wstring Caption() const;

    static const wchar_t* ClassName() { return L"ZentavoTabSheet"; }

protected:
    bool HandleMessage(Message& m) override;

private:
    friend class PageControl;

    PageControl* owner_ = nullptr;
};

}  // namespace gui
