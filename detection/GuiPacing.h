#pragma once
// How often a walk lets the window catch up. Under Wine every PeekMessage and every
// repaint request is a round trip to the wineserver, which per entry would cost more
// than the walk itself; a few times a second (every 150 ms at most: a counter that
// changes faster is not read, and a fast stick should not pay for repaints no one
// sees) keeps the window just as responsive.
// An update that turns out expensive (a long list of detected items on screen is
// re-laid out at every change) pushes the next one further away, so that updating
// the window never takes more than about a tenth of the walk, yet never leaves the
// window unanswered for more than half a second.

#include <windows.h>

#include <algorithm>

class GuiPacing {
public:
    // True when the window is due for an update; the first call always is.
    bool Due() {
        const ULONGLONG now = GetTickCount64();
        if (started_ && now < next_) return false;
        started_ = true;
        updateStart_ = now;
        return true;
    }
    // Marks the end of the update that Due allowed.
    void Updated() {
        const ULONGLONG now = GetTickCount64();
        next_ = now + std::clamp((now - updateStart_) * 9, kIntervalMs, kLongestMs);
    }

private:
    static constexpr ULONGLONG kIntervalMs = 150;
    static constexpr ULONGLONG kLongestMs = 500;
    ULONGLONG next_ = 0;
    ULONGLONG updateStart_ = 0;
    bool started_ = false;
};
