#include "gui/Timer.h"

#include <commctrl.h>

#include "gui/Application.h"
#include "gui/Control.h"

namespace gui {

Timer::~Timer() {
    Stop();
    if (owner_) RemoveWindowSubclass(owner_, SubclassProc, Id());
    owner_ = nullptr;
}

void Timer::Create(WinControl* owner, const TimerOptions& o) {
    interval_ = o.interval;
    enabled_ = o.enabled;
    HWND hwnd = owner ? owner->Handle() : nullptr;
    // Each timer is its own subclass of the owner, keyed by its address, so several
    // timers share one window without a table.
    if (hwnd && SetWindowSubclass(hwnd, SubclassProc, Id(), reinterpret_cast<DWORD_PTR>(this))) owner_ = hwnd;
    Restart();
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Restart();
}

void Timer::SetInterval(UINT interval) {
    if (interval == interval_) return;
    interval_ = interval;
    Restart();
}

void Timer::Restart() {
    Stop();
    // An interval of 0 means stopped, as in the designer; SetTimer would raise it to 10 ms.
    if (owner_ && enabled_ && interval_ > 0) running_ = SetTimer(owner_, Id(), interval_, nullptr) != 0;
}

void Timer::Stop() {
    if (running_ && owner_) KillTimer(owner_, Id());
    running_ = false;
}

LRESULT CALLBACK Timer::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data) {
    auto* self = reinterpret_cast<Timer*>(data);
    if (msg == WM_TIMER && wParam == id) {
        // KillTimer leaves a WM_TIMER already in the queue; a stopped timer ignores it.
        // A copy: the handler may destroy the timer's form, and the timer with it.
        if (self->running_ && self->OnTimer) CallGuarded(std::function<void()>(self->OnTimer));
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        // The window takes its timers with it.
        RemoveWindowSubclass(hwnd, SubclassProc, id);
        self->owner_ = nullptr;
        self->running_ = false;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace gui
