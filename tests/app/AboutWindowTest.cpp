/*
 * Checks the about window TForm4: its frame, the five pages and their texts, the fit of each text
 * line, the links and the modal display. Most tests build a fresh form and compare it with design
 * values scaled to the screen's resolution, so sizes hold at any DPI. The fixture replaces the web
 * address opener with a recorder, and link tests compare the recorded list. The helpers before the
 * tests measure text with GDI independently of the labels, which lets the fitting tests judge the
 * font heights the program picks.
 */
#include "app/AboutWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/FittingFont.h"
#include "app/Links.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ClickAt;
using testing_support::ClickTab;

// Holds the recorder for opened addresses. GoogleTest builds a new fixture for each test, so the
// list starts empty every time.
class AboutTest : public testing::Test {
protected:
    void SetUp() override {
        testing_support::ApplicationMainForm();
        // The lambda keeps a pointer to this fixture, so it must not stay installed after the
        // fixture is gone; TearDown replaces it with an empty function.
        SetWebAddressOpener([this](const std::wstring& address) { opened.push_back(address); });
    }
    void TearDown() override { SetWebAddressOpener({}); }

    std::vector<std::wstring> opened;
};

// The lines of a text as DrawText breaks them: at CR LF, and at a lone CR or LF.
std::vector<std::wstring_view> Lines(std::wstring_view text) {
    // The views point into the caller's text, which has to outlive the result.
    std::vector<std::wstring_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\r' && text[i] != L'\n') continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF counts as one break. In "a\r\nb" the CR at index 1 ends "a", the skip moves past
        // the LF, and the next line starts at 3. Without the skip an empty line would appear
        // between the two.
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        start = i + 1;
    }
    // The rest after the last break is a line too, even when empty: "Dos\r\n" gives "Dos" and "",
    // and an empty text gives one empty line.
    lines.push_back(text.substr(start));
    return lines;
}

// How wide a line is in the font on the screen, in device pixels.
int LineWidth(std::wstring_view line, HFONT font) {
    // The screen's device context is borrowed: the old font goes back in before the release, so
    // the caller's font is not left selected. The length is passed explicitly because a view into
    // a longer text has no terminator at its end.
    HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, line.data(), static_cast<int>(line.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cx;
}

// The width of the widest line in the font of that design height.
int WidestLine(std::wstring_view text, int height, bool italic) {
    // The font has to live through the whole loop, as LineWidth gets only its handle.
    const gui::UniqueFont font({.height = height, .italic = italic});
    int widest = 0;
    for (std::wstring_view line : Lines(text)) widest = std::max(widest, LineWidth(line, font.Get()));
    return widest;
}

// The character height of the system's message font in design pixels, not below 8:
// the size a text keeps when it fits.
int StandardHeight() {
    HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, gui::DefaultFont());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // Height without internal leading is the character height. It is converted from device to
    // design pixels: 18 at 144 DPI gives 18 * 96 / 144 = 12.
    return std::max(8, MulDiv(metrics.tmHeight - metrics.tmInternalLeading, 96, gui::App().Dpi()));
}

// The narrowest width in design pixels that holds that many device pixels.
int DesignWidthHolding(int pixels) {
    // The division gives only a first guess, since rounding can leave it a pixel off: 100 device
    // pixels at 144 DPI start at 67. The first loop widens until the scaled width holds the
    // pixels, and the second narrows while one less would still hold them. The result is therefore
    // exact, which the case one pixel short of the widest line depends on.
    int width = MulDiv(pixels, 96, gui::App().Dpi());
    while (gui::App().Scale(width) < pixels) ++width;
    while (width > 0 && gui::App().Scale(width - 1) >= pixels) --width;
    return width;
}

// The index of the one page whose window is visible; -1 when none or several are.
int VisiblePage(const TForm4& about) {
    // The style bit is read instead of calling IsWindowVisible, which also requires every parent
    // to be visible and would report no page while the form is still hidden.
    int visible = -1;
    for (int i = 0; i < about.PageControl1.PageCount(); ++i)
        if (GetWindowLongW(about.PageControl1.Page(i)->Handle(), GWL_STYLE) & WS_VISIBLE) {
            // A second visible page makes the answer ambiguous, so it gives the same -1 as no page
            // at all.
            if (visible != -1) return -1;
            visible = i;
        }
    return visible;
}

