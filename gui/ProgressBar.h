#pragma once
// Progress bar: the common control, with its values kept here so reading them costs nothing.

#include "gui/Control.h"

namespace gui {

struct ProgressBarOptions {
    DesignRect place;
    int min = 0;
    int max = 100;
    int position = 0;
};

class ProgressBar : public WinControl {
public:
    void Create(WinControl* parent, const ProgressBarOptions& options);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMax(int max);
    void SetPosition(int position);  // kept within min and max
    void SetStep(int step) { step_ = step; }
    // Advances by the step; unlike the native PBM_STEPIT it stops at the maximum instead of wrapping.
    void StepIt();

private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int step_ = 1;
};

}  // namespace gui
