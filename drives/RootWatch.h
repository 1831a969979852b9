#pragma once
// Watches of the roots of plugged drives: one handle per drive, opened with full sharing
// (the user's own programs and a safe removal are never refused for it), asking
// ReadDirectoryChangesW for its root's names, sizes and writes. No thread of ours and
// no polling: the system's wait threads post `message` to the window when a request
// completes (WParam the letter, LParam the watch's serial), and the window takes the
// changes on its own thread. Each handle is registered for device notifications, so
// that a safe removal can ask for it to be closed.

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "drives/RootChanges.h"

struct RootWatchReport {
    wchar_t letter;
    std::vector<RootChange> changes;
    bool overflow = false;  // the changes were more than the buffer held: they are lost
};

class RootWatches {
public:
    RootWatches(HWND window, UINT message);
    ~RootWatches();
    RootWatches(const RootWatches&) = delete;
    RootWatches& operator=(const RootWatches&) = delete;

    // Watches exactly these drives: the others' watches end, the new ones open. A root
    // that cannot be opened (no medium) is tried again at the next call; a watch closed
    // for a safe removal stays closed.
    void Keep(std::span<const wchar_t> letters);
    void End(wchar_t letter);
    // Closed and opened again: what the system queued meanwhile (a run's own moves) is dropped.
    void Restart(wchar_t letter);

    // The changes of the completed request the message names, the next request asked;
    // none for a message of a watch that has ended or been opened again since.
    std::optional<RootWatchReport> Take(WPARAM wParam, LPARAM lParam);

    // A safe removal asks for the handle: closed, its notification kept to hear the
    // outcome. The letter of the watch, none when the handle is no watch of ours.
    std::optional<wchar_t> CloseForRemoval(HANDLE handle);
    // The removal failed: opened again, registered anew.
    std::optional<wchar_t> ReopenAfterRemovalFailed(HANDLE handle);
    // The removal went ahead: the watch ends.
    std::optional<wchar_t> EndRemoved(HANDLE handle);

    // The drive whose watch a device notification's handle names.
    std::optional<wchar_t> LetterOf(HANDLE handle) const;
    bool Open(wchar_t letter) const;
    // The handle a device notification names for the drive's watch; null when none.
    HANDLE HandleOf(wchar_t letter) const;
    std::size_t Count() const { return watches_.size(); }

private:
    struct Watch;
    Watch* Find(HANDLE handle) const;
    HWND window_;
    UINT message_;
    std::map<wchar_t, std::unique_ptr<Watch>> watches_;
};