TEST_F(AboutTest, WindowAsDesigned) {
    TForm4 about;
    EXPECT_EQ(about.Caption(), L"Información");
    EXPECT_EQ(about.ClientWidth(), gui::App().Scale(371));
    EXPECT_EQ(about.ClientHeight(), gui::App().Scale(165));
    const LONG style = GetWindowLongW(about.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    // Both bits have to be clear: the window can be neither maximised nor resized by its border.
    EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_THICKFRAME));
    EXPECT_FALSE(about.Visible());

    // Larger than the client area, so that its right and bottom edges are out of sight.
    const RECT pages = about.PageControl1.Bounds();
    const RECT designed = gui::ScaleRect({0, 0, 384, 176});
    EXPECT_TRUE(EqualRect(&pages, &designed));
    EXPECT_GT(pages.right, about.ClientWidth());
    EXPECT_GT(pages.bottom, about.ClientHeight());
    // The control's own record and the page windows are checked separately, as one could change
    // without the other. TabSheet5 is the last tab, index 4.
    EXPECT_EQ(about.PageControl1.ActivePage(), &about.TabSheet5);
    EXPECT_EQ(VisiblePage(about), 4);
}

TEST_F(AboutTest, PagesInTabOrder) {
    TForm4 about;
    struct Page {
        const gui::TabSheet* sheet;
        const wchar_t* caption;
    };
    // The order here is that of the tabs, which the member numbers do not follow: TabSheet4 is at
    // index 1 and TabSheet2 at index 3.
    const Page pages[] = {{&about.TabSheet1, L"Acerca de"},
                          {&about.TabSheet4, L"Tutorial"},
                          {&about.TabSheet3, L"Soporte"},
                          {&about.TabSheet2, L"Agradecimientos"},
                          {&about.TabSheet5, L"Donación"}};
    // An assertion, not an expectation, because the loop below would otherwise ask for pages that
    // do not exist.
    ASSERT_EQ(about.PageControl1.PageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(about.PageControl1.Page(i), pages[i].sheet) << i;
        EXPECT_EQ(pages[i].sheet->Caption(), pages[i].caption) << i;
        // Cleared for each tab, so a failed query leaves an empty text and not the caption of the
        // tab before.
        wchar_t text[40] = {};
        TCITEMW item{.mask = TCIF_TEXT, .pszText = text, .cchTextMax = 40};
        // Asks the native tab control for the text it displays, which is stored apart from the
        // sheet's caption.
        SendMessageW(about.PageControl1.Handle(), TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(text, pages[i].caption);
    }
}

TEST_F(AboutTest, EveryTextOnItsPage) {
    TForm4 about;
    std::wstring thanks;
    // One starred line for each person, then a blank line and the two closing lines. The names
    // come from the program's own list, so the test fixes the layout and follows changes to the
    // list.
    for (std::wstring_view person : ThankedPersons) thanks += L"* " + std::wstring(person) + L"\r\n";
    thanks += L"\r\n" + std::wstring(ClosingThanks[0]) + L"\r\n" + std::wstring(ClosingThanks[1]);
    struct Text {
        const gui::Label* label;
        const gui::TabSheet* page;
        std::wstring caption;
        bool bold;
        bool italic;
    };
    const Text texts[] = {
        {&about.Label4, &about.TabSheet1, L"Zentavo 8.6", true, false},
        {&about.Label1, &about.TabSheet1, std::wstring(AuthorLine), false, false},
        {&about.Label2, &about.TabSheet1, std::wstring(DedicationText), false, false},
        {&about.Label5, &about.TabSheet1, std::wstring(MakerSiteText), true, false},
        {&about.Label3, &about.TabSheet1, std::wstring(RightsNotice), false, false},
        {&about.Label9, &about.TabSheet4, L"Limpie su USB en unos clic:", true, false},
        {&about.Label10, &about.TabSheet4,
         L"1. Inserte su memoria USB\r\n2. Seleccione su USB y elija Limpieza Completa o Rápida\r\n"
         L"3. Espero hasta que acabe la limpieza.\r\n4. Limpieza finalizada, memoria USB limpia,.",
         false, true},
        {&about.Label11, &about.TabSheet4, L"Eso es todo, no olvide recomendarnos, Gracias   :)", false, false},
        {&about.Label6, &about.TabSheet3, L"Soporte tecnico y desarrollo de aplicaciones", true, false},
        {&about.Label7, &about.TabSheet3,
         L"* Reparación y Mantenimiento de PC\r\n* Eliminación de Virus de Computadoras\r\n* Instalación de Programas",
         false, false},
        {&about.Label8, &about.TabSheet3,
         std::wstring(TechnicianName) + L"\r\nContáctenos: " + std::wstring(TelephoneNumbers), false, true},
        {&about.Label12, &about.TabSheet2, L"Un Agradecimiento especial a:", true, false},
        {&about.Label13, &about.TabSheet2, thanks, false, false},
        {&about.Label14, &about.TabSheet5, L"Muchas gracias por usar nuestro Software", true, false},
        {&about.Label15, &about.TabSheet5, L"Muy agradecidos por todo el apoyo que nos pueda\r\nbrindar.", false, false},
    };
    for (const Text& t : texts) {
        // A failure here prints both captions; the later checks add the caption to say which label
        // is meant.
        EXPECT_EQ(t.label->Caption(), t.caption);
        EXPECT_EQ(t.label->Parent(), t.page) << t.caption;
        EXPECT_EQ(t.label->Font().bold, t.bold) << t.caption;
        EXPECT_EQ(t.label->Font().italic, t.italic) << t.caption;
    }
    // Two-line texts are two lines.
    for (const gui::Label* label : {&about.Label2, &about.Label3, &about.Label8})
        EXPECT_EQ(label->Caption().find(L"\r\n"), label->Caption().rfind(L"\r\n")) << label->Caption();

    EXPECT_EQ(about.Label5.Color(), RGB(0, 0, 255));
    // Handles can be compared because LoadCursorW returns the same shared handle for a system
    // cursor each time.
    EXPECT_EQ(about.Label5.Cursor(), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(about.Image1.Parent(), &about.TabSheet1);
    EXPECT_EQ(about.Image1.Width(), gui::App().Scale(114));
    EXPECT_EQ(about.Image1.Height(), gui::App().Scale(112));

    EXPECT_EQ(about.SpeedButton1.Caption(), L" Donaciones");
    // The button is a window of its own, so its parent is asked of Windows.
    EXPECT_EQ(GetParent(about.SpeedButton1.Handle()), about.TabSheet5.Handle());
    const RECT button = about.SpeedButton1.Bounds();
    const RECT designed = gui::ScaleRect({75, 78, 205, 42});
    EXPECT_TRUE(EqualRect(&button, &designed));
}

TEST_F(AboutTest, NothingLiesOutsideTheVisibleArea) {
    TForm4 about;
    const RECT client = about.ClientRect();
    struct Placed {
        RECT bounds;  // in the client coordinates of its page
        HWND page;
    };
    // Each control is paired with its page's window, because its bounds are relative to that page
    // and not to the form.
    std::vector<Placed> controls{{about.Image1.Bounds(), about.Image1.Parent()->Handle()},
                                 {about.SpeedButton1.Bounds(), GetParent(about.SpeedButton1.Handle())}};
    for (const gui::Label* label :
         {&about.Label1, &about.Label2, &about.Label3, &about.Label4, &about.Label5, &about.Label6, &about.Label7,
          &about.Label8, &about.Label9, &about.Label10, &about.Label11, &about.Label12, &about.Label13, &about.Label14,
          &about.Label15, &about.Label16})
        controls.push_back({label->Bounds(), label->Parent()->Handle()});
    for (const Placed& control : controls) {
        RECT r = control.bounds;
        // A RECT is passed as two points, its top left and bottom right corners. The mapping also
        // works for hidden pages, so no page has to be activated first.
        MapWindowPoints(control.page, about.Handle(), reinterpret_cast<POINT*>(&r), 2);
        RECT inside{};
        IntersectRect(&inside, &r, &client);
        // The intersection equals the rectangle only if all of it lies in the client area. A right
        // edge at 380 in a client area 371 wide is cut to 371 and fails; a control wholly outside
        // leaves an empty intersection and fails too.
        EXPECT_TRUE(EqualRect(&inside, &r)) << "clipped: " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

// Each line of every label, in the font the label draws with, is whole inside the label
// and ends before the window's right edge hides the rest of its page.
TEST_F(AboutTest, EveryLineFitsItsLabelAndTheVisiblePartOfItsPage) {
    TForm4 about;
    const int visibleWidth = gui::App().Scale(TForm4::kVisiblePageWidth);
    int labels = 0;
    for (int i = 0; i < about.PageControl1.PageCount(); ++i) {
        const gui::TabSheet* page = about.PageControl1.Page(i);
        POINT pageOrigin{0, 0};
        MapWindowPoints(page->Handle(), about.Handle(), &pageOrigin, 1);
        // Checks the constant itself against the real page position, since the label checks below
        // rely on it.
        EXPECT_LE(pageOrigin.x + visibleWidth, about.ClientWidth())
            << "the window's edge hides part of: " << page->Caption();
        for (const gui::GraphicControl* control : page->Graphics()) {
            const auto* label = dynamic_cast<const gui::Label*>(control);
            if (!label) continue;
            ++labels;
            for (std::wstring_view line : Lines(label->Caption())) {
                const std::wstring shown(line);
                // Measured with the label's own font handle, so a label given a smaller font is
                // judged by what it really draws.
                const int width = LineWidth(line, label->FontHandle());
                EXPECT_LE(width, label->Width()) << "clipped by its label: " << shown;
                EXPECT_LE(label->Left() + width, visibleWidth) << "runs behind the window's edge: " << shown;
            }
        }
    }
    // Guards against an empty pass: if a page listed no labels, the loops above would have nothing
    // to fail on.
    EXPECT_EQ(labels, 16);
}

// Widths are shares of the text's widest line in the system's font, so that each case
// means the same whatever that font is.
TEST_F(AboutTest, FittingFontHeightIsTheLargestInWhichEveryLineFits) {
    const int standard = StandardHeight();
    constexpr std::wstring_view kTutorial = L"1. Inserte su memoria USB\r\n"
                                            L"2. Seleccione su USB y elija Limpieza Completa o Rápida\r\n"
                                            L"3. Espero hasta que acabe la limpieza.\r\n"
                                            L"4. Limpieza finalizada, memoria USB limpia,.";
    // The expected outcome: the system's size kept, a height strictly between 8 and that size, or
    // the lower limit of 8, where the text may still be too wide.
    enum class Fit { Standard, Smaller, Floor };
    struct Case {
        const char* what;
        std::wstring_view text;
        bool italic;
        int percent;  // of the widest line at the standard height
        int extra;    // design pixels added to that
        Fit fit;
    };
    const Case cases[] = {
        {"twice the widest line", kTutorial, true, 200, 0, Fit::Standard},
        {"just the widest line", kTutorial, true, 100, 0, Fit::Standard},
        {"a pixel short of the widest line", kTutorial, true, 100, -1, Fit::Smaller},
        {"nine tenths of the widest line", kTutorial, true, 90, 0, Fit::Smaller},
        {"the widest line last", L"Uno\r\nUna línea mucho más larga que la primera", false, 90, 0, Fit::Smaller},
        {"the widest line first", L"Una línea mucho más larga que las demás\r\nDos\r\nTres", false, 90, 0,
         Fit::Smaller},
        {"a text ending in a line break", L"Una línea mucho más larga que la otra\r\nDos\r\n", false, 90, 0,
         Fit::Smaller},
        {"one line", L"Una sola línea, sin salto", false, 90, 0, Fit::Smaller},
        {"too narrow even for the smallest font", kTutorial, true, 20, 0, Fit::Floor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With a widest line of 200 device pixels at 96 DPI, 90 percent gives a width of 180, and
        // 100 percent with -1 gives 199, just too narrow. As the helper returns the narrowest
        // width that holds the pixels, taking one away always makes the line too wide.
        const int width = DesignWidthHolding(WidestLine(c.text, standard, c.italic) * c.percent / 100) + c.extra;
        const int fitting = FittingFontHeight(c.text, width, c.italic);
        // 0 keeps the system's font at its own size.
        const int height = fitting == 0 ? standard : fitting;
        switch (c.fit) {
            case Fit::Standard: EXPECT_EQ(fitting, 0); break;
            case Fit::Smaller:
                EXPECT_GT(height, 8);
                EXPECT_LT(height, standard);
                break;
            case Fit::Floor: EXPECT_EQ(height, 8); break;
        }
        EXPECT_GE(height, 8);
        // At the lower limit the text is allowed to overflow, so only the other outcomes must fit.
        if (c.fit != Fit::Floor) {
            EXPECT_LE(WidestLine(c.text, height, c.italic), gui::App().Scale(width));
        }
        // The largest that fits: one more and the widest line is too wide.
        if (height < standard) {
            // Also holds at the lower limit, where 9 has to be too wide as well. At the standard
            // height there is nothing larger to try.
            EXPECT_GT(WidestLine(c.text, height + 1, c.italic), gui::App().Scale(width));
        }
    }
}

TEST_F(AboutTest, PageChosenByIndexOrByTab) {
    TForm4 about;
    // The form opens on page 4, so starting with 2 makes each step a real change, including the
    // return to 4 at the end.
    for (int index : {2, 0, 1, 3, 4}) {
        about.PageControl1.SetActivePageIndex(index);
        EXPECT_EQ(about.PageControl1.ActivePageIndex(), index);
        EXPECT_EQ(VisiblePage(about), index);
    }
    about.Show();
    // Moves away from page 4 first; otherwise the click on its tab would prove nothing.
    about.PageControl1.SetActivePageIndex(2);
    ClickTab(about.PageControl1.Handle(), 4);
    EXPECT_EQ(about.PageControl1.ActivePage(), &about.TabSheet5);
    EXPECT_EQ(VisiblePage(about), 4);
    about.Hide();
}

TEST_F(AboutTest, LinksOpenTheirAddresses) {
    TForm4 about;
    about.PageControl1.SetActivePageIndex(0);
    ClickAt(about.TabSheet1.Handle(), about.Label5.Bounds());
    about.PageControl1.SetActivePageIndex(4);
    ClickAt(about.TabSheet5.Handle(), about.SpeedButton1.Bounds());
    // A click beside the link is no click on it.
    ClickAt(about.TabSheet1.Handle(), RECT{2, 2, 4, 4});
    // The whole list is compared, so the order counts and a third entry from the click beside the
    // link would fail.
    EXPECT_EQ(opened, (std::vector<std::wstring>{std::wstring(MakerSiteAddress), std::wstring(DonationPageAddress)}));
}

TEST_F(AboutTest, FiveDistinctWebAddresses) {
    const std::wstring_view addresses[] = {MakerSiteAddress, DonationPageAddress, SocialPageAddress1,
                                           SocialPageAddress2, SocialPageAddress3};
    // A set drops duplicates, so its size is 5 only if no two addresses are equal.
    std::set<std::wstring_view> distinct(std::begin(addresses), std::end(addresses));
    EXPECT_EQ(distinct.size(), 5u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (std::wstring_view address : addresses) EXPECT_EQ(address.rfind(L"https://", 0), 0u);
    OpenWebAddress(SocialPageAddress2);
    EXPECT_EQ(opened, std::vector<std::wstring>{std::wstring(SocialPageAddress2)});
}

TEST_F(AboutTest, ShownModallyOnTheChosenPageEachTime) {
    gui::Form* other = testing_support::ApplicationMainForm();
    TForm4 about;
    constexpr UINT kLook = WM_APP + 7;
    struct Seen {
        bool visible;
        bool modal;
        bool otherEnabled;
        int page;
    };
    std::vector<Seen> seen;
    // Runs inside the modal loop, the only time the modal state can be seen, since ShowModal
    // returns only after the form closes. It just records what it sees; the checks follow once
    // both rounds are over.
    about.SetMessageHandler(kLook, [&](gui::Message&) {
        seen.push_back({about.Visible(), about.Modal(), IsWindowEnabled(other->Handle()) != FALSE,
                        about.PageControl1.ActivePageIndex()});
        // The user picks another page; it lasts only until the next command.
        ClickTab(about.PageControl1.Handle(), 3);
        about.Close();
    });

    for (int page : {2, 0}) {
        about.PageControl1.SetActivePageIndex(page);
        // Posted before ShowModal, which blocks: the message waits in the queue until the modal
        // loop dispatches it. Sending it would run the handler at once, with the form not yet
        // shown.
        PostMessageW(about.Handle(), kLook, 0, 0);
        about.ShowModal();
        EXPECT_FALSE(about.Visible());
        EXPECT_TRUE(IsWindowEnabled(other->Handle()));
    }
    // Stops the test if the handler did not run once in each round, as the loop and the lines
    // after it index both entries.
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(seen[i].visible);
        EXPECT_TRUE(seen[i].modal);
        EXPECT_FALSE(seen[i].otherEnabled) << "the rest of the program takes no input";
    }
    EXPECT_EQ(seen[0].page, 2);
    // The first round ended on page 3, so 0 here shows that the new choice replaced the user's.
    EXPECT_EQ(seen[1].page, 0);
    // Closing leaves the page alone: the handler's last click on tab 3 still stands.
    EXPECT_EQ(about.PageControl1.ActivePageIndex(), 3);
}

}  // namespace
