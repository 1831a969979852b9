// Shows Zentavo doing its main job on a machine without a screen (scripts/run.sh):
// starts it on a Wine desktop with a taskbar, selects E:, runs a full cleaning with the
// mouse, saves pictures of the main window, the progress window and the final message
// into the folder given (a Unix path), prints the final message and what the
// quarantine holds, and ends the program.
//
//   show_cleaning.exe PROGRAM.exe FOLDER

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "tests/e2e/Desktop.h"

using namespace e2e;

namespace {

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string shotFolder;

int Fail(const std::string& what) {
    const std::string shot = shotFolder + "/failure.png";
    Print("show_cleaning: " + what + (SaveScreenshot(shot) ? "; the screen then: " + shot : "") + "\n");
    for (HWND window : TopLevelWindows(L"Form2")) EndProcessOf(window);
    return 1;
}

void ListFolder(const std::wstring& folder, const std::wstring& indent) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const bool isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        Print(Narrow(indent + name + (isFolder ? L"\\" : L"")) + "\n");
        if (isFolder) ListFolder(folder + L"\\" + name, indent + L"  ");
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return Fail("usage: show_cleaning.exe PROGRAM.exe FOLDER");
    const std::string folder = shotFolder = Narrow(argv[2]);
    if (!StartOnDesktop(argv[1])) return Fail("the Wine desktop did not come up");

    HWND main = nullptr;
    if (!WaitFor([&] { return (main = VisibleWindow(L"Zentavo 8.6 - Tu Antivirus para USB")) != nullptr; }, 60000))
        return Fail("the main window did not show");
    HWND list = FindWindowExW(main, nullptr, WC_LISTVIEWW, nullptr);
    int row = -1;
    if (!WaitFor([&] {
            for (int i = 0; i < ListViewRowCount(list); ++i)
                if (ListViewRowText(list, i).starts_with(L"E:")) row = i;
            return row != -1;
        }, 10000))
        return Fail("no row for E: in the drive list");
    if (!ChooseListViewRow(list, row))
        return Fail("the row of E: was not selected");
    SaveWindowShot(main, folder + "/1-main-window.png");
    // "Limpieza COMPLETA": the run hides the main window.
    if (!ClickUntil(ClientToScreenPoint(main, 272 + 83, 20),
                    [&] { return !IsWindowVisible(main) || FindMessageBox(L"Zentavo").window; }))
        return Fail("the cleaning did not start");
    MessageBoxView box;
    if (!WaitFor([&] { return (box = FindMessageBox(L"Zentavo")).window != nullptr; }, 120000))
        return Fail("no final message");
    if (HWND progress = VisibleWindow(L"Form3")) SaveWindowShot(progress, folder + "/2-progress-window.png");
    SaveWindowShot(box.window, folder + "/3-final-message.png");
    std::wstring text = box.text;
    std::erase(text, L'\r');
    Print("Mensaje final:\n" + Narrow(text) + "\n\n");
    PressButton(box.window, IDOK);
    WaitFor([&] { return IsWindowVisible(main) != FALSE; }, 10000);

    Print("E:\\Cuarentena\n");
    ListFolder(L"E:\\Cuarentena", L"  ");
    for (HWND window : TopLevelWindows(L"Form2")) EndProcessOf(window);
    return 0;
}
