/*
 * Shows a borderless, topmost picture and counts one-second ticks over it: the constructor builds
 * the controls, wires the handlers and shows the window, FormCreate starts the timer, and
 * Timer1Timer stops it and closes the window.
 */
#include "app/SplashWindow.h"

#include <string>

#include "app/Resources.h"

int SplashTicks = 0;

namespace {

// The window wraps its picture: the designer's margins of 16 and 24 go when it sizes itself.
constexpr int kPictureWidth = 389;
constexpr int kPictureHeight = 242;
// The count's place within the picture: 328 - 16 = 312 across, 224 - 24 = 200 down.
constexpr int kCountLeft = 328 - 16;
constexpr int kCountTop = 224 - 24;

gui::Picture SplashPicture() {
    return gui::Picture::FromResource(IDR_SPLASH);
}

}  // namespace

Tsplash::Tsplash() : picture_(SplashPicture()) {
    Create({.caption = L"splash",
            .clientWidth = kPictureWidth,
            .clientHeight = kPictureHeight,
            .border = gui::BorderStyle::None,
            .topmost = true,
            .position = gui::FormPosition::ScreenCenter});

    Image1.Create(this, {.place = {0, 0, kPictureWidth, kPictureHeight}, .picture = &picture_, .stretch = true});
    Label1.Create(this, {.place = {kCountLeft, kCountTop, 0, 0}, .caption = L"Label1", .font = {.height = 20}});
    Timer1.Create(this, {.interval = 1000, .enabled = false});

    // Assigned before DoCreate so that OnCreate is already in place; Timer1 is created disabled
    // and only FormCreate enables it.
    OnCreate = [this] { FormCreate(); };
    OnClose = [this](gui::CloseAction& action) { FormClose(action); };
    Timer1.OnTimer = [this] { Timer1Timer(); };
    DoCreate();
    Show();
}

void Tsplash::FormClose(gui::CloseAction&) {}

void Tsplash::FormCreate() { Timer1.SetEnabled(true); }

void Tsplash::Timer1Timer() {
    ++SplashTicks;
    Label1.SetCaption(std::to_wstring(SplashTicks));
    // The label goes 1, 2, 3; zeroing the shared count lets a later splash start from 1 again.
    if (SplashTicks == 3) {
        SplashTicks = 0;
        Timer1.SetEnabled(false);
        // Closing only hides it: the window lives on with its owner.
        Close();
    }
}
