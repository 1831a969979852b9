// The shipped program from outside: each scenario starts Zentavo.exe on a Wine desktop
// with a taskbar, in a prefix of its own whose E: is a removable drive, works it with
// the mouse, reads what it shows, and looks at the stick and the registry afterwards.
// A failed step saves a picture of the screen and the event log and names both.
//
// Environment: ZENTAVO_EXE (the program), E2E_EVIDENCE (folder for the evidence),
// both Unix paths.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "tests/e2e/Desktop.h"
#include "tests/e2e/Scenario.h"
#include "tests/support/TestSupport.h"

using namespace e2e;

namespace {

// ---- Registry of the prefix: the program's own key ----

std::wstring ReadValue(const wchar_t* key, const wchar_t* name) {
    wchar_t text[1024] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<absent>";
    return text;
}

void WriteValue(const wchar_t* key, const wchar_t* name, const wchar_t* text) {
    HKEY handle = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// ---- The scenarios ----

std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool EndsWith(std::wstring_view text, std::wstring_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

struct CleaningCase {
    const char* name;
    const wchar_t* button;
    POINT buttonCentre;  // designed client pixels
    bool full;
    const wchar_t* openingLog;
};

class CleaningCommand : public EndToEnd, public testing::WithParamInterface<CleaningCase> {};

const CleaningCase kCleaningCases[] = {
    {"Completa", L"Limpieza COMPLETA", {272 + 83, 0 + 20}, true, L"Limpieza completa para  E"},
    {"Rapida", L"Limpieza RAPIDA", {273 + 83, 40 + 20}, false, L"Limpieza rápida para  E"},
};

TEST_P(CleaningCommand, CleansTheSelectedStickAndReportsWhatItMoved) {
    const CleaningCase& c = GetParam();
    std::vector<const StickEntry*> threats;
    for (const StickEntry& e : StickEntries())
        if (IsThreat(e, c.full)) threats.push_back(&e);

    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");

    // The row of E:, clicked where the user sees it; the run hides the main window.
    SelectTheStickAndPress(main, c.buttonCentre);
    if (HasFatalFailure()) return;
    MessageBoxView box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kRunMs))
        << "no final message after pressing " << Narrow(c.button) << Evidence("final-message");
    // The box puts each CR-separated part on a line of its own.
    EXPECT_EQ(box.text, L"LIMPIEZA REALIZADA CON EXITO .......!!!!\r\nVirus Eliminados: " +
                            std::to_wstring(threats.size()))
        << Evidence("final-message-text");
    EXPECT_FALSE(IsWindowVisible(main)) << "the main window shows during the run" << Evidence("main-hidden");
    EXPECT_NE(VisibleWindow(L"Form3"), nullptr) << "no progress window under the final message"
                                                << Evidence("progress-window");
    ASSERT_TRUE(PressButton(box.window, IDOK)) << "the final message stays" << Evidence("answer-message");
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(main) && !VisibleWindow(L"Form3"); }, 10000))
        << "main window not back, or progress window still up" << Evidence("after-message");

    // The stick: threats in one run folder under numbered names, the rest in place.
    ExpectCleanedStick(before_, TakeSnapshot(), c.full);

    // The log: the opening line, the path of every threat found, the total.
    const std::vector<std::wstring> log = Lines(LogText());
    const auto opening = std::find_if(log.begin(), log.end(), [&](auto& l) { return EndsWith(l, L"]  " + std::wstring(c.openingLog)); });
    const std::wstring totalLine = L"]  total de virus encontrados  " + std::to_wstring(threats.size());
    const auto total = std::find_if(log.begin(), log.end(), [&](auto& l) { return EndsWith(l, totalLine); });
    ASSERT_TRUE(opening != log.end() && total != log.end() && opening < total)
        << "log lacks '" << Narrow(c.openingLog) << "' before '" << Narrow(totalLine) << "'" << Evidence("log");
    std::set<std::wstring> logged(opening + 1, total), expected;
    for (const StickEntry* threat : threats) expected.insert(std::wstring(kStick) + threat->path);
    EXPECT_EQ(logged, expected) << Evidence("log-paths");
}

