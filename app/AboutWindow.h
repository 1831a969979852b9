#pragma once
// The about window: five pages on the product and its maker, a short tutorial, the
// maker's support services, acknowledgements and a request for donations. The menu
// commands choose the page and show it modally.

#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Label.h"
#include "gui/PageControl.h"
#include "gui/SpeedButton.h"

class TForm4 : public gui::Form {
public:
    TForm4();

    // The part of a page not hidden behind the window's right edge, in design pixels.
    static constexpr int kVisiblePageWidth = 365;

    gui::Image Image1;
    gui::Label Label1;
    gui::Label Label10;
    gui::Label Label11;
    gui::Label Label12;
    gui::Label Label13;
    gui::Label Label14;
    gui::Label Label15;
    gui::Label Label16;  // the outside signatures in use
    gui::Label Label2;
    gui::Label Label3;
    gui::Label Label4;
    gui::Label Label5;
    gui::Label Label6;
    gui::Label Label7;
    gui::Label Label8;
    gui::Label Label9;
    gui::PageControl PageControl1;
    gui::SpeedButton SpeedButton1;
    // Tab order: TabSheet1, TabSheet4, TabSheet3, TabSheet2, TabSheet5.
    gui::TabSheet TabSheet1;
    gui::TabSheet TabSheet2;
    gui::TabSheet TabSheet3;
    gui::TabSheet TabSheet4;
    gui::TabSheet TabSheet5;

    void FormCreate();
    // Label16 says what the outside signatures' lists gave at their last reading.
    void ShowSignatures();
    void Label5Click();
    void SpeedButton1Click();
    // Ctrl+Tab and Ctrl+Shift+Tab turn the pages.
    bool FormShortCut(WPARAM key);

private:
    gui::Picture aboutPicture_;
    gui::Picture donatePicture_;
};

// The about window of the run, created hidden at start-up.
extern TForm4* Form4;
