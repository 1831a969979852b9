#include "app/AboutWindow.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/Links.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ClickAt;
using testing_support::ClickTab;

class AboutTest : public testing::Test {
protected:
    void SetUp() override {
        testing_support::ApplicationMainForm();
        SetWebAddressOpener([this](const std::wstring& address) { opened.push_back(address); });
    }
    void TearDown() override { SetWebAddressOpener({}); }

    std::vector<std::wstring> opened;
};

// The index of the one page whose window is visible; -1 when none or several are.
int VisiblePage(const TForm4& about) {
    int visible = -1;
    for (int i = 0; i < about.PageControl1.PageCount(); ++i)
        if (GetWindowLongW(about.PageControl1.Page(i)->Handle(), GWL_STYLE) & WS_VISIBLE) {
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
    EXPECT_FALSE(style & (WS_MAXIMIZEBOX | WS_THICKFRAME));
    EXPECT_FALSE(about.Visible());

    // Larger than the client area, so that its right and bottom edges are out of sight.
    const RECT pages = about.PageControl1.Bounds();
    const RECT designed = gui::ScaleRect({0, 0, 384, 176});
    EXPECT_TRUE(EqualRect(&pages, &designed));
    EXPECT_GT(pages.right, about.ClientWidth());
    EXPECT_GT(pages.bottom, about.ClientHeight());
    EXPECT_EQ(about.PageControl1.ActivePage(), &about.TabSheet5);
    EXPECT_EQ(VisiblePage(about), 4);
}

TEST_F(AboutTest, PagesInTabOrder) {
    TForm4 about;
    struct Page {
        const gui::TabSheet* sheet;
        const wchar_t* caption;
    };
    const Page pages[] = {{&about.TabSheet1, L"Acerca de"},
                          {&about.TabSheet4, L"Tutorial"},
                          {&about.TabSheet3, L"Soporte"},
                          {&about.TabSheet2, L"Agradecimientos"},
                          {&about.TabSheet5, L"Donación"}};
    ASSERT_EQ(about.PageControl1.PageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(about.PageControl1.Page(i), pages[i].sheet) << i;
        EXPECT_EQ(pages[i].sheet->Caption(), pages[i].caption) << i;
        wchar_t text[40] = {};
        TCITEMW item{.mask = TCIF_TEXT, .pszText = text, .cchTextMax = 40};
        SendMessageW(about.PageControl1.Handle(), TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(text, pages[i].caption);
    }
}

TEST_F(AboutTest, EveryTextOnItsPage) {
    TForm4 about;
    std::wstring thanks;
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
        EXPECT_EQ(t.label->Caption(), t.caption);
        EXPECT_EQ(t.label->Parent(), t.page) << t.caption;
        EXPECT_EQ(t.label->Font().bold, t.bold) << t.caption;
        EXPECT_EQ(t.label->Font().italic, t.italic) << t.caption;
    }
    // Two-line texts are two lines.
    for (const gui::Label* label : {&about.Label2, &about.Label3, &about.Label8})
        EXPECT_EQ(label->Caption().find(L"\r\n"), label->Caption().rfind(L"\r\n")) << label->Caption();

    EXPECT_EQ(about.Label5.Color(), RGB(0, 0, 255));
    EXPECT_EQ(about.Label5.Cursor(), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(about.Image1.Parent(), &about.TabSheet1);
    EXPECT_EQ(about.Image1.Width(), gui::App().Scale(114));
    EXPECT_EQ(about.Image1.Height(), gui::App().Scale(112));

    EXPECT_EQ(about.SpeedButton1.Caption(), L" Donaciones");
    EXPECT_EQ(about.SpeedButton1.Parent(), &about.TabSheet5);
    const RECT button = about.SpeedButton1.Bounds();
    const RECT designed = gui::ScaleRect({75, 78, 205, 42});
    EXPECT_TRUE(EqualRect(&button, &designed));
}

TEST_F(AboutTest, NothingLiesOutsideTheVisibleArea) {
    TForm4 about;
    const RECT client = about.ClientRect();
    std::vector<const gui::GraphicControl*> controls{&about.Image1, &about.SpeedButton1};
    for (const gui::Label* label :
         {&about.Label1, &about.Label2, &about.Label3, &about.Label4, &about.Label5, &about.Label6, &about.Label7,
          &about.Label8, &about.Label9, &about.Label10, &about.Label11, &about.Label12, &about.Label13, &about.Label14,
          &about.Label15})
        controls.push_back(label);
    for (const gui::GraphicControl* control : controls) {
        RECT r = control->Bounds();
        MapWindowPoints(control->Parent()->Handle(), about.Handle(), reinterpret_cast<POINT*>(&r), 2);
        RECT inside{};
        IntersectRect(&inside, &r, &client);
        EXPECT_TRUE(EqualRect(&inside, &r)) << "clipped: " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST_F(AboutTest, PageChosenByIndexOrByTab) {
    TForm4 about;
    for (int index : {2, 0, 1, 3, 4}) {
        about.PageControl1.SetActivePageIndex(index);
        EXPECT_EQ(about.PageControl1.ActivePageIndex(), index);
        EXPECT_EQ(VisiblePage(about), index);
    }
    about.Show();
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
    EXPECT_EQ(opened, (std::vector<std::wstring>{std::wstring(MakerSiteAddress), std::wstring(DonationPageAddress)}));
}

TEST_F(AboutTest, FiveDistinctWebAddresses) {
    const std::wstring_view addresses[] = {MakerSiteAddress, DonationPageAddress, SocialPageAddress1,
                                           SocialPageAddress2, SocialPageAddress3};
    std::set<std::wstring_view> distinct(std::begin(addresses), std::end(addresses));
    EXPECT_EQ(distinct.size(), 5u);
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
    about.SetMessageHandler(kLook, [&](gui::Message&) {
        seen.push_back({about.Visible(), about.Modal(), IsWindowEnabled(other->Handle()) != FALSE,
                        about.PageControl1.ActivePageIndex()});
        // The user picks another page; it lasts only until the next command.
        ClickTab(about.PageControl1.Handle(), 3);
        about.Close();
    });

    for (int page : {2, 0}) {
        about.PageControl1.SetActivePageIndex(page);
        PostMessageW(about.Handle(), kLook, 0, 0);
        about.ShowModal();
        EXPECT_FALSE(about.Visible());
        EXPECT_TRUE(IsWindowEnabled(other->Handle()));
    }
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(seen[i].visible);
        EXPECT_TRUE(seen[i].modal);
        EXPECT_FALSE(seen[i].otherEnabled) << "the rest of the program takes no input";
    }
    EXPECT_EQ(seen[0].page, 2);
    EXPECT_EQ(seen[1].page, 0);
    EXPECT_EQ(about.PageControl1.ActivePageIndex(), 3);
}

}  // namespace
