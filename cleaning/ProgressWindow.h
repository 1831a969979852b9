#pragma once
// The progress window of a cleaning run: a strip with the bar, the percentage over it,
// the counters and the beetle; below the visible strip, the run's two lists.

#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Label.h"
#include "gui/Memo.h"
#include "gui/ProgressBar.h"

class TForm3 : public gui::Form {
public:
    TForm3();

    gui::Image Image2;
    gui::Label Label1;
    gui::Label Label2;
    gui::Label Label3;
    gui::Label Label4;
    gui::Label Label5;
    gui::Label Label6;
    gui::Label Label7;
    gui::Label Label8;
    gui::Memo Memo1;  // detected items, one full path per line
    gui::Memo Memo2;  // result of each move, one line per detected item
    gui::ProgressBar ProgressBar1;

    void FormCreate();
    void FormMouseDown();
    void Label5ChangeBounds();

private:
    gui::Picture beetle_;
};

// Height of the taskbar's window rectangle; 0 when there is no taskbar.
int TaskbarHeight();
