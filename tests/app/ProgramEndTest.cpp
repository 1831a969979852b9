// The program's end through the tray menu, with the main window as the application's
// main form and the real message loop. A process ends only once, so CTest runs each
// case in a process of its own (--gtest_filter).

#include <gtest/gtest.h>

#include "app/AboutWindow.h"
#include "app/MainWindow.h"
#include "app/SplashWindow.h"
#include "cleaning/CleaningRun.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TrayForTests.h"

namespace {

using testing_support::MenuPath;
using testing_support::RightClickTray;
using testing_support::ShellHasIcon;

constexpr wchar_t kProduct[] = L"SOFTWARE\\Corvelle\\Zentavo";
constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const MenuPath kEstoySeguro{2, 0};
const MenuPath kAcerca{4};
const MenuPath kSalir{5};

// Steps that run one after another from inside whatever loop is dispatching: each
// waits until its condition holds, then acts once.
struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};
std::vector<Step> steps;
size_t nextStep = 0;

void CALLBACK RunSteps(HWND, UINT, UINT_PTR, DWORD) {
    if (nextStep >= steps.size() || !steps[nextStep].ready()) return;
    // Advance first: the action may run a loop of its own that needs the next step.
    const Step& step = steps[nextStep++];
    step.act();
}

// Whether the loop that owns the program would see the request to end.
bool QuitPending() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

bool HasOwnTaskbarButton(const gui::Form& form) {
    return GetWindow(form.Handle(), GW_OWNER) == nullptr ||
           (GetWindowLongW(form.Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0;
}

class ProgramEnd : public testing::Test {
protected:
    void SetUp() override {
        Form1 = gui::App().CreateForm<TForm1>();
        Form4 = gui::App().CreateForm<TForm4>();
        // Guardian on by the button: the program lives in the notification area.
        testing_support::ClickAt(Form1->Handle(), Form1->SpeedButton2.Bounds());
        ASSERT_TRUE(Form1->TrayIcon1.Visible());
        ASSERT_FALSE(Form1->Visible());
        gui::App().ShowMainForm = false;
        timer_ = SetTimer(nullptr, 0, 20, RunSteps);
    }
    void TearDown() override { KillTimer(nullptr, timer_); }

    testing_support::ScratchUserRegistry registry_;
    UINT_PTR timer_ = 0;
};

TEST_F(ProgramEnd, SalirWhileTheAboutWindowIsModalEndsTheLoopAndTheNextStartIsResident) {
    // The about window and the splash add no taskbar button: only the main window has one.
    EXPECT_TRUE(HasOwnTaskbarButton(*Form1));
    EXPECT_FALSE(HasOwnTaskbarButton(*Form4));

    bool salirChosen = false;
    steps = {
        {[] { return true; }, [] { RightClickTray(Form1->TrayIcon1, kAcerca); }},
        {[] { return Form4->Modal() && Form4->Visible(); },
         [&] {
             salirChosen = true;
             RightClickTray(Form1->TrayIcon1, kSalir);
         }},
    };
    // Should the program not end, this ends the loop so that the test reports it.
    const UINT_PTR guard = SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); });
    const int code = gui::App().Run();
    KillTimer(nullptr, guard);

    EXPECT_TRUE(salirChosen);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(gui::App().Terminated());
    EXPECT_FALSE(Form1->TrayIcon1.Visible());
    EXPECT_FALSE(ShellHasIcon(Form1->TrayIcon1));
    EXPECT_FALSE(Form4->Visible());
    std::wstring run;
    EXPECT_TRUE(registry_.GetText(kRun, L"zentavo", run));

    // The next start (at logon): the splash, no main window.
    TForm1 next;
    ASSERT_NE(next.Splash(), nullptr);
    EXPECT_TRUE(next.Splash()->Visible());
    EXPECT_FALSE(HasOwnTaskbarButton(*next.Splash()));
    EXPECT_FALSE(gui::App().ShowMainForm);
}

TEST_F(ProgramEnd, EstoySeguroDuringACleaningRunLetsTheRunFinishAndThenEnds) {
    // A run on the stack as a cleaning command makes it: the main window hidden, its
    // progress window up, and a walk that processes pending messages between entries.
    testing_support::MessageBoxRecorder boxes;
    auto* progress = gui::App().CreateForm<testing_support::PlainForm>(L"Progreso");
    EXPECT_FALSE(HasOwnTaskbarButton(*progress));
    bool windowsAliveAtTheEnd = false;
    {
        RunSlot slot;
        progress->Show();
        steps = {{[] { return true; }, [] { RightClickTray(Form1->TrayIcon1, kEstoySeguro); }}};
        // The walk: it pauses for pending messages between entries and stops once the
        // program is asked to end. A bound keeps a fault from hanging the test.
        bool endSeen = false;
        const ULONGLONG bound = GetTickCount64() + 20000;
        while (!endSeen && GetTickCount64() < bound) {
            gui::App().ProcessMessages();
            if (gui::App().Terminated()) {
                endSeen = true;
                // Every window the run uses is still there when it learns of the end.
                windowsAliveAtTheEnd = IsWindow(progress->Handle()) && IsWindow(Form1->Handle());
            } else {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
        ASSERT_TRUE(endSeen);
        ASSERT_TRUE(CleaningRunInProgress());
        progress->Hide();
    }
    EXPECT_TRUE(windowsAliveAtTheEnd);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(registry_.KeyExists(kProduct));
    EXPECT_FALSE(Form1->TrayIcon1.Visible());
    EXPECT_FALSE(ShellHasIcon(Form1->TrayIcon1));
    // The request to end outlives the run's pauses: the program's loop ends at once.
    EXPECT_TRUE(QuitPending());
    EXPECT_EQ(gui::App().Run(), 0);
}

}  // namespace
