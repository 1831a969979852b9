#include "gui/TrayIcon.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/Application.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TrayForTests.h"

namespace {

using testing_support::ShellHasIcon;

TEST(TrayIcon, ComesBackWhenTheTaskbarIsCreatedAgain) {
    gui::TrayIcon shown, hidden;
    const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    shown.SetIcon(icon);
    hidden.SetIcon(icon);
    shown.Show();
    ASSERT_TRUE(ShellHasIcon(shown));

    // A restarted Explorer has forgotten every icon, then broadcasts "TaskbarCreated".
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = shown.MessageWindow();
    data.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &data);
    ASSERT_FALSE(ShellHasIcon(shown));
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    for (const gui::TrayIcon* tray : {&shown, &hidden}) SendMessageW(tray->MessageWindow(), taskbarCreated, 0, 0);

    EXPECT_TRUE(ShellHasIcon(shown));
    EXPECT_FALSE(ShellHasIcon(hidden));
}

// Each event the shell sends (version 4) runs the one handler that answers it: the
// keyboard's selection is not a click, and the mouse's NIN_SELECT is not the keyboard's.
TEST(TrayIcon, EachEventOfTheMouseAndTheKeyboardRunsItsOwnHandler) {
    struct Case {
        UINT event;
        const char* handler;  // nullptr: none
    };
    gui::TrayIcon tray;
    std::string ran;
    tray.OnClick = [&] { ran += "click "; };
    tray.OnDblClick = [&] { ran += "double "; };
    tray.OnKeySelect = [&] { ran += "key "; };
    for (const Case& c : {Case{WM_LBUTTONUP, "click "}, Case{WM_LBUTTONDBLCLK, "double "}, Case{NIN_KEYSELECT, "key "},
                          Case{NIN_SELECT, nullptr}, Case{WM_LBUTTONDOWN, nullptr}, Case{WM_MOUSEMOVE, nullptr}}) {
        SCOPED_TRACE(c.event);
        ran.clear();
        testing_support::TrayEvent(tray, c.event);
        EXPECT_EQ(ran, c.handler ? c.handler : "");
    }
}

TEST(TrayIcon, EndingFromTheErrorReportLeavesNoIconBehind) {
    gui::TrayIcon tray;
    tray.SetIcon(LoadIconW(nullptr, IDI_APPLICATION));
    tray.Show();
    ASSERT_TRUE(ShellHasIcon(tray));

    testing_support::MessageBoxRecorder boxes(IDCANCEL);  // "Cancelar": end the program
    bool ended = false;
    bool iconAtEnd = true;
    gui::App().OnFatalEnd = [&] {
        ended = true;
        iconAtEnd = ShellHasIcon(tray);
    };
    gui::App().ShowException(L"Algo falló");
    gui::App().OnFatalEnd = nullptr;

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(iconAtEnd);

    // "Aceptar" goes on and leaves the icon where it is.
    tray.Show();
    boxes.SetAnswer(IDOK);
    gui::App().ShowException(L"Algo falló");
    EXPECT_TRUE(ShellHasIcon(tray));
}

}  // namespace
