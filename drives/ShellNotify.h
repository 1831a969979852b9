#pragma once
// The shell's change notifications as the device-change watcher hears them: one
// registration for the whole namespace, the path and event of each message, the
// drives that wait for a cleaning run to end, and opening a drive in the file manager.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The private message through which the shell reports changes to the main window.
constexpr UINT WM_SHELLNOTIFY = WM_USER + 100;

// Renames, creations, deletions, folders made and removed, media in and out, drives
// removed and added, folder and item updates, folder renames.
constexpr LONG kWatchedShellEvents = 0x000231FF;
// Strips SHCNE_INTERRUPT and the other flag bits from a message's event code.
constexpr LONG kShellEventCodeMask = 0x07FFFFFF;

// Registers `window` for every watched event anywhere in the shell namespace, from
// the interrupt and the shell level, delivered as `message` with the item identifier
// lists themselves. Returns the registration id, 0 when it failed.
ULONG RegisterShellNotify(HWND window, UINT message);
// Ends a registration; does nothing for 0.
void DeregisterShellNotify(ULONG id);

// The file-system path of the first item identifier list that a notification's WParam
// points at; empty when there is none or it has no file-system path. The lists live
// only while the message is handled, so this is read at once.
std::wstring NotificationPath(WPARAM itemLists);
inline LONG ShellEventCode(LPARAM event) { return static_cast<LONG>(event) & kShellEventCodeMask; }

// Drives added while a cleaning run was in progress, waiting for it to end: in order of
// arrival, each drive (its letter, either case) once, a removed one no longer waiting.
class PendingDrives {
public:
    // A drive that already waits keeps its place.
    void Add(const std::wstring& path);
    void Remove(const std::wstring& path);
    std::optional<std::wstring> TakeFirst();
    bool Empty() const { return paths_.empty(); }

private:
    std::vector<std::wstring> paths_;
};

// Opens a drive in the file manager: the shell's "explore" on the path, shown
// normally. Its result is ignored.
void ExploreDrive(HWND owner, const std::wstring& path);

// Replaces the shell's "explore" (tests watch which drive would be opened); an empty
// function restores it.
using DriveExplorer = std::function<void(HWND owner, const std::wstring& path)>;
void SetDriveExplorer(DriveExplorer explorer);
