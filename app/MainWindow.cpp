#include "app/MainWindow.h"

#include "app/Resources.h"
#include "cleaning/EventLog.h"
#include "gui/Application.h"

TForm1* Form1 = nullptr;

TForm1::TForm1() {
    Create({.caption = L"Zentavo 8.6 - Tu Antivirus para USB",
            .clientWidth = 445,
            .clientHeight = 197,
            .border = gui::BorderStyle::Single,
            .minimizeBox = true,
            .maximizeBox = false,
            .position = gui::FormPosition::ScreenCenter,
            .icon = LoadIconW(gui::App().Instance(), MAKEINTRESOURCEW(IDI_ZENTAVO))});
    OnCreate = [this] { FormCreate(); };
    DoCreate();
}

void TForm1::FormCreate() {
    LogWindow = gui::App().CreateForm<TForm2>();
}
