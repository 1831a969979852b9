// Shows each window of the program in turn and saves a picture of it, for a person to
// look at: scripts/gallery.sh runs it and converts the pictures to PNG.

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app/AboutWindow.h"
#include "app/MainWindow.h"
#include "app/SplashWindow.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineWindow.h"
#include "cleaning/RenamedFolders.h"
#include "volume/LongPath.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TrayForTests.h"

namespace {

void SaveBitmap(const std::wstring& path, HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = ((width * 3 + 3) / 4) * 4;
    BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + stride * height),
                          0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    if (FILE* out = _wfopen(path.c_str(), L"wb")) {
        fwrite(&file, sizeof file, 1, out);
        fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
        fwrite(bits, 1, stride * height, out);
        fclose(out);
    }
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

void Capture(gui::Form& form, const std::wstring& folder, const wchar_t* name) {
    form.Show();
    SetWindowPos(form.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    testing_support::PumpFor(700);
    SaveBitmap(folder + L"\\" + name + L".bmp", form.Handle());
    form.Hide();
    testing_support::PumpFor(100);
}

std::wstring shotFolder;

// Saves the whole screen: under a Wine desktop with a taskbar, that shows the tray.
void SaveScreen(const wchar_t* name) { SaveBitmap(shotFolder + L"\\" + name + L".bmp", GetDesktopWindow()); }

// Runs inside the menu's loop: opens "Explorar USB", saves the screen, closes the menu.
void CALLBACK PictureOfTheMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    static int ticks = 0;
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (!menu || !IsWindowVisible(menu)) return;
    if (++ticks == 1) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RIGHT, 0);
    } else if (ticks == 10) {
        SaveScreen(L"tray_menu");
        KillTimer(nullptr, timer);
        EndMenu();
    }
}

// Runs inside the message box's loop: saves the screen and answers it.
const wchar_t* boxPicture = L"uninstall_box";
void CALLBACK PictureOfTheBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowW(L"#32770", nullptr);
    if (!box || !IsWindowVisible(box)) return;
    KillTimer(nullptr, timer);
    SaveScreen(boxPicture);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// A full cleaning of E: with threats on it: the final message over the progress window.
int CleaningScene() {
    for (const wchar_t* threat : {L"E:\\autorun.inf", L"E:\\x.lnk", L"E:\\sxs.exe"})
        testing_support::MakeFile(threat, "x", FILE_ATTRIBUTE_HIDDEN);
    Form1 = gui::App().CreateForm<TForm1>();
    Form1->Show();
    testing_support::PumpFor(1000);
    Form1->ListView1.SetItemIndex(0);
    boxPicture = L"final_message";
    SetTimer(nullptr, 0, 300, PictureOfTheBox);
    testing_support::ClickAt(Form1->Handle(), Form1->SpeedButton1.Bounds());
    testing_support::PumpFor(500);
    SaveScreen(L"after_cleaning");
    return 0;
}

