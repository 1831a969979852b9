/*
 * Checks the state TForm3 has right after construction and how it reacts to caption changes, mouse
 * presses and list contents. Each test builds its own form, so no test depends on what another did
 * to it. Styles are read from the window handles with GetWindowLongW, the rest through the gui
 * classes. Sizes and positions are written in design units and put through the application's
 * scaling before they are compared.
 */
#include "cleaning/ProgressWindow.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

// The last two values are a width and a height, although they sit in the right and bottom fields
// of the RECT given to ScaleRect. Memo1's 16 and 422 thus put its right edge at 438 design units.
RECT Design(int l, int t, int w, int h) { return gui::ScaleRect({l, t, w, h}); }

TEST(ProgressWindow, WindowAsDesigned) {
    TForm3 form;
    EXPECT_EQ(form.Caption(), L"Form3");
    EXPECT_EQ(form.ClientWidth(), gui::App().Scale(448));
    EXPECT_EQ(form.ClientHeight(), gui::App().Scale(56));
    const LONG style = GetWindowLongW(form.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(GetWindowLongW(form.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The form must stay hidden until someone calls Show, as the scroll bar test does.
    EXPECT_FALSE(form.Visible());
}

TEST(ProgressWindow, ControlsAtTheirPlacesWithTheirCaptions) {
    TForm3 form;
    const RECT bar = form.ProgressBar1.Bounds();
    EXPECT_EQ(bar.left, gui::App().Scale(8));
    EXPECT_EQ(bar.top, gui::App().Scale(4));
    EXPECT_EQ(form.ProgressBar1.Max(), 100);
    EXPECT_EQ(form.ProgressBar1.Position(), 0);

    struct Place {
        const gui::WinControl* control;
        RECT expected;
    };
    for (const Place& p : {Place{&form.Memo1, Design(16, 136, 422, 156)}, Place{&form.Memo2, Design(16, 328, 424, 189)}}) {
        const RECT r = p.control->Bounds();
        EXPECT_EQ(r.left, p.expected.left);
        EXPECT_EQ(r.top, p.expected.top);
        EXPECT_EQ(r.right, p.expected.right);
        EXPECT_EQ(r.bottom, p.expected.bottom);
    }
    // The lists lie below the visible strip.
    EXPECT_GT(form.Memo1.Bounds().top, form.ClientHeight());
    // Only the upper list refuses typing; the lower one can be edited.
    EXPECT_TRUE(GetWindowLongW(form.Memo1.Handle(), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(GetWindowLongW(form.Memo2.Handle(), GWL_STYLE) & ES_READONLY);

    struct Caption {
        const gui::Label* label;
        const wchar_t* text;
        int left, top;
    };
    // Labels 6 and 7, at 306 and 112, lie below the 56-unit client height like the lists, so they
    // show only once the window is made taller.
    for (const Caption& c : {Caption{&form.Label2, L"0", 8, 32}, Caption{&form.Label3, L"/", 72, 32},
                             Caption{&form.Label4, L"0", 136, 33}, Caption{&form.Label5, L"0 ", 416, 33},
                             Caption{&form.Label6, L"Virus eliminados del memo de arriba", 16, 306},
                             Caption{&form.Label7, L"virus encontrados, listos para eliminarlos en el memo de abajo", 16, 112},
                             Caption{&form.Label8, L"Virus Eliminados", 272, 33}}) {
        EXPECT_EQ(c.label->Caption(), c.text);
        EXPECT_EQ(c.label->Left(), gui::App().Scale(c.left)) << c.text;
        EXPECT_EQ(c.label->Top(), gui::App().Scale(c.top)) << c.text;
        EXPECT_EQ(c.label->Parent(), &form);
    }
    EXPECT_EQ(form.Image2.Left(), gui::App().Scale(368));
    // ASSERT ends the test here on a null picture, before the next line dereferences it.
    ASSERT_NE(form.Image2.PictureOf(), nullptr);
    EXPECT_FALSE(form.Image2.PictureOf()->Empty());
}

TEST(ProgressWindow, PercentageLabelLiesOverTheBar) {
    TForm3 form;
    // As a child of the bar, the label has coordinates relative to it: 0, 0 and the bar's client
    // size mean it covers the bar exactly.
    EXPECT_EQ(form.Label1.Parent(), &form.ProgressBar1);
    EXPECT_EQ(form.Label1.Caption(), L"Buen Día, Comenzamos...");
    EXPECT_EQ(form.Label1.Left(), 0);
    EXPECT_EQ(form.Label1.Top(), 0);
    EXPECT_EQ(form.Label1.Width(), form.ProgressBar1.ClientWidth());
    EXPECT_EQ(form.Label1.Height(), form.ProgressBar1.ClientHeight());
    EXPECT_EQ(form.Label1.Font().face, L"Consolas");
}

TEST(ProgressWindow, CentredAndStandingOnTheTaskbar) {
    TForm3 form;
    const RECT r = form.WindowRect();
    // The centring uses the scaled client width, not the outer width. On an unscaled 1920-pixel
    // screen the left edge is (1920 - 448) / 2 = 736.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - gui::App().Scale(448)) / 2);
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN) - TaskbarHeight());
}

TEST(ProgressWindow, ThreatCountTurnsBoldRedTenPointAfterItsFirstChange) {
    TForm3 form;
    EXPECT_FALSE(form.Label5.Font().bold);
    // The font and colour are read straight after this call, so the change has to happen within
    // SetCaption.
    form.Label5.SetCaption(L"12345");
    EXPECT_TRUE(form.Label5.Font().bold);
    EXPECT_EQ(form.Label5.Font().points, 10);
    EXPECT_EQ(form.Label5.Color(), RGB(255, 0, 0));
}

TEST(ProgressWindow, PressOnBareClientAreaStartsTheMoveLoopWithAnyButton) {
    TForm3 form;
    std::vector<WPARAM> commands;
    // The handler only records the command. A real move loop is modal and would hold the test
    // until the mouse let go.
    form.SetMessageHandler(WM_SYSCOMMAND, [&](gui::Message& m) { commands.push_back(m.wParam); });
    // Client coordinates: 45 is within the 56-unit height and 250 is left of Label8, which starts
    // at 272.
    const int x = gui::App().Scale(250), y = gui::App().Scale(45);  // between the labels
    for (UINT press : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
        SendMessageW(form.Handle(), press, 0, MAKELPARAM(x, y));
    // One command per press, compared whole: 0xF010 without the low bits would fail.
    EXPECT_EQ(commands, (std::vector<WPARAM>{0xF012, 0xF012, 0xF012}));

    // A press on a label is the label's, not the window's.
    commands.clear();
    // The label's parent is the form, so its bounds serve as client coordinates. The messages
    // still go to the form's handle, which must find the label by position.
    const RECT label = form.Label8.Bounds();
    SendMessageW(form.Handle(), WM_LBUTTONDOWN, 0, MAKELPARAM(label.left + 2, label.top + 2));
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(label.left + 2, label.top + 2));
    EXPECT_TRUE(commands.empty());
}

// The lists show a scroll bar only when their lines need it, and lose it when cleared.
TEST(ProgressWindow, ListsShowScrollBarsOnlyWhenNeeded) {
    TForm3 form;
    form.Show();
    auto bars = [](const gui::Memo& memo) {
        const LONG style = GetWindowLongW(memo.Handle(), GWL_STYLE);
        return std::pair<bool, bool>{(style & WS_VSCROLL) != 0, (style & WS_HSCROLL) != 0};
    };
    using Bars = std::pair<bool, bool>;  // vertical, horizontal
    for (gui::Memo* memo : {&form.Memo1, &form.Memo2}) {
        EXPECT_EQ(bars(*memo), (Bars{false, false}));
        memo->AddLine(L"E:\\autorun.inf");
        EXPECT_EQ(bars(*memo), (Bars{false, false}));
        std::vector<std::wstring> many;
        // With the line already there this makes 41 short lines, too many for either list's height
        // but none too wide.
        for (int i = 0; i < 40; ++i) many.push_back(L"E:\\x" + std::to_wstring(i) + L".lnk");
        memo->AddLines(many);
        EXPECT_EQ(bars(*memo), (Bars{true, false}));
        // 3 + 200 + 4 = 207 characters, wider than the list.
        memo->AddLine(L"E:\\" + std::wstring(200, L'c') + L".lnk");
        EXPECT_EQ(bars(*memo), (Bars{true, true}));
        memo->Clear();
        EXPECT_EQ(bars(*memo), (Bars{false, false}));
        // The same long line alone must bring back only the horizontal bar, so each bar is decided
        // separately.
        memo->AddLine(L"E:\\" + std::wstring(200, L'c') + L".lnk");
        EXPECT_EQ(bars(*memo), (Bars{false, true}));
    }
}

}  // namespace
