#pragma once
// Timer: a message-driven timer on its owner's window. Ticks arrive as WM_TIMER
// through the message loop, so they never run inside another handler; a tick that
// falls due while a handler runs waits for the next pump.

#include <windows.h>

#include <functional>

namespace gui {

class WinControl;

struct TimerOptions {
    UINT interval = 1000;  // milliseconds
    bool enabled = true;
};

class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Ties the timer to the owner's window: when that window goes, the timer goes with it.
    void Create(WinControl* owner, const TimerOptions& options);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    UINT Interval() const { return interval_; }
    void SetInterval(UINT interval);
    // The WM_TIMER identifier on the owner's window.
    UINT_PTR Id() const { return reinterpret_cast<UINT_PTR>(this); }
    HWND OwnerHandle() const { return owner_; }

    std::function<void()> OnTimer;

private:
    void Restart();
    void Stop();
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    HWND owner_ = nullptr;
    UINT interval_ = 1000;
    bool enabled_ = false;
    bool running_ = false;
};

}  // namespace gui