// Guardian switched on by its button: the tray icon with its balloon, its menu, and
// the uninstall message; meant to run under a Wine desktop with a taskbar.
int TrayScene() {
    TForm1* main = gui::App().CreateForm<TForm1>();
    main->Show();
    testing_support::PumpFor(1500);
    testing_support::ClickAt(main->Handle(), main->SpeedButton2.Bounds());
    testing_support::PumpFor(2500);
    SaveScreen(L"tray_balloon");

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const POINT at{work.right - 40, work.bottom - 4};
    SetTimer(nullptr, 0, 100, PictureOfTheMenu);
    testing_support::TrayEvent(main->TrayIcon1, WM_CONTEXTMENU, at);

    SetTimer(nullptr, 0, 300, PictureOfTheBox);
    MessageBoxW(nullptr, kUninstallMessage, gui::App().Title().c_str(), MB_OK);
    main->TrayIcon1.Hide();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring folder = argc > 1 ? argv[1] : L".";
    testing_support::ScratchUserRegistry registry;
    shotFolder = folder;
    if (argc > 2 && std::wstring(argv[2]) == L"tray") return TrayScene();
    if (argc > 2 && std::wstring(argv[2]) == L"cleaning") return CleaningScene();

    TForm1 main;
    Capture(main, folder, L"main");

    // The event log after the start-up lines, a cleaning and a few insertions, shown as
    // "Registro" shows it: the newest line in view.
    const wchar_t* const morning[] = {
        L"",
        L"------------- USB INSERTADO -------------",
        L"Unidad USB INSERTADA  E:\\",
        L"Limpieza rápida para  E",
    };
    for (const wchar_t* line : morning) {
        if (line[0] == L'U' || line[0] == L'L') {
            LogMessage = line;
            WriteLog();
        } else {
            AppendLogLine(line);
        }
    }
    for (const wchar_t* path : {L"E:\\autorun.inf", L"E:\\fotos de mamá\\niño.jpg.lnk", L"E:\\sxs.exe",
                                L"E:\\RECYCLER\\S-1-5-21-1482476501-1644491937-682003330-1013\\Desktop.ini.exe"})
        AppendLogLine(path);
    LogMessage = L"total de virus encontrados  4";
    WriteLog();
    for (int i = 0; i < 12; ++i) {
        AppendLogLine(L"");
        AppendLogLine(L"------------- USB REMOVIDO -------------");
        LogMessage = L"Unidad USB RETIRADA  E:\\";
        WriteLog();
        AppendLogLine(L"");
        AppendLogLine(L"------------- USB INSERTADO -------------");
        LogMessage = L"Unidad USB INSERTADA  E:\\";
        WriteLog();
    }
    ShowEventLog();
    Capture(*LogWindow, folder, L"log");

    Tsplash splash;
    splash.Timer1.SetEnabled(false);
    Capture(splash, folder, L"splash");

    TForm4 about;
    const wchar_t* pages[] = {L"about0", L"about1", L"about2", L"about3", L"about4"};
    for (int i = 0; i < 5; ++i) {
        about.PageControl1.SetActivePageIndex(i);
        Capture(about, folder, pages[i]);
    }

    TForm3 progress;
    progress.ProgressBar1.SetMax(200);
    progress.ProgressBar1.SetPosition(120);
    progress.Label1.SetCaption(L"60%");
    progress.Label2.SetCaption(L"120");
    progress.Label4.SetCaption(L"200");
    progress.Label5.SetCaption(L"3");
    Capture(progress, folder, L"progress");
    // Enlarged by its border, the lists of the run come into view.
    progress.SetClientSize(448, 530);
    progress.SetTop(0);  // it stands on the bottom of the screen; grown downwards it would leave it
    progress.Memo1.AddLine(L"E:\\autorun.inf");
    progress.Memo1.AddLine(L"E:\\sxs.exe");
    progress.Memo2.AddLine(L"E:\\autorun.inf - Movido");
    Capture(progress, folder, L"progress_open");

    // Drive E: of the gallery's prefix, after two runs and with a folder of an older
    // version that kept no record.
    CreateQuarantineRoot(L'E');
    CreateDirectoryW(L"E:\\docs", nullptr);
    CreateDirectoryW(L"E:\\recycler", nullptr);
    CreateDirectoryW(L"E:\\fotos de mamá", nullptr);
    for (const wchar_t* file : {L"E:\\autorun.inf", L"E:\\docs\\virus.exe", L"E:\\fotos de mamá\\niño.jpg.lnk",
                                L"E:\\recycler\\x.exe", L"E:\\sxs.exe"})
        testing_support::MakeFile(ToExtendedPath(file), "x");
    QuarantineClock = [] { return SYSTEMTIME{2015, 12, 1, 14, 9, 5, 7, 0}; };
    QuarantineItems(L'E', {L"E:\\autorun.inf", L"E:\\docs\\virus.exe", L"E:\\recycler"});
    QuarantineClock = [] { return SYSTEMTIME{2016, 2, 1, 1, 10, 0, 12, 0}; };
    QuarantineItems(L'E', {L"E:\\fotos de mamá\\niño.jpg.lnk", L"E:\\sxs.exe"});
    // The same run gave a blank-named folder a visible name.
    CreateDirectoryW(L"E:\\\u00A0", nullptr);
    std::wstring runFolder = RunFolderOf(L'E', QuarantineClock());
    RenameBlankFolders(L'E', runFolder, false);
    CreateDirectoryW(L"E:\\Cuarentena\\Bichos 03-11-2014__18_22_40", nullptr);
    testing_support::MakeFile(L"E:\\Cuarentena\\Bichos 03-11-2014__18_22_40\\autorun.inf.VIRUS_412", "x");
    TForm5 quarantine(L'E');
    ListView_SetItemState(quarantine.ListView1.Handle(), 1, LVIS_SELECTED, LVIS_SELECTED);
    Capture(quarantine, folder, L"quarantine");
    return 0;
}