INSTANTIATE_TEST_SUITE_P(OnAFreshStick, CleaningCommand, testing::ValuesIn(kCleaningCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing chosen yet: the first row of the list is a USB hard disk as often as the
// stick, and the buttons must not clean a drive nobody chose.
TEST_F(EndToEnd, ACleaningButtonBeforeAnyChoiceAsksForOneAndLeavesTheStick) {
    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");
    HWND list = FindWindowExW(main, nullptr, WC_LISTVIEWW, nullptr);
    ASSERT_TRUE(list && ListViewRowCount(list) > 0) << Evidence("drive-list");
    EXPECT_EQ(ListViewSelectedRow(list), -1) << "a drive is chosen at start" << Evidence("nothing-chosen");
    MessageBoxView box;
    ASSERT_TRUE(ClickUntil(MainWindowPoint(main, 272 + 83, 0 + 20),
                           [&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }))
        << "no message after Limpieza COMPLETA with no drive chosen" << Evidence("no-choice-message");
    EXPECT_EQ(box.text, L"debes seleccionar un USB") << Evidence("no-choice-text");
    EXPECT_TRUE(IsWindowVisible(main)) << Evidence("main-visible");
    EXPECT_EQ(VisibleWindow(L"Form3"), nullptr) << "a run window came up" << Evidence("no-progress");
    ASSERT_TRUE(PressButton(box.window, IDOK)) << Evidence("answer-message");
    const std::vector<std::wstring> log = Lines(LogText());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](auto& l) {
        return EndsWith(l, L"]  debes seleccionar un usb para limpieza Completa");
    })) << Evidence("no-choice-log");
    EXPECT_EQ(TakeSnapshot(), before_) << "the stick changed";
}

// A person without a mouse: the drive list has the focus when the window comes up, on
// its first row with none chosen; Space chooses that row and the arrows another, Tab
// reaches "Limpieza COMPLETA", Enter presses it, and Enter answers the final message.
TEST_F(EndToEnd, AFullCleaningWithTheKeyboardAlone) {
    size_t threats = 0;
    for (const StickEntry& e : StickEntries())
        if (IsThreat(e, true)) ++threats;

    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");
    HWND list = FindWindowExW(main, nullptr, WC_LISTVIEWW, nullptr);
    HWND full = FindWindowExW(main, nullptr, L"Button", L"Limpieza COMPLETA");
    ASSERT_TRUE(list && full) << Evidence("controls");
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == main && FocusOf(main) == list; }, 10000))
        << "the drive list has not the focus at start" << Evidence("focus-at-start");
    ASSERT_EQ(ListViewSelectedRow(list), -1) << Evidence("nothing-chosen");
    ASSERT_EQ(ListViewFocusedRow(list), 0) << Evidence("first-row-focused");

    int row = -1;
    for (int i = 0; i < ListViewRowCount(list); ++i)
        if (ListViewRowText(list, i).starts_with(L"E:")) row = i;
    ASSERT_NE(row, -1) << "no row for E: in the drive list" << Evidence("drive-list");
    if (row == 0) {
        PressKey(VK_SPACE);
        ASSERT_TRUE(WaitFor([&] { return ListViewSelectedRow(list) == 0; }, 5000)) << Evidence("space");
    }
    for (int i = 0; i < row; ++i) {
        PressKey(VK_DOWN);
        ASSERT_TRUE(WaitFor([&] { return ListViewSelectedRow(list) == i + 1; }, 5000)) << Evidence("arrow-down");
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<std::wstring> log = Lines(LogText());
            return std::any_of(log.begin(), log.end(),
                               [](auto& l) { return EndsWith(l, L"]  has seleccionado la unidad  E"); });
        },
        5000))
        << "the choice by keyboard is not in the log" << Evidence("choice-logged");
    PressKey(VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return FocusOf(main) == full; }, 5000))
        << "Tab did not reach Limpieza COMPLETA" << Evidence("tab");
    PressKey(VK_RETURN);

    MessageBoxView box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kRunMs))
        << "no final message after Enter" << Evidence("final-message");
    EXPECT_EQ(box.text, L"LIMPIEZA REALIZADA CON EXITO .......!!!!\r\nVirus Eliminados: " + std::to_wstring(threats))
        << Evidence("final-message-text");
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == box.window; }, 5000))
        << "the final message has not the keyboard" << Evidence("message-active");
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.window) && IsWindowVisible(main) && !VisibleWindow(L"Form3"); },
                        10000))
        << "Enter did not close the final message" << Evidence("after-message");
    ExpectCleanedStick(before_, TakeSnapshot(), true);
}

// The tray icon sits at the right end of the taskbar, the only one there.
POINT TrayIconPoint() {
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT r{};
    GetWindowRect(taskbar, &r);
    return {r.right - 12, (r.top + r.bottom) / 2};
}

