/*
 * Runs a tab control and its pages as real windows and checks that four views agree: the control's
 * page list, its active index, the native tab items and which page window is visible. The tests
 * build a new form with three captioned pages, then change the selection from code or by simulated
 * clicks on the tabs. A counter on the form tells a user's choice from a programmed one. The last
 * test ends a page before the control, then the control's window before its pages.
 */
#include "gui/PageControl.h"

#include <gtest/gtest.h>

#include "gui/Label.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ClickAt;
using testing_support::ClickTab;
using testing_support::PlainForm;

class ThreePages : public PlainForm {
public:
    // The sheets take Pages as their parent, so Pages must be created first. The order of these
    // calls is the page order the tests expect: 0, 1, 2.
    ThreePages() {
        Pages.Create(this, {.place = {0, 0, 300, 200}});
        First.Create(&Pages, L"Uno");
        Second.Create(&Pages, L"Dos");
        Third.Create(&Pages, L"Tres");
        Note.Create(&Third, {.place = {10, 10, 0, 0}, .caption = L"Nota"});
        Pages.OnChange = [this] { ++changes; };
    }
    // Members are destroyed in reverse order, so the label and the sheets go before Pages.
    gui::PageControl Pages;
    gui::TabSheet First;
    gui::TabSheet Second;
    gui::TabSheet Third;
    gui::Label Note;
    int changes = 0;

    // The index of the one visible page; -1 when none or several are.
    int VisiblePage() const {
        // Reads each page's own WS_VISIBLE bit. IsWindowVisible would also ask about the parents
        // and report nothing while the form has not been shown.
        int visible = -1;
        for (int i = 0; i < Pages.PageCount(); ++i)
            if (GetWindowLongW(Pages.Page(i)->Handle(), GWL_STYLE) & WS_VISIBLE) {
                if (visible != -1) return -1;
                visible = i;
            }
        return visible;
    }
};

class PageControlTest : public testing::Test {
protected:
    void SetUp() override { testing_support::ApplicationMainForm(); }
};

TEST_F(PageControlTest, PagesInOrderTheFirstActive) {
    ThreePages form;
    ASSERT_EQ(form.Pages.PageCount(), 3);
    const gui::TabSheet* expected[] = {&form.First, &form.Second, &form.Third};
    const wchar_t* captions[] = {L"Uno", L"Dos", L"Tres"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.Pages.Page(i), expected[i]);
        EXPECT_EQ(expected[i]->PageIndex(), i);
        EXPECT_EQ(expected[i]->Caption(), captions[i]);
        wchar_t text[32] = {};
        TCITEMW item{.mask = TCIF_TEXT, .pszText = text, .cchTextMax = 32};
        // Asks the native control itself, so a tab text that differs from Caption() is caught.
        SendMessageW(form.Pages.Handle(), TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(text, captions[i]);
        // Each page covers the page area of the tab control.
        const RECT area = form.Pages.PageRect();
        const RECT bounds = expected[i]->Bounds();
        EXPECT_TRUE(EqualRect(&area, &bounds)) << i;
    }
    EXPECT_EQ(form.Pages.ActivePageIndex(), 0);
    EXPECT_EQ(form.VisiblePage(), 0);
    EXPECT_EQ(form.Pages.Page(3), nullptr);
}

TEST_F(PageControlTest, SelectingByIndexShowsOnlyThatPage) {
    ThreePages form;
    // The cases share one form, so each result depends on the request before it: after 1, requests
    // 3 and -1 both leave page 1.
    struct Case {
        int request;
        int expected;
    };
    // Indexes outside the pages change nothing.
    for (const Case& c : {Case{2, 2}, Case{1, 1}, Case{3, 1}, Case{-1, 1}, Case{0, 0}, Case{2, 2}}) {
        form.Pages.SetActivePageIndex(c.request);
        EXPECT_EQ(form.Pages.ActivePageIndex(), c.expected) << c.request;
        EXPECT_EQ(form.VisiblePage(), c.expected) << c.request;
    }
    form.Pages.SetActivePage(&form.Second);
    EXPECT_EQ(form.Pages.ActivePage(), &form.Second);
    EXPECT_EQ(form.changes, 0) << "OnChange is for the user's choice only";
}

TEST_F(PageControlTest, ClickOnATabShowsItsPage) {
    ThreePages form;
    form.Show();
    ClickTab(form.Pages.Handle(), 2);
    EXPECT_EQ(form.Pages.ActivePageIndex(), 2);
    EXPECT_EQ(form.VisiblePage(), 2);
    EXPECT_EQ(form.changes, 1);
    ClickTab(form.Pages.Handle(), 2);  // the page already shown
    EXPECT_EQ(form.changes, 1);
    ClickTab(form.Pages.Handle(), 1);
    EXPECT_EQ(form.VisiblePage(), 1);
    EXPECT_EQ(form.changes, 2);
}

TEST_F(PageControlTest, GraphicControlsOnAPageTakeTheirClicks) {
    ThreePages form;
    form.Pages.SetActivePageIndex(2);
    int clicks = 0;
    form.Note.OnClick = [&] { ++clicks; };
    EXPECT_EQ(form.Note.Parent(), &form.Third);
    // The click goes to the page's window, at the label's place on it.
    ClickAt(form.Third.Handle(), form.Note.Bounds());
    EXPECT_EQ(clicks, 1);
}

TEST_F(PageControlTest, PagesGoneBeforeOrAfterTheControl) {
    auto form = std::make_unique<ThreePages>();
    {
        // Declared in an inner block so that its destructor runs while the control is still alive.
        gui::TabSheet extra;
        extra.Create(&form->Pages, L"Cuatro");
        EXPECT_EQ(form->Pages.PageCount(), 4);
        form->Pages.SetActivePageIndex(3);
    }
    // A page that goes takes its tab with it, and the control still shows a page.
    EXPECT_EQ(form->Pages.PageCount(), 3);
    // Page 3 was active when it went, so the last page left, 2, is expected to take over.
    EXPECT_EQ(form->Pages.ActivePageIndex(), 2);
    EXPECT_EQ(form->VisiblePage(), 2);
    EXPECT_EQ(SendMessageW(form->Pages.Handle(), TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(form->Pages.Page(2), &form->Third);

    // The control's window destroyed first: the pages' windows go with it, objects stay harmless.
    DestroyWindow(form->Pages.Handle());
    EXPECT_EQ(form->First.Handle(), nullptr);
    // The destructors of the sheets and the control now run with their windows already destroyed.
    form.reset();
}

}  // namespace
