// The program's end through the tray menu, with the main window as the application's
// main form and the real message loop. A process ends only once, so CTest runs each
// case in a process of its own (--gtest_filter).

#include <gtest/gtest.h>

#include "app/AboutWindow.h"
#include "app/MainWindow.h"
#include "app/SplashWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/RunState.h"
#include "tests/detection/DetectionFixture.h"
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
const MenuPath kAcerca{5};
const MenuPath kSalir{6};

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

// Should the program not end, this ends the loop so that the test reports it.
void CALLBACK EndTheLoop(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); }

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
    const UINT_PTR guard = SetTimer(nullptr, 0, 20000, EndTheLoop);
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

// "Estoy Seguro" while a full cleaning walks the drive: the walk stops at its next
// pause, what it found is moved into quarantine, no final message is shown, the main
// window stays hidden, and the program ends.
TEST_F(ProgramEnd, EstoySeguroDuringACleaningRunQuarantinesWhatWasFoundAndEnds) {
    using detection_test::Attributes;
    using detection_test::File;
    detection_test::RemoveContents(L"E:\\");
    constexpr int kThreats = 5;
    constexpr int kOthers = 3000;
    // Threats first in the listing, then enough hidden entries to keep the walk busy.
    for (int i = 0; i < kThreats; ++i) File(L"E:\\a" + std::to_wstring(i) + L".lnk", "", FILE_ATTRIBUTE_HIDDEN);
    detection_test::Folder(L"E:\\zz");
    for (int i = 0; i < kOthers; ++i) File(L"E:\\zz\\f" + std::to_wstring(i) + L".txt", "", FILE_ATTRIBUTE_HIDDEN);

    testing_support::MessageBoxRecorder boxes;
    bool chosenDuringTheWalk = false;
    steps = {{[] { return ProgressWindow && AnalysedCount > 0; },
              [&] {
                  chosenDuringTheWalk = CleaningRunInProgress();
                  RightClickTray(Form1->TrayIcon1, kEstoySeguro);
              }}};
    Form1->Show();
    for (int row = 0; row < Form1->ListView1.ItemCount(); ++row)
        if (Form1->ListView1.ItemText(row)[0] == L'E') Form1->ListView1.SetItemIndex(row);
    testing_support::ClickAt(Form1->Handle(), Form1->SpeedButton1.Bounds());

    EXPECT_TRUE(chosenDuringTheWalk);
    EXPECT_FALSE(CleaningRunInProgress());
    // Only the uninstall message: nobody is left to read the cleaning's.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(boxes.Boxes()[0].text.starts_with(L"LIMPIEZA"));
    EXPECT_FALSE(Form1->Visible());
    EXPECT_EQ(ProgressWindow, nullptr);
    // The walk stopped short of the end, and every threat it reached is in quarantine:
    // none is left reported but not moved.
    EXPECT_NE(Attributes(L"E:\\zz\\f" + std::to_wstring(kOthers - 1) + L".txt"), FILE_ATTRIBUTE_ARCHIVE);
    int moved = 0;
    for (int i = 0; i < kThreats; ++i) {
        const std::wstring threat = L"E:\\a" + std::to_wstring(i) + L".lnk";
        if (Attributes(threat) == INVALID_FILE_ATTRIBUTES) {
            ++moved;
        } else {
            EXPECT_EQ(Attributes(threat) & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN) << "reached but left: " << i;
        }
    }
    EXPECT_EQ(moved, ThreatCount);
    EXPECT_GE(moved, 1);
    EXPECT_FALSE(registry_.KeyExists(kProduct));
    EXPECT_FALSE(ShellHasIcon(Form1->TrayIcon1));
    EXPECT_TRUE(QuitPending());
    EXPECT_EQ(gui::App().Run(), 0);
    detection_test::RemoveContents(L"E:\\");
}

}  // namespace