TEST_F(EndToEnd, GuardianButtonStoresTheSwitchesHidesTheWindowAndLeavesATrayIcon) {
    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");
    ASSERT_TRUE(ClickUntil(MainWindowPoint(main, 273 + 83, 80 + 37), [&] { return !IsWindowVisible(main); }))
        << Evidence("main-hidden");
    for (const wchar_t* name : {L"Guardian", L"systray", L"splash", L"explorarusb"})
        EXPECT_EQ(ReadValue(kProductKey, name), L"1") << Narrow(name);
    EXPECT_EQ(ReadValue(kRunKey, L"zentavo"), L"\"" + ProgramPath() + L"\"");
    // The icon is there when a double-click on it brings the main window back.
    EXPECT_TRUE(ClickUntil(TrayIconPoint(), [&] { return IsWindowVisible(main) != FALSE; }, true))
        << Evidence("tray-double-click");
}

TEST_F(EndToEnd, StartWithTheStoredSwitchesOnShowsTheSplashAndOnlyATrayIcon) {
    for (const wchar_t* name : {L"Guardian", L"systray", L"splash", L"explorarusb"}) WriteValue(kProductKey, name, L"1");
    Start();
    HWND splash = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (splash = VisibleWindow(L"splash")) != nullptr; }, kStartMs)) << Evidence("splash");
    EXPECT_EQ(MainWindow(), nullptr) << Evidence("no-main-window");
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 20000)) << Evidence("splash-gone");
    EXPECT_EQ(MainWindow(), nullptr) << "the main window showed after the splash" << Evidence("no-main-window");
    EXPECT_TRUE(ClickUntil(TrayIconPoint(), [&] { return MainWindow() != nullptr; }, true))
        << Evidence("tray-double-click");
}

// A worm on this PC writes its shortcut and script back into the plugged stick's root
// while the program runs resident: the program sees it through the root's watch and
// cleans the root again by itself, the worm's files and the stick's other root threats.
TEST_F(EndToEnd, AWormWritingIntoThePluggedStickIsCaughtWhileResident) {
    for (const wchar_t* name : {L"Guardian", L"systray", L"splash", L"explorarusb"}) WriteValue(kProductKey, name, L"1");
    Start();
    HWND splash = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (splash = VisibleWindow(L"splash")) != nullptr; }, kStartMs)) << Evidence("splash");
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 20000)) << Evidence("splash-gone");
    testing_support::MakeFile(L"E:\\abrir.lnk", "gusano");
    testing_support::MakeFile(L"E:\\abrir.vbs", "gusano");
    const auto inRunFolder = [](const Snapshot& stick, const std::wregex& name) {
        return std::ranges::any_of(stick, [&](const auto& entry) {
            return entry.first.starts_with(L"Cuarentena\\Bichos ") && std::regex_search(entry.first, name) &&
                   entry.second.content == "gusano";
        });
    };
    Snapshot after;
    ASSERT_TRUE(WaitFor(
        [&] {
            after = TakeSnapshot();
            return !after.contains(L"abrir.lnk") && !after.contains(L"abrir.vbs") &&
                   inRunFolder(after, std::wregex(LR"(\\abrir\.lnk\.VIRUS_\d+$)")) &&
                   inRunFolder(after, std::wregex(LR"(\\abrir\.vbs\.VIRUS_\d+$)"));
        },
        kRunMs))
        << "the worm's files stay on the stick" << Evidence("worm-caught");
    for (const StickEntry& e : StickEntries()) {
        if (IsThreat(e, false)) {
            EXPECT_FALSE(after.contains(e.path)) << Narrow(e.path) << " is still on the stick";
        }
    }
    EXPECT_EQ(MainWindow(), nullptr) << "the cleaning showed the main window" << Evidence("still-resident");
}

// The folder listing needs Windows 7: on Vista the program would report every drive clean.
TEST_F(EndToEnd, OnWindowsVistaTheProgramSaysItNeedsWindows7AndDoesNotStart) {
    WriteValue(kWineVersionKey, L"Version", L"vista");
    Start();
    MessageBoxView box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kStartMs))
        << Evidence("message");
    EXPECT_EQ(box.text, L"Zentavo necesita Windows 7 o una versión posterior.");
    EXPECT_TRUE(TopLevelWindows(L"Form2").empty()) << "the program went on starting" << Evidence("no-windows");
    EXPECT_EQ(MainWindow(), nullptr);
    DWORD id = 0;
    GetWindowThreadProcessId(box.window, &id);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    EXPECT_TRUE(PressButton(box.window, IDOK)) << "the message stays" << Evidence("answer-message");
    EXPECT_EQ(WaitForSingleObject(process, Patient(10000)), WAIT_OBJECT_0) << "the program did not end" << Evidence("ended");
    CloseHandle(process);
}

}  // namespace
