// Zentavo: cleans USB drives of the malware that spreads through removable media.

#include <windows.h>

#include <versionhelpers.h>

#include "app/AboutWindow.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "gui/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // With arguments, a cleaning for a technician or a script (app/CommandLine.h): no window.
    if (const std::vector<std::wstring> arguments = ProgramArguments(); !arguments.empty())
        return RunCommandLine(arguments);
    // Folders are listed with FindExInfoBasic and large fetches, which came with Windows 7.
    // An older system refuses that listing, and every drive would seem clean: say so instead.
    if (!IsWindows7OrGreater()) {
        MessageBoxW(nullptr, L"Zentavo necesita Windows 7 o una versión posterior.", L"Zentavo", MB_OK | MB_ICONERROR);
        return 1;
    }
    gui::Application& app = gui::App();
    // The first form created is the main window; closing it for good ends the program.
    Form1 = app.CreateForm<TForm1>();
    app.CreateForm<TForm2>();  // never shown: the log lives in LogWindow
    app.CreateForm<TForm3>();  // never shown: every run makes its own progress window
    Form4 = app.CreateForm<TForm4>();
    return app.Run();
}
