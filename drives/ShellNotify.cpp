/*
 * Passes shell change notifications to a window, reads the path out of such a message, queues
 * drives and opens them. The id from RegisterShellNotify goes back to DeregisterShellNotify.
 * PendingDrives knows a drive by the first character of its path alone, and ExploreDrive runs a
 * replaceable function held in one static object.
 */
#include "drives/ShellNotify.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <utility>

ULONG RegisterShellNotify(HWND window, UINT message) {
    // A null list is the desktop: with recursion, the whole namespace. Without
    // SHCNRF_NewDelivery the message carries the lists themselves, no lock to take.
    const SHChangeNotifyEntry entry{nullptr, TRUE};
    return SHChangeNotifyRegister(window, SHCNRF_InterruptLevel | SHCNRF_ShellLevel, kWatchedShellEvents, message, 1,
                                  &entry);
}

void DeregisterShellNotify(ULONG id) {
    if (id != 0) SHChangeNotifyDeregister(id);
}

std::wstring NotificationPath(WPARAM itemLists) {
    const auto* lists = reinterpret_cast<const PCIDLIST_ABSOLUTE*>(itemLists);
    if (!lists || !lists[0]) return {};
    wchar_t path[MAX_PATH + 1] = {};
    if (!SHGetPathFromIDListW(lists[0], path)) return {};
    return path;
}

namespace {

// "e:\" and "E:\" both give 'E', so they count as one drive; empty paths share the key 0, so at
// most one of them can wait.
wchar_t DriveKey(const std::wstring& path) {
    return path.empty() ? L'\0' : static_cast<wchar_t>(std::towupper(path[0]));
}

}  // namespace

void PendingDrives::Add(const std::wstring& path) {
    const wchar_t key = DriveKey(path);
    if (std::none_of(paths_.begin(), paths_.end(), [key](const std::wstring& p) { return DriveKey(p) == key; }))
        paths_.push_back(path);
}

void PendingDrives::Remove(const std::wstring& path) {
    const wchar_t key = DriveKey(path);
    std::erase_if(paths_, [key](const std::wstring& p) { return DriveKey(p) == key; });
}

std::optional<std::wstring> PendingDrives::TakeFirst() {
    if (paths_.empty()) return std::nullopt;
    std::wstring first = std::move(paths_.front());
    paths_.erase(paths_.begin());
    return first;
}

namespace {

DriveExplorer& Explorer() {
    static DriveExplorer explorer;
    return explorer;
}

}  // namespace

void ExploreDrive(HWND owner, const std::wstring& path) {
    // An empty std::function tests false, so until SetDriveExplorer stores one, or after it stores
    // an empty one, the shell opens the drive.
    if (const DriveExplorer& explorer = Explorer()) {
        explorer(owner, path);
        return;
    }
    ShellExecuteW(owner, L"explore", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SetDriveExplorer(DriveExplorer explorer) { Explorer() = std::move(explorer); }
