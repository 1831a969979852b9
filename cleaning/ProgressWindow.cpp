/*
 * Builds the small topmost window that shows a run's progress and places it centred just above the
 * taskbar. The constructor creates the controls and connects the handlers before DoCreate, and
 * FormCreate then lays the percentage label over the bar. The figures and lists are filled from
 * outside through the public controls; this code only sets their first texts and their looks.
 */
#include "cleaning/ProgressWindow.h"

#include "cleaning/CleaningResources.h"
#include "gui/Application.h"

// The picture is loaded before the body runs, since Image2 is given its address there.
TForm3::TForm3() : beetle_(gui::Picture::FromResource(IDR_BEETLE)) {
    Create({.caption = L"Form3",
            .clientWidth = 448,
            .clientHeight = 56,
            .left = 621,
            .top = 358,
            .border = gui::BorderStyle::Sizeable,
            .minimizeBox = true,
            .maximizeBox = false,
            .topmost = true,
            .escapeCloses = true});

    Label1.Create(this, {.place = {192, 24, 56, 15},
                         .caption = L"Buen Día, Comenzamos...",
                         .autoSize = false,
                         .alignment = gui::Alignment::Center,
                         .layout = gui::Layout::Center,
                         .font = {.face = L"Consolas", .height = 13, .fixedPitch = true, .draftQuality = true,
                                  .ansiCharset = true}});
    ProgressBar1.Create(this, {.place = {8, 4, 432, 24}, .min = 0, .max = 100, .position = 0});
    // The client area is 56 high, so both memos and their headings, from 112 down, lie below the
    // visible part until the user enlarges the window.
    Memo1.Create(this, {.place = {16, 136, 422, 156}, .readOnly = true, .scrollBarsWhenNeeded = true});
    Label2.Create(this, {.place = {8, 32, 6, 15}, .caption = L"0"});
    Label3.Create(this, {.place = {72, 32, 5, 15}, .caption = L"/"});
    Label4.Create(this, {.place = {136, 33, 6, 15}, .caption = L"0", .alignment = gui::Alignment::Right});
    Memo2.Create(this, {.place = {16, 328, 424, 189}, .scrollBarsWhenNeeded = true});
    Label5.Create(this, {.place = {416, 33, 9, 15}, .caption = L"0 "});
    Label6.Create(this, {.place = {16, 306, 193, 15}, .caption = L"Virus eliminados del memo de arriba"});
    Label7.Create(this,
                  {.place = {16, 112, 328, 15}, .caption = L"virus encontrados, listos para eliminarlos en el memo de abajo"});
    Image2.Create(this, {.place = {368, 32, 17, 20}, .picture = &beetle_, .autoSize = true});
    Label8.Create(this, {.place = {272, 33, 87, 15}, .caption = L"Virus Eliminados"});

    // The counts and what the run is doing, read by a screen reader as texts.
    for (gui::Label* label : {&Label1, &Label2, &Label3, &Label4, &Label8, &Label5, &Label7, &Label6})
        label->GiveWindow(gui::AccessibleRole::Text, label->Caption(), false);

    OnCreate = [this] { FormCreate(); };
    OnMouseDown = [this](gui::MouseButton, POINT) { FormMouseDown(); };
    Label5.OnChangeBounds = [this] { Label5ChangeBounds(); };
    DoCreate();
}

// Needs Label1 and ProgressBar1 to exist already. On a screen 1920 wide, without scaling, the left
// edge is (1920 - 448) / 2 = 736.
void TForm3::FormCreate() {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The designed width is the client width; the frame is not counted.
    SetLeft((screenWidth - gui::App().Scale(448)) / 2);
    const RECT r = WindowRect();
    SetTop(screenHeight - (r.bottom - r.top) - TaskbarHeight());

    // Once the bar is its parent, the label's bounds count from the bar's corner, so 0, 0 and the
    // bar's client size cover it entirely. The parent has to change before the bounds are set.
    Label1.SetParent(&ProgressBar1);
    Label1.SetAutoSize(false);
    Label1.SetBounds(RECT{0, 0, ProgressBar1.ClientWidth(), ProgressBar1.ClientHeight()});
    Label1.SetAlignment(gui::Alignment::Center);
    Label1.SetLayout(gui::Layout::Center);
}

void TForm3::FormMouseDown() {
    // The button press may have captured the mouse, and the system's move loop needs the capture
    // for itself.
    ReleaseCapture();
    // SC_MOVE + 2: the move loop, as if the title bar had been grabbed.
    SendMessageW(Handle(), WM_SYSCOMMAND, 0xF012, 0);
}

void TForm3::Label5ChangeBounds() {
    Label5.SetFont({.points = 10, .bold = true});
    Label5.SetColor(RGB(255, 0, 0));
}

int TaskbarHeight() {
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", L"");
    // Without a taskbar the height is 0 and the form sits on the screen's bottom edge. With one
    // from 1040 to 1080 the result is 40, and the form ends at 1040.
    if (!taskbar) return 0;
    RECT r;
    GetWindowRect(taskbar, &r);
    return r.bottom - r.top;
}
