/*
 * Checks a splash window that counts timer ticks in its label and, on the third, hides itself and
 * stops its timer. The count lives in the global SplashTicks, not in the window, so several
 * windows advance it together. Some tests send WM_TIMER directly for exact steps; one waits for
 * real ticks through the message loop.
 */
#include "app/SplashWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

// The count outlives each window, and the shared-count test ends with it at 1. Without the reset,
// a following test would start from there and hide its window one tick early.
class SplashTest : public testing::Test {
protected:
    void SetUp() override {
        testing_support::ApplicationMainForm();
        SplashTicks = 0;
    }
};

// SendMessageW returns after the window has handled the tick, so the result can be checked at once
// without waiting a second.
void SendTick(const Tsplash& splash) { SendMessageW(splash.Handle(), WM_TIMER, splash.Timer1.Id(), 0); }

TEST_F(SplashTest, BorderlessOnTopCentredAndVisibleFromCreation) {
    Tsplash splash;
    EXPECT_EQ(splash.Caption(), L"splash");
    EXPECT_TRUE(splash.Visible());
    const LONG style = GetWindowLongW(splash.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(GetWindowLongW(splash.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);

    // Sized to the picture; the count sits over its lower right part.
    EXPECT_EQ(splash.ClientWidth(), gui::App().Scale(389));
    EXPECT_EQ(splash.ClientHeight(), gui::App().Scale(242));
    EXPECT_EQ(splash.Image1.Width(), gui::App().Scale(389));
    EXPECT_EQ(splash.Image1.Height(), gui::App().Scale(242));
    EXPECT_EQ(splash.Label1.Caption(), L"Label1");
    EXPECT_EQ(splash.Label1.Font().height, 20);
    RECT inside{};
    // The intersection equals the label's own rectangle only if the label lies wholly inside the
    // picture.
    EXPECT_TRUE(IntersectRect(&inside, &splash.Label1.Bounds(), &splash.Image1.Bounds()));
    EXPECT_TRUE(EqualRect(&inside, &splash.Label1.Bounds())) << "the count lies wholly over the picture";
    EXPECT_EQ(splash.Label1.Left(), splash.Image1.Left() + gui::App().Scale(328 - 16));
    EXPECT_EQ(splash.Label1.Top(), splash.Image1.Top() + gui::App().Scale(224 - 24));

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT r = splash.WindowRect();
    // Halving whole pixels can lose one: a window 389 wide on a work area of 1920 may start at 765
    // and end at 1154, which puts its centre at 959 against 960.
    EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, (work.top + work.bottom) / 2, 1);

    EXPECT_TRUE(splash.Timer1.Enabled());
    EXPECT_EQ(splash.Timer1.Interval(), 1000u);
}

TEST_F(SplashTest, CountsToThreeThenHidesAndStops) {
    Tsplash splash;
    struct After {
        const wchar_t* caption;
        bool visible;
        bool counting;
        int ticks;
    };
    // The third tick writes "3" before hiding and sets the count back to 0. A late fourth tick
    // must not restart from that 0 and show "1".
    const After expected[] = {
        {L"1", true, true, 1},
        {L"2", true, true, 2},
        {L"3", false, false, 0},
        // A tick already queued when the timer stopped changes nothing.
        {L"3", false, false, 0},
    };
    int step = 0;
    for (const After& e : expected) {
        SendTick(splash);
        ++step;
        EXPECT_EQ(splash.Label1.Caption(), e.caption) << step;
        EXPECT_EQ(splash.Visible(), e.visible) << step;
        EXPECT_EQ(splash.Timer1.Enabled(), e.counting) << step;
        EXPECT_EQ(SplashTicks, e.ticks) << step;
    }
    // Closing only hid it: the window is still there for its owner.
    EXPECT_TRUE(IsWindow(splash.Handle()));
}

TEST_F(SplashTest, RealTicksShowOneTwoThenHide) {
    Tsplash splash;
    std::vector<std::wstring> seen;
    const auto tick = splash.Timer1.OnTimer;
    // The original handler runs first, so the caption recorded is the one this tick produced.
    splash.Timer1.OnTimer = [&] {
        tick();
        seen.push_back(splash.Label1.Caption());
    };
    EXPECT_EQ(splash.Label1.Caption(), L"Label1") << "no tick before messages are processed";
    // Three ticks take about three seconds; the limit leaves room for a slow machine.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return !splash.Visible(); }, 15000));
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"1", L"2", L"3"}));
    EXPECT_FALSE(splash.Timer1.Enabled());
    EXPECT_EQ(SplashTicks, 0);
}

TEST_F(SplashTest, TheCountIsSharedByEverySplash) {
    Tsplash first;
    SendTick(first);
    EXPECT_EQ(first.Label1.Caption(), L"1");

    Tsplash second;
    EXPECT_EQ(second.Label1.Caption(), L"Label1");
    SendTick(second);
    SendTick(second);
    // The second window reached the third tick of the shared count.
    EXPECT_EQ(second.Label1.Caption(), L"3");
    EXPECT_FALSE(second.Visible());
    EXPECT_EQ(SplashTicks, 0);

    EXPECT_TRUE(first.Visible());
    // Its timer was never stopped, but the other window reset the count to 0, so this tick gives
    // "1" again, not "2".
    SendTick(first);
    EXPECT_EQ(first.Label1.Caption(), L"1");
}

// By default Windows destroys a window on WM_CLOSE; here it must survive hidden and leave the
// application running.
TEST_F(SplashTest, CloseOnlyHides) {
    Tsplash splash;
    SendMessageW(splash.Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(splash.Visible());
    EXPECT_TRUE(IsWindow(splash.Handle()));
    EXPECT_FALSE(gui::App().Terminated());
}

}  // namespace
