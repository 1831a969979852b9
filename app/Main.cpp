// Zentavo: cleans USB drives of the malware that spreads through removable media.

#include <windows.h>

#include "app/MainWindow.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "gui/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    gui::Application& app = gui::App();
    Form1 = app.CreateForm<TForm1>();
    app.CreateForm<TForm2>();
    app.CreateForm<TForm3>();
    return app.Run();
}
