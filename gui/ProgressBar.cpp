/*
 * Clamps range and position in members first, then sends them to the native bar if its window
 * exists.
 */
#include "gui/ProgressBar.h"

#include <commctrl.h>

#include <algorithm>

namespace gui {

void ProgressBar::Create(WinControl* parent, const ProgressBarOptions& o) {
    Attach(CreateChild(PROGRESS_CLASSW, 0, 0, parent, o.place));
    min_ = o.min;
    // Raising max to at least min keeps the clamp valid: min 10 with max 5 gives 10 to 10.
    max_ = std::max(o.min, o.max);
    SendMessageW(hwnd_, PBM_SETRANGE32, static_cast<WPARAM>(min_), static_cast<LPARAM>(max_));
    position_ = std::clamp(o.position, min_, max_);
    SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

void ProgressBar::SetMax(int max) {
    max_ = std::max(min_, max);
    if (hwnd_) SendMessageW(hwnd_, PBM_SETRANGE32, static_cast<WPARAM>(min_), static_cast<LPARAM>(max_));
    const int kept = std::min(position_, max_);
    position_ = -1;  // the range change may have moved the native position: set it again
    SetPosition(kept);
}

void ProgressBar::SetPosition(int position) {
    position = std::clamp(position, min_, max_);
    if (position == position_) return;
    position_ = position;
    if (hwnd_) SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

// At 95 with step 10 and max 100, the sum 105 is clamped to 100.
void ProgressBar::StepIt() { SetPosition(position_ + step_); }

}  // namespace gui
