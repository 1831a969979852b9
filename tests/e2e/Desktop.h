#pragma once
// Driving Zentavo from outside its process, as a user would: its windows are found by
// caption and class on the Wine desktop it runs on, clicked with real mouse input
// (SendInput), and read with messages that cross processes (WM_GETTEXT; list-view
// messages through a buffer in the program's own memory).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// A time limit of a step, E2E_PATIENCE times longer on a slow machine (the emulated PC of
// scripts/wow64-vm.sh sets it), where a program's answer takes many times as long.
DWORD Patient(DWORD ms);

// Calls the condition every 50 ms until it holds or the (patient) time is up; returns it.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs);

// "Z:" + the Unix path with backslashes: how Wine names a file of the host.
std::wstring HostPath(std::string_view unixPath);

// The name of the Wine desktop with a taskbar that the program runs on.
inline constexpr wchar_t kDesktopName[] = L"shell";

// Starts the program as a user of this desktop would (explorer.exe /desktop=...) and
// attaches this thread to that desktop, so that windows and input are the program's.
// False when the desktop did not come up in time.
bool StartOnDesktop(const std::wstring& exePath);

// Every top-level window of the desktop with this caption (and class, when given).
std::vector<HWND> TopLevelWindows(std::wstring_view caption, std::wstring_view windowClass = {});
HWND VisibleWindow(std::wstring_view caption, std::wstring_view windowClass = {});
std::wstring TextOf(HWND window);
// UTF-8, for messages and printing.
std::string Narrow(std::wstring_view text);
// Ends the process that owns the window, and waits until it is gone.
void EndProcessOf(HWND window);

// Real input at a screen point.
void Click(POINT screen);
void DoubleClick(POINT screen);
void RightClick(POINT screen);
// Clicks until the effect shows (at most three times, each given 5 s); returns it.
bool ClickUntil(POINT screen, const std::function<bool()>& effect, bool doubleClick = false);
POINT ClientToScreenPoint(HWND window, int x, int y);

// A real key press and release (SendInput), for the window that has the keyboard.
void PressKey(WORD virtualKey);
// The window with the keyboard focus in the thread of `window` (another process's).
HWND FocusOf(HWND window);
POINT CentreOf(const RECT& screenRect);

// A list view's rows, read from the program's process.
int ListViewRowCount(HWND listView);
std::wstring ListViewRowText(HWND listView, int row);
RECT ListViewRowRect(HWND listView, int row);  // in screen coordinates
int ListViewSelectedRow(HWND listView);
// The row with the keyboard's focus rectangle, −1 when none.
int ListViewFocusedRow(HWND listView);
// Chooses a row with clicks, so that the choice is the click's own: a choice already
// made (by an earlier scenario step) is cleared first by a click on the list's empty
// part, since a click still on its way could not be told from it.
bool ChooseListViewRow(HWND listView, int row);

// A message box of the program: its text as shown and its buttons.
struct MessageBoxView {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
};
// The first visible message box with this caption, or none.
MessageBoxView FindMessageBox(std::wstring_view caption);
// Clicks a button of a dialog until the dialog is gone; false when it stays.
bool PressButton(HWND dialog, int id);

// The program's event log: the text of the log window's edit control.
std::wstring LogText();

// Saves a picture of the whole X display (import -window root) under the Unix path;
// false when no picture came within the time.
bool SaveScreenshot(const std::string& unixPath);
// Saves a picture of one window, cut from a picture of the display.
bool SaveWindowShot(HWND window, const std::string& unixPath);

}  // namespace e2e
