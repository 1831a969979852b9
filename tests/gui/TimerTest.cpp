/*
 * Checks when a form's timer calls its handler: while enabled, with an interval above zero, and
 * while its window exists. Some tests let real ticks arrive by pumping messages; others send
 * WM_TIMER themselves to get an exact count without waiting for the clock. Handlers only count,
 * except in the last test, where they also throw.
 */
#include "gui/Timer.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/Exception.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::PlainForm;
using testing_support::PumpFor;
using testing_support::PumpUntil;

class HostWithTimer : public PlainForm {
public:
    explicit HostWithTimer(UINT interval, bool enabled = true) {
        Timer1.Create(this, {.interval = interval, .enabled = enabled});
    }
    gui::Timer Timer1;
};

class TimerTest : public testing::Test {
protected:
    void SetUp() override { testing_support::ApplicationMainForm(); }
};

// SendMessage returns after the window has handled the message, so the handler's effect can be
// checked on the next line.
void SendTick(const gui::Timer& timer) { SendMessageW(timer.OwnerHandle(), WM_TIMER, timer.Id(), 0); }

TEST_F(TimerTest, TicksArriveThroughTheLoopOnlyWhileEnabled) {
    HostWithTimer host(20);
    int ticks = 0;
    host.Timer1.OnTimer = [&] { ++ticks; };
    EXPECT_EQ(ticks, 0) << "a tick runs only when messages are processed";
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));

    host.Timer1.SetEnabled(false);
    const int stopped = ticks;
    PumpFor(100);
    // A tick that was already queued when the timer stopped is dropped too.
    SendTick(host.Timer1);
    EXPECT_EQ(ticks, stopped);

    host.Timer1.SetEnabled(true);
    SendTick(host.Timer1);
    // Exactly one more: no messages are pumped after the restart, so a real tick cannot add to the
    // count.
    EXPECT_EQ(ticks, stopped + 1);
}

TEST_F(TimerTest, ZeroIntervalOrDisabledNeverTicks) {
    HostWithTimer zero(0);
    HostWithTimer disabled(10, false);
    int ticks = 0;
    zero.Timer1.OnTimer = [&] { ++ticks; };
    disabled.Timer1.OnTimer = [&] { ++ticks; };
    PumpFor(100);
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(zero.Timer1.Enabled());
    EXPECT_FALSE(disabled.Timer1.Enabled());
}

TEST_F(TimerTest, TwoTimersOnOneFormKeepTheirOwnTicks) {
    HostWithTimer host(10);
    gui::Timer second;
    second.Create(&host, {.interval = 10});
    int first = 0, other = 0;
    host.Timer1.OnTimer = [&] { ++first; };
    second.OnTimer = [&] { ++other; };
    // Both timers have the same interval and window, so only the id in the message can tell them
    // apart.
    SendTick(host.Timer1);
    SendTick(host.Timer1);
    SendTick(second);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(other, 1);

    host.Timer1.SetEnabled(false);
    const int firstStopped = first;
    // The second timer goes from 1 to at least 4 by real ticks, which gives the stopped one time
    // to fire wrongly.
    EXPECT_TRUE(PumpUntil([&] { return other >= 4; }));
    EXPECT_EQ(first, firstStopped);
}

TEST_F(TimerTest, TimerOfAFormThatIsGoneNeverFires) {
    int ticks = 0;
    {
        auto host = std::make_unique<HostWithTimer>(1);
        host->Timer1.OnTimer = [&] { ++ticks; };
        // Sleep dispatches no messages, so the form is destroyed before its handler could run.
        Sleep(30);  // the tick is due, but nothing has been dispatched
    }
    PumpFor(60);
    EXPECT_EQ(ticks, 0);

    // The window destroyed under a living object: its timers go with it.
    HostWithTimer host(1);
    host.Timer1.OnTimer = [&] { ++ticks; };
    DestroyWindow(host.Handle());
    EXPECT_EQ(host.Timer1.OwnerHandle(), nullptr);
    PumpFor(60);
    EXPECT_EQ(ticks, 0);
    host.Timer1.SetEnabled(false);
    host.Timer1.SetEnabled(true);  // nothing to start it on
    PumpFor(30);
    EXPECT_EQ(ticks, 0);
}

TEST_F(TimerTest, ErrorInATickGoesToTheGeneralReportAndTheTimerGoesOn) {
    testing_support::MessageBoxRecorder boxes(IDOK);
    HostWithTimer host(10, false);
    host.Timer1.SetEnabled(true);
    int ticks = 0;
    host.Timer1.OnTimer = [&] {
        ++ticks;
        throw gui::Exception(L"Fallo del reloj");
    };
    SendTick(host.Timer1);
    SendTick(host.Timer1);
    EXPECT_EQ(ticks, 2);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    // rfind from position 0 tests for a prefix. The exception's text has no full stop, but the
    // report is expected to show one after it.
    EXPECT_EQ(boxes.Boxes()[0].text.rfind(L"Fallo del reloj.", 0), 0u);
    EXPECT_TRUE(host.Timer1.Enabled());
}

}  // namespace
