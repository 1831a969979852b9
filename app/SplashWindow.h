#pragma once
// The splash window: the product's picture for about three seconds when the program
// starts resident, without its main window. It counts the seconds over the picture
// and hides itself at the third.

#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Label.h"
#include "gui/Timer.h"

class Tsplash : public gui::Form {
public:
    // Shown at once, as designed: there is nothing to set up before it greets.
    Tsplash();

    gui::Image Image1;
    gui::Label Label1;
    gui::Timer Timer1;

    void FormClose(gui::CloseAction& action);
    void FormCreate();
    void Timer1Timer();

private:
    gui::Picture picture_;
};

// Ticks counted so far; one count for every splash window.
extern int SplashTicks;
