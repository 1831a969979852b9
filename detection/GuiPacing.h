#pragma once
// How often a walk lets the window catch up. Under Wine every PeekMessage and every
// repaint request is a round trip to the wineserver, which per entry would cost more
// than the walk itself; a few times a second keeps the window just as responsive.

#include <windows.h>

class GuiPacing {
public:
    // True when the window is due for an update; the first call always is.
    bool Due() {
        const ULONGLONG now = GetTickCount64();
        if (now - last_ < kIntervalMs && started_) return false;
        started_ = true;
        last_ = now;
        return true;
    }

private:
    static constexpr ULONGLONG kIntervalMs = 40;
    ULONGLONG last_ = 0;
    bool started_ = false;
};
