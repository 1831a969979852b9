#pragma once
// The main window.

#include "gui/Form.h"

class TForm1 : public gui::Form {
public:
    TForm1();

    void FormCreate();
};

extern TForm1* Form1;
